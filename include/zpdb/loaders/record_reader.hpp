#pragma once
// Fixed-column records read line by line, without an allocation per record.
//
// cutField (zpdb/source/field_cut.hpp) is the one place where a field is
// taken out of a record line; every fixed-column loader (layout files, CSPro text and SQLite data)
// goes through it. RecordLineReader hands out the lines of a text file as
// views into its block buffer. FixedLayout is the compiled description of a
// fixed-column source (record-type column, record types, field positions)
// and FixedColumnReader walks a file with it: record at a time, record type
// found, fields cut on demand (by bytes, or by characters of UTF-8 lines
// through CharacterColumns). QuestionnaireReader hands out whole
// questionnaires, each checked against the record types.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/source/field_cut.hpp"

namespace zpdb {

class TQuestIndex;
class TZpDataProvider;
class TZpRecord;

// Whether a field's bytes are all blanks (or none).
inline bool isBlankBytes(std::string_view bytes) noexcept {
  for (char c : bytes)
    if (c != ' ') return false;
  return true;
}

// A file read block by block into one buffer, for the readers of text
// records. The bytes not yet consumed are data()[begin(), end()).
class FileBlocks {
 public:
  // Bytes read from the file per block.
  static constexpr std::size_t kBlockBytes = 1u << 20;

  // Opens the file and reads its first block; `maxBytes` bounds the buffer
  // (a block plus the longest record). False with errorText().
  bool open(const std::filesystem::path& path, std::size_t maxBytes);
  // Back to the first byte; the first block is read again and a UTF-8
  // byte-order mark in front of it is consumed.
  bool rewind();
  // Keeps the unconsumed bytes, moved to the front, and appends the next
  // block, growing the buffer up to its bound. False at the end of the file
  // or on a failure (then failed()). Views into the buffer become invalid.
  bool fill();
  void close() { file_.close(); }
  // Marks the bytes up to `offset` (an index into data()) as consumed.
  void consumeTo(std::size_t offset) {
    consumed_ += static_cast<std::int64_t>(offset - begin_);
    begin_ = offset;
  }
  // Records the failure (with the file's name in front) and returns false.
  bool fail(const Text& reason);

  char* data() { return buffer_.data(); }
  const char* data() const { return buffer_.data(); }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  bool isOpen() const { return file_.isOpen(); }
  bool failed() const { return !error_.empty(); }
  const Text& errorText() const { return error_; }
  std::int64_t position() const { return consumed_; }
  std::int64_t fileSize() const { return fileSize_; }

 private:
  File file_;
  std::string buffer_;
  std::size_t maxBytes_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::int64_t consumed_ = 0;
  std::int64_t fileSize_ = 0;
  Text error_;
};

// The lines of a text file as byte views. Lines end at LF, CR LF or CR
// (zpdb/platform/line_ends.hpp); a UTF-8 byte-order mark in front of the
// first line is skipped. A view stays valid until the next call.
class RecordLineReader {
 public:
  // Longest line accepted: a longer one is not a record of a text file.
  static constexpr std::size_t kMaxLineBytes = 1u << 20;

  bool open(const std::filesystem::path& path);
  // Back to the first line; false when the file cannot be read again.
  bool rewind();
  // The next line without its end; false at the end of the file or on a
  // failure (then failed() is true and errorText() says why).
  bool next(std::string_view& line);
  void close() { blocks_.close(); }

  bool isOpen() const { return blocks_.isOpen(); }
  bool failed() const { return blocks_.failed(); }
  const Text& errorText() const { return blocks_.errorText(); }
  // Lines handed out so far (the number of the current line, from 1).
  long long lineNumber() const { return lineNumber_; }
  // Bytes of the file consumed so far, and the file's size.
  std::int64_t position() const { return blocks_.position(); }
  std::int64_t fileSize() const { return blocks_.fileSize(); }

 private:
  bool failLineTooLong();

  FileBlocks blocks_;
  long long lineNumber_ = 0;
};

// The columns of one line counted in characters, for UTF-8 data whose
// description counts characters: the byte start of each character is indexed
// once per line. A line of ASCII bytes, or one that is not valid UTF-8, is cut
// by bytes.
class CharacterColumns {
 public:
  void index(std::string_view line);
  // The bytes of `size` characters from character column `start` (from 1),
  // with the rules of cutField.
  std::string_view cut(int start, int size) const {
    if (bytes_) return cutField(line_, start, size);
    const std::size_t count = starts_.size() - 1;
    const std::size_t first = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    if (size <= 0 || first >= count) return {};
    const std::size_t last = std::min(count, first + static_cast<std::size_t>(size));
    return line_.substr(starts_[first], starts_[last] - starts_[first]);
  }

 private:
  std::string_view line_;
  bool bytes_ = true;
  std::vector<std::uint32_t> starts_;  // byte offset of each character, then the line's size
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
  // Columns count UTF-8 characters instead of bytes (set by the loader whose
  // description says so; compileLayout leaves it false).
  bool characterColumns = false;
  std::vector<Record> records;
  std::vector<Field> fields;

  bool hasRecordType() const { return recordTypeStart > 0 && recordTypeSize > 0; }
  // The record-type index of a line: -1 when no record type matches, 0 for
  // every line of a source without record types.
  int recordIndexOf(std::string_view line) const;
  // The same from the bytes of the line's record-type column.
  int recordIndexOfCode(std::string_view code) const;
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
  // The line number (from 1) of the first line of the questionnaire that
  // nextQuestionnaire filled last.
  long long questionnaireLine() const { return questionnaireLine_; }

  std::string_view line() const { return line_; }
  int recordIndex() const { return record_; }
  // The bytes of field `i` of the layout in the current line: empty when the
  // field belongs to another record type than the current line's.
  std::string_view field(std::size_t i) const {
    const FixedLayout::Field& f = layout_->fields[i];
    if (f.record != FixedLayout::kAllRecords && f.record != record_) return {};
    return layout_->characterColumns ? columns_.cut(f.start, f.size) : cutField(line_, f.start, f.size);
  }
  long long lineNumber() const { return lines_.lineNumber(); }
  std::int64_t position() const { return lines_.position(); }
  std::int64_t fileSize() const { return lines_.fileSize(); }
  bool failed() const { return lines_.failed(); }
  const Text& errorText() const { return lines_.errorText(); }

 private:
  // Whether `first` holds the case identification of the current line.
  bool sameCase(std::string_view first);

  const FixedLayout* layout_ = nullptr;
  RecordLineReader lines_;
  std::string_view line_;
  CharacterColumns columns_;       // of line_, with character columns
  CharacterColumns firstColumns_;  // of a questionnaire's first line
  int record_ = -1;
  std::string pending_;  // first line of the next questionnaire
  long long pendingLine_ = 0;
  long long questionnaireLine_ = 0;
  bool hasPending_ = false;
};

// Whole questionnaires of a fixed-column file, each checked as it is read.
//
// A questionnaire is the run of lines that share the fields common to all
// records (FixedColumnReader::nextQuestionnaire), whatever the order of its
// record types. Each is checked against the provider's record types: a record
// that may occur once (maxNumber 1) found twice is a duplicate (code 4); a
// mandatory record (minNumber 1) absent is missing (code 5); a line whose
// record-type code is blank has an empty record value (code 6). The records
// that occur once are assembled through TZpRecord::assembleRecord, each in
// the width its fields span. Lines of unknown record types are kept in the
// index and counted, not checked.
class QuestionnaireReader {
 public:
  QuestionnaireReader();
  ~QuestionnaireReader();
  QuestionnaireReader(const QuestionnaireReader&) = delete;
  QuestionnaireReader& operator=(const QuestionnaireReader&) = delete;

  // Compiles the provider's layout and its record types for checking; false
  // with errorText(). `characterColumns`: see FixedLayout.
  bool prepare(const TZpDataProvider& provider, bool characterColumns = false);
  // prepare, then opens the data file; false with errorText().
  bool open(const TZpDataProvider& provider, const std::filesystem::path& dataFile, bool characterColumns = false);
  bool rewind();
  void close() { reader_.close(); }
  // The next questionnaire: its lines in `index` in file order, and the check
  // result in index.errorCode (0 when whole) and index.errorMessage. False
  // when no line remains or on a failure (then failed()).
  bool next(TQuestIndex& index);
  // Checks a questionnaire whose lines were gathered elsewhere (after
  // prepare; the index's record-type column is set here), as next does.
  void check(TQuestIndex& index);

  // The records that occur once, assembled; empty when the check failed.
  const Text& assembled() const { return assembled_; }
  // Lines of the last questionnaire whose record type the layout does not know.
  int unknownLines() const { return unknownLines_; }
  // Line number (from 1) of the first line of the last questionnaire.
  long long firstLine() const { return reader_.questionnaireLine(); }
  const FixedLayout& layout() const { return layout_; }
  bool failed() const { return !error_.empty() || reader_.failed(); }
  const Text& errorText() const { return error_.empty() ? reader_.errorText() : error_; }

 private:
  FixedLayout layout_;
  FixedColumnReader reader_;
  // Record types that occur once, as items of one record that assembles them.
  std::unique_ptr<TZpRecord> singular_;
  // Record types that may repeat, each with its minNumber.
  std::vector<std::unique_ptr<TZpRecord>> types_;
  std::vector<const TZpRecord*> repeating_;
  Text assembled_;
  int unknownLines_ = 0;
  Text error_;
};

}  // namespace zpdb
