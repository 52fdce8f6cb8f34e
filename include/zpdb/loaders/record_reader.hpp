#pragma once
// Fixed-column records read line by line, without an allocation per record.
//
// cutField is the one place where a field's bytes are taken out of a record
// line; every fixed-column loader (layout files, CSPro text and SQLite data)
// goes through it. RecordLineReader hands out the lines of a text file as
// views into its block buffer. FixedLayout is the compiled description of a
// fixed-column source (record-type column, record types, field positions)
// and FixedColumnReader walks a file with it: record at a time, record type
// found, fields cut on demand.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TQuestIndex;
class TZpDataProvider;

// The `size` bytes from column `start` (from 1) of a record line. A line that
// ends inside the field gives its tail, one that ends before it gives an
// empty view (a blank value); a start below 1 counts as 1.
inline std::string_view cutField(std::string_view line, int start, int size) noexcept {
  const std::size_t first = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  if (size <= 0 || first >= line.size()) return {};
  return line.substr(first, static_cast<std::size_t>(size));
}

// Whether a field's bytes are all blanks (or none).
inline bool isBlankBytes(std::string_view bytes) noexcept {
  for (char c : bytes)
    if (c != ' ') return false;
  return true;
}

// The lines of a text file as byte views. Lines end at LF or CR LF (or at CR
// when the file's first block holds CR but no LF); a UTF-8 byte-order mark in
// front of the first line is skipped. A view stays valid until the next call.
class RecordLineReader {
 public:
  // Bytes read from the file per block.
  static constexpr std::size_t kBlockBytes = 1u << 20;
  // Longest line accepted: a longer one is not a record of a text file.
  static constexpr std::size_t kMaxLineBytes = 1u << 20;

  bool open(const std::filesystem::path& path);
  // Back to the first line; false when the file cannot be read again.
  bool rewind();
  // The next line without its end; false at the end of the file or on a
  // failure (then failed() is true and errorText() says why).
  bool next(std::string_view& line);
  void close();

  bool isOpen() const { return file_.isOpen(); }
  bool failed() const { return !error_.empty(); }
  const Text& errorText() const { return error_; }
  // Lines handed out so far (the number of the current line, from 1).
  long long lineNumber() const { return lineNumber_; }
  // Bytes of the file consumed so far, and the file's size.
  std::int64_t position() const { return consumed_; }
  std::int64_t fileSize() const { return fileSize_; }

 private:
  bool fill();
  bool fail(Text reason);
  bool failLineTooLong();

  File file_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  char terminator_ = '\n';
  long long lineNumber_ = 0;
  std::int64_t consumed_ = 0;
  std::int64_t fileSize_ = 0;
  Text error_;
};

// The compiled description of a fixed-column source.
struct FixedLayout {
  // Field of no record type: present in every line (id items, "COMMON").
  static constexpr int kAllRecords = -1;

  struct Field {
    int start = 1;  // column, from 1
    int size = 0;
    int record = kAllRecords;  // index into records
  };
  struct Record {
    std::string value;  // record-type code as bytes
    Text name;
  };

  int recordTypeStart = 0;  // column from 1; 0 when the lines carry no record type
  int recordTypeSize = 0;
  std::vector<Record> records;
  std::vector<Field> fields;

  bool hasRecordType() const { return recordTypeStart > 0 && recordTypeSize > 0; }
  // The record-type index of a line: -1 when no record type matches, 0 for
  // every line of a source without record types.
  int recordIndexOf(std::string_view line) const;
};

// Compiles a provider's fields and record tree (as read from a layout file):
// fields in provider order, records in pre-order. Fields whose record is empty
// or "COMMON" belong to every record; a field naming an unknown record, or a
// record code wider than the record-type column, is refused (false, reason in
// `error`).
bool compileLayout(const TZpDataProvider& provider, FixedLayout& layout, Text& error);

// Walks the records of a fixed-column file, one line at a time.
class FixedColumnReader {
 public:
  // Opens the data file; false with errorText().
  bool open(const FixedLayout& layout, const std::filesystem::path& dataFile);
  bool rewind();
  void close() { lines_.close(); }
  // The next non-empty line; false at the end or on a failure (failed()).
  bool next();
  // Fills `index` with the lines of the next questionnaire: the run of lines
  // that share the values of the fields common to all records (the case
  // identification). False when no line remains. The record-type column of
  // the layout is copied into the index.
  bool nextQuestionnaire(TQuestIndex& index);

  std::string_view line() const { return line_; }
  int recordIndex() const { return record_; }
  // The bytes of field `i` of the layout in the current line: empty when the
  // field belongs to another record type than the current line's.
  std::string_view field(std::size_t i) const {
    const FixedLayout::Field& f = layout_->fields[i];
    if (f.record != FixedLayout::kAllRecords && f.record != record_) return {};
    return cutField(line_, f.start, f.size);
  }
  long long lineNumber() const { return lines_.lineNumber(); }
  std::int64_t position() const { return lines_.position(); }
  std::int64_t fileSize() const { return lines_.fileSize(); }
  bool failed() const { return lines_.failed(); }
  const Text& errorText() const { return lines_.errorText(); }

 private:
  // Whether `a` and `b` hold the same case identification.
  bool sameCase(std::string_view a, std::string_view b) const;

  const FixedLayout* layout_ = nullptr;
  RecordLineReader lines_;
  std::string_view line_;
  int record_ = -1;
  std::string pending_;  // first line of the next questionnaire
  bool hasPending_ = false;
};

}  // namespace zpdb
