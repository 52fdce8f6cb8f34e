// The shared base of the built-in loaders and their field class.
#include "zpdb/loaders/source_loader.hpp"

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// ---- TLoaderField ----

bool TLoaderField::isMissing() {
  // Blank text counts as missing only when blankMeaning is Missing. Otherwise the trimmed text
  // must equal the trimmed missing code, and an empty missing code never matches.
  if (blankMeaning == BlankMeaning::Missing && isBlank()) return true;
  return !missing.empty() && TrimView(text) == TrimView(missing);
}

bool TLoaderField::isNotApplicable() {
  // Same rule as isMissing, keyed on BlankMeaning::NotApplicable and the notApplicable code.
  if (blankMeaning == BlankMeaning::NotApplicable && isBlank()) return true;
  return !notApplicable.empty() && TrimView(text) == TrimView(notApplicable);
}

bool TLoaderField::isBlank() { return TrimView(text).empty(); }

// Entries are appended as trimmed value, a space, the label as given, then a closing tab. For
// example, addValueLabel(" 1", "Yes") appends "1 Yes\t".
void TLoaderField::addValueLabel(const Text& value, const Text& label) {
  valueLabels += Trim(value);
  valueLabels += u' ';
  valueLabels += label;
  valueLabels += u'\t';
}

namespace {
bool isAscii(std::string_view bytes) {
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

void TLoaderField::load(std::string_view bytes) {
  // Pure ASCII takes the UTF-8 path directly. Any other bytes are checked as UTF-8, and that
  // verdict is passed to setAsStringChar.
  if (isAscii(bytes)) return load(bytes, true);
  setAsStringChar(bytes, isValidUtf8(bytes));
}

void TLoaderField::load(std::string_view bytes, bool utf8) {
  // Non-ASCII bytes keep the caller's encoding flag. ASCII bytes are widened one by one into
  // scratch_, which is reused across calls.
  if (!isAscii(bytes)) return setAsStringChar(bytes, utf8);
  // ASCII reads the same in both encodings.
  scratch_.assign(bytes.begin(), bytes.end());
  setAsString(scratch_);
}

void TLoaderField::clear() { setAsString({}); }

bool opensSqliteFile(std::string_view firstBytes) {
  // The 16-byte signature includes its terminating NUL. Input shorter than 16 bytes yields a
  // shorter substr and so never matches.
  constexpr std::string_view kSignature{"SQLite format 3\0", 16};
  return firstBytes.substr(0, kSignature.size()) == kSignature;
}

// ---- TSourceLoader ----

void TSourceLoader::selectField(TGenericField* field) {
  for (int i = 0; i < getFieldCount(); ++i) {
    if (getField(i) != field) continue;
    // selected_ is sized only on the first match. Later resizes keep earlier selections, so
    // several fields can be selected in turn.
    selected_.resize(static_cast<std::size_t>(getFieldCount()), false);
    selected_[static_cast<std::size_t>(i)] = true;
  }
}

bool TSourceLoader::wanted(int index) const {
  // An empty selection means every field is wanted. Once any field is selected, only the selected
  // indices are wanted, and out-of-range indices are not.
  return selected_.empty() || (static_cast<std::size_t>(index) < selected_.size() && selected_[index]);
}

std::unique_ptr<TGenericField> TSourceLoader::createField(const Text& name, const Text& label, int type) {
  auto field = std::make_unique<TLoaderField>(this);
  field->name = name;
  field->label = label;
  field->type = type;
  return field;
}

bool TSourceLoader::fail(Text reason) {
  lastError_ = std::move(reason);
  return false;
}

void TSourceLoader::clearProblems() {
  lastError_.clear();
  badRecords_ = 0;
}

bool TSourceLoader::reportBadRecord(const Text& place, const Text& reason) {
  ++badRecords_;
  const Text report = getDataSourceName() + u": " + place + u": " + reason;
  if (OnError) OnError(report);
  // Every bad record is counted and passed to OnError. Only when stopOnBadRecord_ is set does the
  // report become lastError_ and the false result tell the reader to stop.
  if (!stopOnBadRecord_) return true;
  lastError_ = report;
  return false;
}

}  // namespace zpdb
