#pragma once
// The one line-end rule of the readers of 8-bit and UTF-8 text (records,
// delimited cells, lines): a line ends at LF, at CR LF or at a CR alone, so a
// file written on any system reads the same. The Unicode line reader keeps
// the same rule for its UTF-16 units.
#include <cstddef>
#include <cstring>

namespace zpdb {

// Offset of the first CR or LF in data[from, end), or `end` when none. Both
// bytes are looked for with memchr in growing windows, so a file of either
// ending is scanned about once, never a whole block per line.
inline std::size_t findLineBreak(const char* data, std::size_t from, std::size_t end) noexcept {
  std::size_t window = 256;
  while (from < end) {
    const std::size_t stop = end - from > window ? from + window : end;
    const void* lf = std::memchr(data + from, '\n', stop - from);
    const std::size_t lfAt = lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : stop;
    if (const void* cr = std::memchr(data + from, '\r', lfAt - from))
      return static_cast<std::size_t>(static_cast<const char*>(cr) - data);
    if (lf != nullptr) return lfAt;
    from = stop;
    window *= 2;
  }
  return end;
}

// Whether the break at data[at] (a CR or LF) needs the next byte to be known:
// a CR that is the last byte held may be the first half of CR LF. A reader
// then reads on before it decides, unless the file ends there.
inline bool lineBreakUndecided(const char* data, std::size_t at, std::size_t end) noexcept {
  return data[at] == '\r' && at + 1 >= end;
}

// Bytes of the line break at data[at]: 2 for CR LF, else 1.
inline std::size_t lineBreakBytes(const char* data, std::size_t at, std::size_t end) noexcept {
  return data[at] == '\r' && at + 1 < end && data[at + 1] == '\n' ? 2 : 1;
}

}  // namespace zpdb
