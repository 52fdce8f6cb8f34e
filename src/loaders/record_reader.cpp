// Fixed-column records: the line reader, the compiled layout and the reader
// that walks a file with it.
#include "zpdb/loaders/record_reader.hpp"

#include <algorithm>
#include <cstring>

#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr TextView kCommonRecord = u"COMMON";

// `first` and its later siblings with their subtrees, in pre-order.
void appendSubtree(const TZpRecord* first, std::vector<const TZpRecord*>& out) {
  for (const TZpRecord* r = first; r != nullptr; r = r->getBrother()) {
    out.push_back(r);
    appendSubtree(r->getFirstChild(), out);
  }
}
}  // namespace

// ---- RecordLineReader ----

bool RecordLineReader::fail(Text reason) {
  error_ = std::move(reason);
  return false;
}

bool RecordLineReader::failLineTooLong() {
  return fail(fromFsPath(file_.path()) + u": line " + ToString(lineNumber_ + 1) + u" is longer than " +
              ToString(static_cast<long long>(kMaxLineBytes)) + u" bytes; not a text file of records");
}

bool RecordLineReader::open(const std::filesystem::path& path) {
  close();
  error_.clear();
  file_ = File::open(path, OpenMode::Read);
  if (!file_) return fail(fromFsPath(path) + u": " + file_.errorText());
  fileSize_ = file_.size();
  if (fileSize_ < 0) return fail(fromFsPath(path) + u": " + file_.errorText());
  buffer_.resize(kBlockBytes + kMaxLineBytes);
  return rewind();
}

bool RecordLineReader::rewind() {
  if (!file_) return false;
  if (!file_.seek(0)) return fail(fromFsPath(file_.path()) + u": " + file_.errorText());
  begin_ = end_ = 0;
  eof_ = false;
  lineNumber_ = 0;
  consumed_ = 0;
  error_.clear();
  if (!fill() && failed()) return false;
  const std::string_view head(buffer_.data(), end_);
  if (head.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    begin_ = kUtf8Bom.size();
    consumed_ = static_cast<std::int64_t>(begin_);
  }
  // A file whose first block holds CR but no LF ends its lines with CR.
  terminator_ = head.find('\n') == std::string_view::npos && head.find('\r') != std::string_view::npos ? '\r' : '\n';
  return true;
}

void RecordLineReader::close() {
  file_.close();
  begin_ = end_ = 0;
  lineNumber_ = 0;
}

bool RecordLineReader::fill() {
  if (eof_) return false;
  // Keep the unread tail at the front, then read one block after it.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t room = std::min(kBlockBytes, buffer_.size() - end_);
  const std::size_t got = file_.read(buffer_.data() + end_, room);
  if (got < room) {
    if (file_.error()) return fail(fromFsPath(file_.path()) + u": " + file_.errorText());
    eof_ = true;
  }
  end_ += got;
  return got > 0;
}

bool RecordLineReader::next(std::string_view& line) {
  if (!file_ || failed()) return false;
  std::size_t scanFrom = begin_;
  for (;;) {
    const char* base = buffer_.data();
    const void* hit = std::memchr(base + scanFrom, terminator_, end_ - scanFrom);
    if (hit != nullptr) {
      const std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
      if (stop - begin_ > kMaxLineBytes) return failLineTooLong();
      std::size_t lineEnd = stop;
      if (terminator_ == '\n' && lineEnd > begin_ && base[lineEnd - 1] == '\r') --lineEnd;
      line = std::string_view(base + begin_, lineEnd - begin_);
      consumed_ += static_cast<std::int64_t>(stop + 1 - begin_);
      begin_ = stop + 1;
      ++lineNumber_;
      return true;
    }
    if (end_ - begin_ > kMaxLineBytes) return failLineTooLong();
    const std::size_t scanned = end_ - begin_;
    if (!fill()) {
      if (failed()) return false;
      if (begin_ == end_) return false;
      // The last line has no line end.
      std::size_t lineEnd = end_;
      if (base[lineEnd - 1] == '\r') --lineEnd;
      line = std::string_view(buffer_.data() + begin_, lineEnd - begin_);
      consumed_ += static_cast<std::int64_t>(end_ - begin_);
      begin_ = end_;
      ++lineNumber_;
      return true;
    }
    scanFrom = begin_ + scanned;
  }
}

// ---- FixedLayout ----

int FixedLayout::recordIndexOf(std::string_view line) const {
  if (!hasRecordType()) return records.empty() ? 0 : (records.size() == 1 ? 0 : -1);
  const std::string_view code = cutField(line, recordTypeStart, recordTypeSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& value = records[i].value;
    // A line cut short in the code compares with the code's trimmed form.
    if (code == value) return static_cast<int>(i);
    if (code.size() < value.size() && value.compare(0, code.size(), code) == 0 &&
        isBlankBytes(std::string_view(value).substr(code.size())))
      return static_cast<int>(i);
  }
  return -1;
}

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
  if (fields == nullptr) return true;
  for (const TZpBaseObject* item : *fields) {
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

bool FixedColumnReader::next() {
  std::string_view line;
  while (lines_.next(line)) {
    if (line.empty()) continue;
    line_ = line;
    record_ = layout_->recordIndexOf(line);
    return true;
  }
  line_ = {};
  record_ = -1;
  return false;
}

bool FixedColumnReader::sameCase(std::string_view a, std::string_view b) const {
  for (const FixedLayout::Field& f : layout_->fields)
    if (f.record == FixedLayout::kAllRecords && cutField(a, f.start, f.size) != cutField(b, f.start, f.size))
      return false;
  return true;
}

bool FixedColumnReader::nextQuestionnaire(TQuestIndex& index) {
  std::string first;
  if (hasPending_) {
    first.swap(pending_);
    hasPending_ = false;
  } else if (next()) {
    first.assign(line_);
  } else {
    return false;
  }
  index.recordTypeStart = layout_->recordTypeStart;
  index.recordTypeSize = layout_->recordTypeSize;
  index.lines->Clear();
  index.lines->Add(fromUtf8(first));
  while (next()) {
    if (!sameCase(first, line_)) {
      pending_.assign(line_);
      hasPending_ = true;
      break;
    }
    index.lines->Add(fromUtf8(line_));
  }
  return true;
}

}  // namespace zpdb
