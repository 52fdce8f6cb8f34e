/*
 * Reads a file line by line into UTF-16 text. open() detects a UTF-16 LE, UTF-16 BE or UTF-8
 * byte-order mark; a file without a mark is treated as 8-bit text. Bytes pass from the File into
 * buffer_ through fill(), which drops the consumed prefix before appending a block, so pos_ and
 * any scan offsets must be rebased after each fill. readLine scans whole code units of unit_ bytes
 * for LF, CR or CR LF and hands the bytes before the line end to decode. fail() stores a message
 * in error_, and reading stops once failed() is true, until open or close resets the state.
 */
#include "zpdb/platform/line_reader.hpp"

#include <string>

#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {
constexpr unsigned kLineFeed = 0x0A;
constexpr unsigned kCarriageReturn = 0x0D;
}  // namespace

bool TUnicodeLineReader::open(const std::filesystem::path& path) {
  // Resetting first means that reopening starts with an empty buffer, UTF-8 defaults and a line
  // count of zero.
  close();
  file_ = File::open(path, OpenMode::Read);
  if (!file_.isOpen()) return fail(file_.errorText());
  // Enough bytes for the longest byte-order mark.
  while (buffer_.size() < 3 && fill()) {
  }
  // fill returns false both at end of file and on error, and only the error aborts open, so a file
  // shorter than three bytes still opens.
  if (failed()) return false;
  // Positions past the buffer read as 0, so a one- or two-byte file cannot match a longer mark.
  const auto at = [&](std::size_t i) { return i < buffer_.size() ? static_cast<unsigned char>(buffer_[i]) : 0u; };
  // pos_ skips the mark so that it never appears in the first line.
  if (at(0) == 0xFF && at(1) == 0xFE) {
    encoding_ = Encoding::Utf16LE;
    unit_ = 2;
    pos_ = 2;
  } else if (at(0) == 0xFE && at(1) == 0xFF) {
    encoding_ = Encoding::Utf16BE;
    unit_ = 2;
    pos_ = 2;
  } else if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    // A UTF-8 mark only skips bytes; encoding_ and unit_ keep the UTF-8 values set by close().
    pos_ = 3;
  }
  return true;
}

void TUnicodeLineReader::close() {
  // Assigning a default File releases any handle that is open.
  file_ = File();
  buffer_.clear();
  pos_ = 0;
  eof_ = false;
  encoding_ = Encoding::Utf8;
  unit_ = 1;
  lineNumber_ = 0;
  error_.clear();
}

bool TUnicodeLineReader::fail(Text reason) {
  error_ = MLDBGetMessage("LineReader.Read.Failed", u"Cannot read [%1]: [%2]", fromFsPath(file_.path()),
                          reason.empty() ? Text(u"unknown error") : reason);
  return false;
}

bool TUnicodeLineReader::failLineTooLong() {
  return fail(MLDBGetMessage("LineReader.Read.LineTooLong", u"line [%1] is longer than [%2] bytes",
                             fromUtf8(std::to_string(lineNumber_ + 1)), fromUtf8(std::to_string(maxLineBytes_))));
}

bool TUnicodeLineReader::fill() {
  if (eof_ || failed() || !file_.isOpen()) return false;
  // Drop what was consumed before growing the buffer.
  buffer_.erase(0, pos_);
  pos_ = 0;
  const std::size_t before = buffer_.size();
  // The buffer grows by one block and then shrinks to the bytes actually read, so buffer_ never
  // ends in unfilled bytes.
  buffer_.resize(before + kFileBlockBytes);
  const std::size_t got = file_.read(buffer_.data() + before, kFileBlockBytes);
  buffer_.resize(before + got);
  // A zero-byte read is an error only if the File reports one; otherwise it means end of file, and
  // eof_ stops further reads.
  if (got > 0) return true;
  if (file_.error()) return fail(file_.errorText());
  eof_ = true;
  return false;
}

unsigned TUnicodeLineReader::unitAt(std::size_t offset) const {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(buffer_[i])); };
  switch (encoding_) {
    case Encoding::Utf16LE:
      // Low byte first: the bytes 0A 00 give unit 0x0A.
      return byte(offset) | (byte(offset + 1) << 8);
    case Encoding::Utf16BE:
      return (byte(offset) << 8) | byte(offset + 1);
    case Encoding::Utf8:
      break;
  }
  // In UTF-8 mode a unit is one byte. Callers keep offset + unit_ within buffer_, because byte()
  // does not check bounds.
  return byte(offset);
}

void TUnicodeLineReader::decode(std::size_t begin, std::size_t end, Text& line) const {
  const std::string_view bytes(buffer_.data() + begin, end - begin);
  if (encoding_ != Encoding::Utf8) {
    // UTF-16 lines are converted as a whole; only 8-bit lines take the ASCII fast path below.
    line = fromUtf16(bytes, encoding_ == Encoding::Utf16LE);
    return;
  }
  // ASCII (the usual line) is widened in place: the line keeps its capacity.
  line.resize(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // At the first non-ASCII byte the whole line is decoded again: as UTF-8 if it is valid UTF-8,
    // otherwise as ANSI.
    if (byte >= 0x80) {
      line = isValidUtf8(bytes) ? fromUtf8(bytes) : fromAnsi(bytes);
      return;
    }
    line[i] = static_cast<char16_t>(byte);
  }
}

std::size_t TUnicodeLineReader::findLineEnd(std::size_t from) const {
  // A plain byte scan works for 8-bit text. UTF-16 must compare whole units, because U+010A in LE
  // is the bytes 0A 01, and that 0A is not a line feed.
  if (unit_ == 1) {
    const char* data = buffer_.data();
    for (std::size_t i = from; i < buffer_.size(); ++i)
      if (data[i] == '\n' || data[i] == '\r') return i;
    return buffer_.size();
  }
  std::size_t i = from;
  for (; i + unit_ <= buffer_.size(); i += unit_) {
    const unsigned unit = unitAt(i);
    if (unit == kLineFeed || unit == kCarriageReturn) return i;
  }
  return i;  // stays on a unit boundary: a final odd byte is not skipped over
}

bool TUnicodeLineReader::readLine(Text& line) {
  if (!file_.isOpen() || failed()) return false;
  std::size_t scan = pos_;
  for (;;) {
    // Whole units only: a final odd byte of a UTF-16 file is ignored.
    for (; scan + unit_ <= buffer_.size(); scan += unit_) {
      // When no line end is found, findLineEnd returns the buffer end or the start of a final
      // partial unit, and the check below leaves the loop.
      scan = findLineEnd(scan);
      if (scan + unit_ > buffer_.size()) break;
      const unsigned unit = unitAt(scan);
      // A CR at the end of the buffer may be the first half of CR LF.
      if (unit == kCarriageReturn && scan + 2 * unit_ > buffer_.size() && !eof_) break;
      // The limit counts the bytes of the encoded line, not its characters.
      if (scan - pos_ > maxLineBytes_) return failLineTooLong();
      decode(pos_, scan, line);
      std::size_t next = scan + unit_;
      // CR LF is consumed as a single line end; a lone CR or LF also ends a line.
      if (unit == kCarriageReturn && next + unit_ <= buffer_.size() && unitAt(next) == kLineFeed) next += unit_;
      pos_ = next;
      ++lineNumber_;
      return true;
    }
    // Checking before reading more keeps a line with no end from growing buffer_ without limit.
    if (scan - pos_ > maxLineBytes_) return failLineTooLong();
    const std::size_t scanned = scan - pos_;
    const bool more = fill();
    scan = pos_ + scanned;  // fill() moves the unread bytes to the front
    if (more) continue;
    if (failed()) return false;
    if (scan + unit_ <= buffer_.size()) continue;  // a CR kept back is now known to be last
    // A trailing odd byte of a UTF-16 file is left out: with pos_ 10 and 15 bytes buffered, end is
    // 14.
    const std::size_t end = buffer_.size() - (buffer_.size() - pos_) % unit_;
    // No bytes are pending, so this is the end of the file with no last line.
    if (end <= pos_) return false;
    decode(pos_, end, line);
    // pos_ also moves past any odd byte, so the next call returns false.
    pos_ = buffer_.size();
    ++lineNumber_;
    return true;
  }
}

}  // namespace zpdb
