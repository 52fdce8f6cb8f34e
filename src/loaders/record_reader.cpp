// Fixed-column records: the line reader, the compiled layout and the reader
// that walks a file with it.
#include "zpdb/loaders/record_reader.hpp"

#include <algorithm>
#include <cstring>

#include "zpdb/platform/line_ends.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb {

namespace {
// A UTF-8 byte-order mark at the very start of the file is skipped by FileBlocks::rewind.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// A field whose record is empty or this name, in any case, applies to every record type.
constexpr TextView kCommonRecord = u"COMMON";

// `first` and its later siblings with their subtrees, in pre-order.
void appendSubtree(const TZpRecord* first, std::vector<const TZpRecord*>& out) {
  // compileLayout and prepare both walk the tree this way, so index i in layout.records and in
  // prepare's list name the same record.
  for (const TZpRecord* r = first; r != nullptr; r = r->getBrother()) {
    out.push_back(r);
    appendSubtree(r->getFirstChild(), out);
  }
}
}  // namespace

// ---- FileBlocks ----

bool FileBlocks::fail(const Text& reason) {
  // Prefixes the reason with the path and returns false, so callers can write return fail(...).
  error_ = fromFsPath(file_.path()) + u": " + reason;
  return false;
}

bool FileBlocks::open(const std::filesystem::path& path, std::size_t maxBytes) {
  close();
  error_.clear();
  file_ = File::open(path, OpenMode::Read);
  if (!file_) {
    error_ = fromFsPath(path) + u": " + file_.errorText();
    return false;
  }
  fileSize_ = file_.size();
  if (fileSize_ < 0) return fail(file_.errorText());
  // The buffer starts at two blocks and can grow to maxBytes_, never less than two blocks, so a
  // record longer than one block is still held whole.
  maxBytes_ = std::max(maxBytes, 2 * kBlockBytes);
  // Grown on demand up to maxBytes_ for long records.
  buffer_.resize(2 * kBlockBytes);
  return rewind();
}

bool FileBlocks::rewind() {
  if (!file_) return false;
  if (!file_.seek(0)) return fail(file_.errorText());
  begin_ = end_ = 0;
  eof_ = false;
  consumed_ = 0;
  error_.clear();
  // fill() returning false without a failure means an empty file, which still rewinds.
  if (!fill() && failed()) return false;
  if (std::string_view(buffer_.data(), end_).substr(0, kUtf8Bom.size()) == kUtf8Bom) consumeTo(kUtf8Bom.size());
  return true;
}

// Moves the unconsumed bytes to the front, doubles the buffer when less than a block of room is
// left and the limit allows, then reads up to one block. For example, with two blocks and 1.5 of
// them unconsumed, the buffer grows to four blocks and a full block is read. A short read without
// error marks the end, and later calls return false at once.
bool FileBlocks::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buffer_.size() - end_ < kBlockBytes && buffer_.size() < maxBytes_)
    buffer_.resize(std::min(maxBytes_, buffer_.size() * 2));
  const std::size_t room = std::min(kBlockBytes, buffer_.size() - end_);
  const std::size_t got = file_.read(buffer_.data() + end_, room);
  if (got < room) {
    if (file_.error()) return fail(file_.errorText());
    eof_ = true;
  }
  end_ += got;
  return got > 0;
}

// ---- RecordLineReader ----

bool RecordLineReader::failLineTooLong() {
  // The number in the message counts lines from 1.
  return blocks_.fail(u"line " + ToString(lineNumber_ + 1) + u" is longer than " +
                      ToString(static_cast<long long>(kMaxLineBytes)) + u" bytes; not a text file of records");
}

bool RecordLineReader::open(const std::filesystem::path& path) {
  lineNumber_ = 0;
  // Lets the buffer grow to the longest allowed line plus one block of reading.
  return blocks_.open(path, FileBlocks::kBlockBytes + kMaxLineBytes) && rewind();
}

bool RecordLineReader::rewind() {
  lineNumber_ = 0;
  return blocks_.rewind();
}

// The returned line is a view into the buffer without its line break. Its bytes may move with the
// next fill, so it is valid only until the next call.
bool RecordLineReader::next(std::string_view& line) {
  if (!blocks_.isOpen() || failed()) return false;
  std::size_t scanFrom = blocks_.begin();
  for (;;) {
    const char* base = blocks_.data();
    const std::size_t begin = blocks_.begin();
    const std::size_t end = blocks_.end();
    const std::size_t stop = findLineBreak(base, scanFrom, end);
    if (stop - begin > kMaxLineBytes) return failLineTooLong();
    // A break is taken only when it lies inside the buffer and lineBreakUndecided does not return
    // true for it; otherwise more bytes are read and the scan goes on.
    const bool found = stop < end && !lineBreakUndecided(base, stop, end);
    if (!found) {
      const std::size_t scanned = stop - begin;
      if (blocks_.fill()) {
        // fill moves the data to the front of the buffer, so the resume point is rebuilt from the
        // count of bytes already scanned.
        scanFrom = blocks_.begin() + scanned;
        continue;
      }
      // No more input: a clean end or a failure returns false; with bytes left, they become the
      // last line.
      if (failed() || blocks_.begin() == blocks_.end()) return false;
      // The file ends: a CR kept back is a line end, else the last line has none.
    }
    const char* data = blocks_.data();
    const std::size_t from = blocks_.begin();
    const std::size_t at = from + (stop - begin);
    const std::size_t last = blocks_.end();
    line = std::string_view(data + from, std::min(at, last) - from);
    blocks_.consumeTo(at < last ? at + lineBreakBytes(data, at, last) : last);
    ++lineNumber_;
    return true;
  }
}

// ---- FixedLayout ----

// ---- CharacterColumns ----

void CharacterColumns::index(std::string_view line) {
  // A line that is pure ASCII, or not valid UTF-8, is cut by bytes. Otherwise starts_ holds the
  // byte offset of each character start plus the line end. For example, "né1" gives 0, 1, 3 and
  // then 4, since é takes two bytes.
  line_ = line;
  bool ascii = true;
  for (char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bytes_ = ascii || !isValidUtf8(line);
  if (bytes_) return;
  starts_.clear();
  for (std::size_t i = 0; i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) starts_.push_back(static_cast<std::uint32_t>(i));
  starts_.push_back(static_cast<std::uint32_t>(line.size()));
}

// ---- FixedLayout ----

int FixedLayout::recordIndexOf(std::string_view line) const {
  return recordIndexOfCode(hasRecordType() ? cutField(line, recordTypeStart, recordTypeSize) : std::string_view());
}

int FixedLayout::recordIndexOfCode(std::string_view code) const {
  // With no record-type column, every line is record 0 when there are zero or one record types,
  // and -1 when there are several.
  if (!hasRecordType()) return records.empty() ? 0 : (records.size() == 1 ? 0 : -1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& value = records[i].value;
    // A line cut short in the code compares with the code's trimmed form.
    if (code == value) return static_cast<int>(i);
    // A code shorter than the stored value still matches when the value's extra bytes are blank.
    if (code.size() < value.size() && value.compare(0, code.size(), code) == 0 &&
        isBlankBytes(std::string_view(value).substr(code.size())))
      return static_cast<int>(i);
  }
  return -1;
}

// Record codes are padded with spaces to the column width, so they compare exactly with the cut
// column; a wider code is an error. A field's record name is matched to the first record of that
// name in any case.
bool compileLayout(const TZpDataProvider& provider, FixedLayout& layout, Text& error) {
  layout = FixedLayout{};
  layout.recordTypeStart = provider.getRecordTypeStart();
  layout.recordTypeSize = provider.getRecordTypeSize();
  std::vector<const TZpRecord*> records;
  if (const TZpRecord* root = provider.getRootRecord()) appendSubtree(root->getFirstChild(), records);
  for (const TZpRecord* r : records) {
    std::string value = toUtf8(r->value);
    if (layout.hasRecordType() && value.size() > static_cast<std::size_t>(layout.recordTypeSize)) {
      error = u"record " + r->name + u" has the code '" + r->value + u"', wider than the record-type column";
      return false;
    }
    if (layout.hasRecordType()) value.resize(static_cast<std::size_t>(layout.recordTypeSize), ' ');
    layout.records.push_back({std::move(value), r->name});
  }
  const TZpList* fields = provider.getFields();
  // With no field list, the layout holds records only.
  if (fields == nullptr) return true;
  for (const TZpBaseObject* item : *fields) {
    // Every item of the field list is treated as a TZpSourceField.
    const auto* f = static_cast<const TZpSourceField*>(item);
    FixedLayout::Field field{f->start, f->size, FixedLayout::kAllRecords};
    if (!f->record.empty() && !SameText(f->record, kCommonRecord)) {
      auto found = std::find_if(layout.records.begin(), layout.records.end(),
                                [&](const FixedLayout::Record& r) { return SameText(r.name, f->record); });
      if (found == layout.records.end()) {
        error = u"field " + f->name + u" belongs to the unknown record " + f->record;
        return false;
      }
      field.record = static_cast<int>(found - layout.records.begin());
    }
    layout.fields.push_back(field);
  }
  return true;
}

// ---- FixedColumnReader ----

bool FixedColumnReader::open(const FixedLayout& layout, const std::filesystem::path& dataFile) {
  // Only a pointer to the layout is kept, so the layout must outlive the reader's use of it.
  layout_ = &layout;
  hasPending_ = false;
  record_ = -1;
  line_ = {};
  return lines_.open(dataFile);
}

bool FixedColumnReader::rewind() {
  hasPending_ = false;
  record_ = -1;
  line_ = {};
  return lines_.rewind();
}

// Skips empty lines, then finds the line's record index by character columns or by bytes, as the
// layout asks.
bool FixedColumnReader::next() {
  std::string_view line;
  while (lines_.next(line)) {
    if (line.empty()) continue;
    line_ = line;
    if (layout_->characterColumns) {
      columns_.index(line);
      record_ = layout_->recordIndexOfCode(
          layout_->hasRecordType() ? columns_.cut(layout_->recordTypeStart, layout_->recordTypeSize) : std::string_view());
    } else {
      record_ = layout_->recordIndexOf(line);
    }
    return true;
  }
  line_ = {};
  record_ = -1;
  return false;
}

// Two lines belong to the same questionnaire when every field common to all records has the same
// text. Fields of a single record are not compared, so with no common fields every line matches.
bool FixedColumnReader::sameCase(std::string_view first) {
  if (layout_->characterColumns) firstColumns_.index(first);
  for (std::size_t i = 0; i < layout_->fields.size(); ++i) {
    const FixedLayout::Field& f = layout_->fields[i];
    if (f.record != FixedLayout::kAllRecords) continue;
    const std::string_view a =
        layout_->characterColumns ? firstColumns_.cut(f.start, f.size) : cutField(first, f.start, f.size);
    if (a != field(i)) return false;
  }
  return true;
}

// Collects consecutive lines of one questionnaire. The first line that differs is kept in pending_
// with its line number and opens the next call. questionnaireLine_ holds the number of the first
// line.
bool FixedColumnReader::nextQuestionnaire(TQuestIndex& index) {
  std::string first;
  if (hasPending_) {
    first.swap(pending_);
    questionnaireLine_ = pendingLine_;
    hasPending_ = false;
  } else if (next()) {
    // Copied because line_ points into the line buffer, which the next read may move.
    first.assign(line_);
    questionnaireLine_ = lines_.lineNumber();
  } else {
    return false;
  }
  index.recordTypeStart = layout_->recordTypeStart;
  index.recordTypeSize = layout_->recordTypeSize;
  index.lines->Clear();
  index.lines->Add(fromUtf8(first));
  while (next()) {
    if (!sameCase(first)) {
      pending_.assign(line_);
      pendingLine_ = lines_.lineNumber();
      hasPending_ = true;
      break;
    }
    index.lines->Add(fromUtf8(line_));
  }
  return true;
}

// ---- QuestionnaireReader ----

QuestionnaireReader::QuestionnaireReader() = default;
QuestionnaireReader::~QuestionnaireReader() = default;

bool QuestionnaireReader::open(const TZpDataProvider& provider, const std::filesystem::path& dataFile,
                               bool characterColumns) {
  close();
  return prepare(provider, characterColumns) && reader_.open(layout_, dataFile);
}

// Each record's maxSize is the last column used by its own fields, the common fields or the
// record-type column. With common fields at 1–5, record B's fields at 10–14 and the type at column
// 1, size 2, B gets 14 and every other record gets 5.
bool QuestionnaireReader::prepare(const TZpDataProvider& provider, bool characterColumns) {
  error_.clear();
  if (!compileLayout(provider, layout_, error_)) return false;
  layout_.characterColumns = characterColumns;
  std::vector<const TZpRecord*> records;
  if (const TZpRecord* root = provider.getRootRecord()) appendSubtree(root->getFirstChild(), records);
  // The width of each record: the last column of its fields and of the common ones.
  std::vector<int> widths(layout_.records.size(), 0);
  int common = 0;
  for (const FixedLayout::Field& f : layout_.fields) {
    int& width = f.record == FixedLayout::kAllRecords ? common : widths[static_cast<std::size_t>(f.record)];
    width = std::max(width, f.start + f.size - 1);
  }
  singular_ = std::make_unique<TZpRecord>(u"QUESTIONNAIRE");
  types_.clear();
  repeating_.clear();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const TZpRecord& source = *records[i];
    auto type = std::make_unique<TZpRecord>(source.name, source.label, fromUtf8(layout_.records[i].value));
    type->minNumber = source.minNumber;
    type->maxNumber = source.maxNumber;
    type->maxSize = std::max({widths[i], common, layout_.recordTypeStart + layout_.recordTypeSize - 1});
    // Records that occur at most once are referenced from singular_; the others are checked
    // against their minimum in check().
    if (source.maxNumber == 1) {
      auto ref = std::make_unique<TZpRecordReference>();
      ref->record = type.get();
      ref->recordName = type->name;
      singular_->addRecordReferenceToList(std::move(ref));
    } else {
      repeating_.push_back(type.get());
    }
    types_.push_back(std::move(type));
  }
  return true;
}

bool QuestionnaireReader::rewind() { return reader_.rewind(); }

bool QuestionnaireReader::next(TQuestIndex& index) {
  if (!reader_.nextQuestionnaire(index)) return false;
  check(index);
  return true;
}

// A blank record code stops the check with an error, and unknown codes are only counted. Then
// singular_ assembles the record, and each repeating record with a minimum of at least 1 must
// occur. assembled_ is set only when no error was found.
void QuestionnaireReader::check(TQuestIndex& index) {
  index.recordTypeStart = layout_.recordTypeStart;
  index.recordTypeSize = layout_.recordTypeSize;
  index.errorCode = 0;
  index.errorMessage.clear();
  assembled_.clear();
  unknownLines_ = 0;
  if (!layout_.hasRecordType()) {
    // With no record-type column, the first line alone is the assembled record.
    if (index.countLines() > 0) assembled_ = index.lines->Strings(0);
    return;
  }
  for (int i = 0; i < index.countLines(); ++i) {
    const Text value = index.getRecordValue(i);
    const bool known = std::any_of(types_.begin(), types_.end(), [&](const auto& t) { return t->value == value; });
    if (known) continue;
    if (Trim(value).empty()) {
      index.errorCode = TQuestIndex::kEmptyRecordValue;
      index.errorMessage = MLDBGetMessage("Record.checkQuestionnaire.EmptyRec", u"Empty Record Value");
      return;
    }
    ++unknownLines_;
  }
  Text assembled = singular_->assembleRecord(&index);
  if (index.errorCode != 0) return;
  for (const TZpRecord* r : repeating_) {
    if (r->minNumber >= 1 && index.countRecords(r->value) == 0) {
      index.errorCode = TQuestIndex::kMissingRecord;
      index.errorMessage = MLDBGetMessage("Record.AssembleRecord.Msg2", u"Missing record") + u" " + r->name;
      return;
    }
  }
  assembled_ = std::move(assembled);
}

}  // namespace zpdb
