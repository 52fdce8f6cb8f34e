// Loaders of fixed-column records described by a provider.
#include "fixed_loader.hpp"

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Bytes looked at to tell a text file from a binary one.
constexpr std::size_t kSniffBytes = 4096;

// An absent-value code wider than its field cannot occur in the data (the
// conversion of dictionaries makes such codes for storage); the loader does
// not show it as the field's code.
Text codeOrNone(const Text& code, int size) {
  // Trimmed width is compared with the field size. A code "99" on a 1-wide field gives empty text,
  // while " 9 " on a 1-wide field keeps its original text.
  return static_cast<int>(Trim(code).size()) > size ? Text() : code;
}

}  // namespace

// ---- FixedFieldsLoader ----

Text FixedFieldsLoader::getGroupName(int index) {
  // An index out of range, including -1 when no record is current, gives empty text.
  if (index < 0 || index >= getGroupCount()) return {};
  return layout_.records[static_cast<std::size_t>(index)].name;
}

Text FixedFieldsLoader::getGroupValue(int index) {
  if (index < 0 || index >= getGroupCount()) return {};
  return fromUtf8(layout_.records[static_cast<std::size_t>(index)].value);
}

// The first matching record type wins; -1 when none matches.
int FixedFieldsLoader::getRecordTypeIndex(const Text& name) {
  for (int i = 0; i < getGroupCount(); ++i)
    if (SameText(layout_.records[static_cast<std::size_t>(i)].name, name)) return i;
  return -1;
}

Text FixedFieldsLoader::getRecordTypeCurrent() { return getGroupName(currentRecord_); }

bool FixedFieldsLoader::adoptProvider(std::unique_ptr<TZpDataProvider> provider,
                                      const std::function<bool(const TZpSourceField&)>& impliedDecimals) {
  openDataImport();
  clearSelectedFields();
  Text error;
  // The layout is compiled before the provider is kept, so a failure drops the new provider.
  if (!compileLayout(*provider, layout_, error)) return fail(getSourceName() + u": " + error);
  provider_ = std::move(provider);
  const TZpList* fields = provider_->getFields();
  if (fields == nullptr || fields->Count() == 0) return fail(getSourceName() + u": the description holds no field");
  for (const TZpBaseObject* item : *fields) {
    const auto& source = *static_cast<const TZpSourceField*>(item);
    // Out-of-range type indexes are clamped, so 0 becomes 1 and 7 becomes 3.
    const int type = std::clamp(source.getFieldTypeIndex(), 1, 3);
    auto created = createField(source.name, source.label, type);
    auto* field = static_cast<TLoaderField*>(created.get());
    field->size = source.size;
    field->start = source.start;
    field->decimals = ToString(static_cast<long long>(source.decimals));
    // Only a real field can lack a decimal point; the callback decides for those fields.
    field->hasDecimalPoint = type != gftReal || !impliedDecimals(source);
    field->valueLabels = source.valueLabels;
    field->missing = codeOrNone(source.missing, source.size);
    field->notApplicable = codeOrNone(source.notApplicable, source.size);
    field->rangeMin = source.rangeMin;
    field->rangeMax = source.rangeMax;
    field->group = source.record;
    // Only non-text fields are told what a blank value means.
    if (type != gftString)
      field->blankMeaning =
          source.blankIsNotApplicable ? TLoaderField::BlankMeaning::NotApplicable : TLoaderField::BlankMeaning::Missing;
    // loadLine uses one index i for both layout_.fields and the loader fields, so fields are added
    // in the provider's order.
    addField(std::move(created));
  }
  return true;
}

void FixedFieldsLoader::loadLine(std::string_view line, int recordIndex) {
  currentRecord_ = recordIndex;
  const bool characters = layout_.characterColumns;
  // The line is indexed once here so that each field's cut counts characters, not bytes.
  if (characters) columns_.index(line);
  const int count = getFieldCount();
  for (int i = 0; i < count; ++i) {
    if (!wanted(i)) continue;
    const FixedLayout::Field& f = layout_.fields[static_cast<std::size_t>(i)];
    TLoaderField* field = loaderField(i);
    // A field that belongs to another record type is cleared; kAllRecords fields load from every
    // line.
    if (f.record != FixedLayout::kAllRecords && f.record != recordIndex)
      field->clear();
    else
      field->load(characters ? columns_.cut(f.start, f.size) : cutField(line, f.start, f.size));
  }
}

// ---- FixedFileLoader ----

std::string_view FixedFileLoader::recordCode(std::string_view line) const {
  // Uses a local index because this const method cannot touch columns_, which holds the current
  // record.
  if (!layout().characterColumns) return cutField(line, layout().recordTypeStart, layout().recordTypeSize);
  CharacterColumns columns;
  columns.index(line);
  return columns.cut(layout().recordTypeStart, layout().recordTypeSize);
}

bool FixedFileLoader::impliedDecimals(const TZpSourceField&) const { return false; }

bool FixedFileLoader::loadDictionary() {
  clearProblems();
  closeSource();
  // -1 makes getRecordCount count the lines again.
  recordCount_ = -1;
  Text error;
  std::unique_ptr<TZpDataProvider> provider = readDescription(error);
  if (!provider) return fail(error);
  // The lambda forwards to the virtual impliedDecimals, so a subclass decides for each real field.
  if (!adoptProvider(std::move(provider), [this](const TZpSourceField& f) { return impliedDecimals(f); })) return false;
  // Set after adoptProvider, once the layout has been compiled into layout_.
  setCharacterColumns(characterColumns());
  return true;
}

bool FixedFileLoader::openSource() {
  closeSource();
  const Text file = getDataSourceName();
  if (file.empty()) return fail(u"no data file named");
  // A dictionary is read on first open when there are no fields yet.
  if (getFieldCount() == 0 && !loadDictionary()) return false;
  if (!reader_.open(layout(), toFsPath(file))) return fail(reader_.errorText());
  // Refuse what is not fixed-column text of this description.
  bool binary = false;
  Text refusal;
  if (reader_.next()) {
    // Only the first 4096 bytes of the first line are checked for NUL bytes.
    const std::string_view first = reader_.line().substr(0, kSniffBytes);
    binary = first.find('\0') != std::string_view::npos;
    if (binary && opensSqliteFile(first)) {
      refusal = file + u": an SQLite file (such as CSPro data in its .csdb container), not fixed-column text; "
                       u"export its data as a text data file and give that";
    } else if (binary) {
      refusal = file + u": not a fixed-column text file (it holds binary bytes)";
    } else if (reader_.recordIndex() < 0) {
      refusal = file + u": line " + ToString(reader_.lineNumber()) + u" has the record type '" +
                fromUtf8(recordCode(reader_.line())) +
                u"', which the description does not define; not data of this description";
    }
  }
  if (!refusal.empty() || reader_.failed()) {
    const Text reason = refusal.empty() ? reader_.errorText() : refusal;
    reader_.close();
    return fail(reason);
  }
  // Rewinds after the check. eof_ stays true until moveFirst.
  reader_.rewind();
  isOpen_ = true;
  eof_ = true;
  return true;
}

void FixedFileLoader::closeSource() {
  reader_.close();
  isOpen_ = false;
  eof_ = true;
  resetRecord();
}

int FixedFileLoader::getRecordCount() {
  // Counted once and cached, with a reader of its own so the open reader's position is untouched.
  // An unopenable file counts 0, and empty lines are not counted.
  if (recordCount_ < 0) {
    RecordLineReader counter;
    recordCount_ = 0;
    std::string_view line;
    if (counter.open(toFsPath(getDataSourceName())))
      while (counter.next(line))
        if (!line.empty()) ++recordCount_;
  }
  return static_cast<int>(std::min<long long>(recordCount_, INT32_MAX));
}

std::int64_t FixedFileLoader::getSourceExtent() { return fileSize(toFsPath(getDataSourceName())); }

void FixedFileLoader::moveFirst() {
  currentRecord = 0;
  // Fails to the end when the source is closed or cannot rewind. Otherwise moveNext loads the
  // first line of a known type.
  if (!isOpen_ || !reader_.rewind()) {
    eof_ = true;
    return;
  }
  eof_ = false;
  moveNext();
}

void FixedFileLoader::moveNext() {
  while (reader_.next()) {
    // currentRecord is the line number, so lines that were skipped still advance it.
    currentRecord = reader_.lineNumber();
    currentPosition = reader_.position();
    if (reader_.recordIndex() >= 0) {
      loadLine(reader_.line(), reader_.recordIndex());
      return;
    }
    const Text code = fromUtf8(recordCode(reader_.line()));
    // An unknown record type is reported by line. When reportBadRecord returns false, reading
    // stops.
    if (!reportBadRecord(u"line " + ToString(reader_.lineNumber()), u"unknown record type '" + code + u"'")) break;
  }
  // A read error is recorded through fail before the loader reaches its end.
  if (reader_.failed()) fail(reader_.errorText());
  eof_ = true;
  resetRecord();
}

}  // namespace zpdb
