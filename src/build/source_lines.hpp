#pragma once
// Lines of a fixed-column text source as the build reads them: a line's bytes
// and what its columns count, the cut of a field's columns, the normalised
// code of a key field, and the block reader that hands lines out without
// copying them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_kernel.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/line_ends.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::build {

inline constexpr std::size_t kReadChunk = 1 << 20;  // bytes per sequential read


// One source line: its bytes (without the line end), its number and where it starts.
struct Line {
  std::string_view bytes;
  long long record = 0;
  std::uint64_t offset = 0;
  bool utf8 = false;  // holds multi-byte UTF-8 characters: columns count characters
  // Bytes before the first byte above 0x7F: columns within them are bytes
  // whatever the line's encoding.
  std::size_t asciiBytes = 0;
  std::size_t chars = 0;  // of a UTF-8 line: its characters
};

// The characters of a UTF-8 line, counted once for its columns.
inline void countChars(Line& line) {
  if (line.utf8) line.chars = line.asciiBytes + utf8Characters(line.bytes.substr(line.asciiBytes));
}

// Sets the line's bytes and what its columns count.
inline void setBytes(Line& line, std::string_view bytes) {
  line.bytes = bytes;
  line.asciiBytes = leadingAsciiBytes(bytes);
  line.utf8 = line.asciiBytes < bytes.size() && isValidUtf8(bytes.substr(line.asciiBytes));  // the ASCII start is valid
  countChars(line);
}

// Columns counted as characters, past the line's leading ASCII bytes (one
// character each, so the count starts after them).
inline std::string_view utf8Columns(std::string_view s, std::size_t asciiBytes, std::size_t from, std::size_t count) {
  auto advance = [&s](std::size_t pos, std::size_t chars) {
    while (chars > 0 && pos < s.size()) {
      ++pos;
      while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
      --chars;
    }
    return pos;
  };
  const std::size_t b = from <= asciiBytes ? from : advance(asciiBytes, from - asciiBytes);
  return s.substr(b, advance(b, count) - b);
}

// The bytes of columns [start, start + size) (from 1) of a line; shorter at
// the end. Called for every value: the common case stays inline.
inline std::string_view columns(const Line& line, int start, int size) {
  if (start < 1 || size < 1) return {};
  const auto from = static_cast<std::size_t>(start - 1);
  const auto count = static_cast<std::size_t>(size);
  const std::string_view s = line.bytes;
  if (line.utf8 && from + count > line.asciiBytes) {
    // Commonly the last field: from within the ASCII start to the line's end.
    if (from <= line.asciiBytes && from + count >= line.chars) return s.substr(from);
    return utf8Columns(s, line.asciiBytes, from, count);
  }
  if (from >= s.size()) return {};
  return s.substr(from, std::min(count, s.size() - from));
}

// Appends a code to `key` as the code hook keeps it: leading blanks become 0;
// false (and nothing appended) for an inner or trailing blank or a character
// other than A-Z, a-z, 0-9 and _.
inline bool appendCode(std::string_view raw, int width, std::string& key) {
  const std::size_t at = key.size();
  key.append(raw);
  if (raw.size() < static_cast<std::size_t>(width)) key.append(static_cast<std::size_t>(width) - raw.size(), ' ');
  bool leading = true;
  bool ok = true;
  for (std::size_t i = at; ok && i < key.size(); ++i) {
    char& c = key[i];
    if (c == ' ') {
      ok = leading;
      c = '0';
      continue;
    }
    leading = false;
    ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
  if (ok && !leading) return true;
  key.resize(at);  // all blanks is no code either
  return false;
}

// A UTF-8 byte-order mark at the very start of the file is not data.
inline void stripByteOrderMark(std::string_view& bytes, std::uint64_t offset) {
  if (offset == 0 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
}

// A block of the source as read. Lines point into it, and whatever keeps
// lines past the next read (a questionnaire, a batch for the second thread)
// keeps their blocks: no line is copied.
using Block = std::shared_ptr<const char[]>;

// Sequential reader of a text file's lines in large blocks.
class LineFile {
 public:
  bool open(const Text& path, Text& error) {
    file_ = File::open(toFsPath(path), OpenMode::Read);
    if (!file_) {
      error = file_.errorText();
      return false;
    }
    size_ = file_.size();
    return true;
  }
  std::int64_t size() const { return size_; }
  std::uint64_t position() const { return consumed_; }
  // The block that holds the last line given by next().
  const Block& block() const { return block_; }
  // The next line; false at the end of the file (or on a read error, with
  // `error`). LF, CR LF and CR end a line; a final line end makes no empty line.
  bool next(Line& line, Text& error) {
    for (;;) {
      if (pos_ >= end_ && eof_) return false;
      const char* data = block_.get();
      const std::size_t at = findLineBreak(data, pos_, end_);
      if (at < end_ && (eof_ || !lineBreakUndecided(data, at, end_)))
        return take(line, at, lineBreakBytes(data, at, end_));
      if (at >= end_ && eof_) return take(line, end_, 0);
      if (!fill(error)) return false;
    }
  }
  // `size` bytes from `offset`, in a block of their own.
  bool readAt(std::uint64_t offset, std::size_t size, Block& out, Text& error) {
    auto block = std::make_shared_for_overwrite<char[]>(size);
    if (file_.readAt(offset, block.get(), size) != size) {
      error = file_.error() ? file_.errorText() : shrankError(offset);
      return false;
    }
    out = std::move(block);
    return true;
  }

 private:
  // The line from pos_ to `stop`, followed by a line end of `endBytes` bytes.
  bool take(Line& line, std::size_t stop, std::size_t endBytes) {
    std::string_view bytes(block_.get() + pos_, stop - pos_);
    line.offset = consumed_;
    consumed_ += stop - pos_ + endBytes;
    pos_ = stop + endBytes;
    stripByteOrderMark(bytes, line.offset);
    setBytes(line, bytes);
    line.record = ++records_;
    return true;
  }

  // A new block: the unfinished line of the last one, then the next bytes of
  // the file. A line longer than a block doubles the next one, so a long
  // line is copied a bounded number of times over.
  bool fill(Text& error) {
    const std::size_t left = end_ > pos_ ? end_ - pos_ : 0;
    const std::size_t room = std::max(kReadChunk, left);
    auto block = std::make_shared_for_overwrite<char[]>(left + room);
    if (left > 0) std::memcpy(block.get(), block_.get() + pos_, left);
    const std::size_t got = file_.read(block.get() + left, room);
    block_ = std::move(block);
    pos_ = 0;
    end_ = left + got;
    read_ += got;
    if (got == 0) {
      if (file_.error()) {
        error = file_.errorText();
        return false;
      }
      if (read_ < static_cast<std::uint64_t>(size_)) {  // cut short since it was opened: the lines after are lost
        error = shrankError(read_);
        return false;
      }
      eof_ = true;
    }
    return true;
  }
  // The file holds fewer bytes than when it was opened (`at`: where they ran out).
  Text shrankError(std::uint64_t at) const {
    return MLDBGetMessage("Build.source.shrank",
                          u"the file became shorter while it was being read (it ends near byte [%1] of [%2])",
                          fromUtf8(std::to_string(at)), fromUtf8(std::to_string(size_)));
  }

  File file_;
  std::int64_t size_ = 0;
  std::uint64_t read_ = 0;  // bytes read so far
  Block block_;
  std::size_t pos_ = 0;  // the next line's first byte in the block
  std::size_t end_ = 0;  // bytes in the block
  std::uint64_t consumed_ = 0;
  long long records_ = 0;
  bool eof_ = false;
};

// Lines and the blocks that hold their bytes.
struct HeldLines {
  std::vector<Line> lines;
  std::vector<Block> blocks;
  void hold(const Block& block) {
    if (blocks.empty() || blocks.back() != block) blocks.push_back(block);
  }
  void add(const Line& line, const Block& block) {
    hold(block);
    lines.push_back(line);
  }
  void clear() {
    lines.clear();
    blocks.clear();
  }
};

// The lines of `bytes` read back from `offset` of the source, blank ones left
// out, numbered from `firstRecord`.
inline void splitLines(std::string_view bytes, std::uint64_t offset, long long firstRecord, std::vector<Line>& lines) {
  std::size_t pos = 0;
  long long record = firstRecord;
  while (pos < bytes.size()) {
    const std::size_t end = findLineBreak(bytes.data(), pos, bytes.size());
    std::string_view view(bytes.data() + pos, end - pos);
    const std::size_t endBytes = end < bytes.size() ? lineBreakBytes(bytes.data(), end, bytes.size()) : 1;
    stripByteOrderMark(view, offset + pos);
    if (!trimBlanks(view).empty()) {
      Line line;
      setBytes(line, view);
      line.record = record;
      line.offset = offset + pos;
      lines.push_back(line);
    }
    ++record;
    pos = end + endBytes;
  }
}

}  // namespace zpdb::build
