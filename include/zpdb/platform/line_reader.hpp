#pragma once
// Reads a text file line by line in blocks, whatever its encoding: UTF-8
// with or without byte-order mark, UTF-16 LE/BE with byte-order mark; a line
// that is not valid UTF-8 is read as Windows-1252. CR LF, LF and CR end a
// line; a final line break does not make an empty last line.
#include <cstddef>
#include <filesystem>
#include <string>

#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TUnicodeLineReader {
 public:
  enum class Encoding { Utf8, Utf16LE, Utf16BE };
  // Longest line accepted, in bytes (a guard against a wrong, huge file).
  static constexpr std::size_t kMaxLineBytes = 16u * 1024 * 1024;

  explicit TUnicodeLineReader(std::size_t maxLineBytes = kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

  // Opens the file and detects its encoding; false with errorText().
  bool open(const std::filesystem::path& path);
  // The next line without its line end; false at the end of the file or on a
  // failure (then failed() is true and errorText() says why).
  bool readLine(Text& line);
  void close();

  bool isOpen() const { return file_.isOpen(); }
  bool failed() const { return !error_.empty(); }
  const Text& errorText() const { return error_; }
  Encoding encoding() const { return encoding_; }
  // Lines read so far.
  long long lineNumber() const { return lineNumber_; }

 private:
  // Appends the next block; false at the end of the file or on a failure.
  bool fill();
  unsigned unitAt(std::size_t offset) const;
  // The bytes [begin, end) as text into `line`.
  void decode(std::size_t begin, std::size_t end, Text& line) const;
  // Offset of the first CR or LF unit from `from`; when none, the first
  // offset (on a unit boundary) without a whole unit left.
  std::size_t findLineEnd(std::size_t from) const;
  bool fail(Text reason);
  bool failLineTooLong();

  std::size_t maxLineBytes_;
  File file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  Encoding encoding_ = Encoding::Utf8;
  std::size_t unit_ = 1;
  long long lineNumber_ = 0;
  Text error_;
};

}  // namespace zpdb
