#pragma once
// Delimited text read record by record, without an allocation per record once
// the buffers are warm.
//
// Our own reader: the loaders need a pull interface (one record per call)
// over the library's file seam, with quoted cells unescaped in place; the
// callback-driven C parsers packaged for Debian fit neither.
//
// Syntax: cells split at the delimiter; a cell that starts with a double quote
// runs to the matching quote, may hold delimiters and line breaks, and writes
// a quote as two quotes; bytes after a closing quote belong to the cell. A
// quote anywhere else is a character of the cell (an inch mark: 3"). Records
// end at LF, CR LF or CR outside quotes (zpdb/platform/line_ends.hpp); empty
// lines are skipped; a UTF-8 byte-order mark before the first record is
// skipped.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/loaders/record_reader.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// Where a byte of a record stands, for the one quoting rule that both the
// record-end scan and the cell split follow.
enum class CsvState : unsigned char {
  CellStart,  // first byte of a cell
  Plain,      // in a cell that did not start with a quote, or after its closing quote
  Quoted,     // inside quotes
  QuoteSeen,  // a quote inside quotes: closing, or the first of two
};

// The state after byte `c`. Line breaks are data only inside quotes; the
// caller ends the record at one met in any other state.
constexpr CsvState csvNext(CsvState state, char c, char delimiter) noexcept {
  switch (state) {
    case CsvState::CellStart:
      return c == '"' ? CsvState::Quoted : c == delimiter ? CsvState::CellStart : CsvState::Plain;
    case CsvState::Quoted:
      return c == '"' ? CsvState::QuoteSeen : CsvState::Quoted;
    case CsvState::QuoteSeen:
      return c == '"' ? CsvState::Quoted : c == delimiter ? CsvState::CellStart : CsvState::Plain;
    case CsvState::Plain:
      break;
  }
  return c == delimiter ? CsvState::CellStart : CsvState::Plain;
}

class CsvReader {
 public:
  // Longest record accepted: longer is a wrong file or an unclosed quote.
  static constexpr std::size_t kMaxRecordBytes = 16u << 20;
  // Most cells a record may have.
  static constexpr std::size_t kMaxCells = 100000;

  bool open(const std::filesystem::path& path);
  bool rewind();
  void close() { blocks_.close(); }
  bool isOpen() const { return blocks_.isOpen(); }
  void setDelimiter(char delimiter) { delimiter_ = delimiter; }
  char delimiter() const { return delimiter_; }

  // The cells of the next record (views valid until the next call); false at
  // the end of the file or on a failure (failed()).
  bool next(std::vector<std::string_view>& cells);

  // The first bytes of the file (after a byte-order mark), read by open.
  std::string_view head() const {
    return std::string_view(blocks_.data() + blocks_.begin(), blocks_.end() - blocks_.begin());
  }
  // The line on which the current record starts (from 1).
  long long lineNumber() const { return recordLine_; }
  std::int64_t position() const { return blocks_.position(); }
  std::int64_t fileSize() const { return blocks_.fileSize(); }
  bool failed() const { return blocks_.failed(); }
  const Text& errorText() const { return blocks_.errorText(); }

  // The delimiter of a file from its first record: comma, semicolon or tab,
  // whichever occurs most outside quoted cells (comma on a tie or when none
  // occurs).
  static char detectDelimiter(std::string_view head);

 private:
  // Splits [from, to) into cells, unescaping quoted cells in place.
  void split(std::size_t from, std::size_t to, std::vector<std::string_view>& cells);

  FileBlocks blocks_;
  char delimiter_ = ',';
  long long line_ = 1;
  long long recordLine_ = 0;
};

}  // namespace zpdb
