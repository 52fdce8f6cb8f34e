/*
 * Converts text between byte encodings and the program's UTF-16 `Text`: UTF-8, Windows-1252
 * ("ANSI") and UTF-16 in either byte order. `utf8SequenceLength` is the single UTF-8 validator,
 * used both by `fromUtf8` to decode and by `isValidUtf8` to check a whole buffer. Each byte that
 * is not part of a valid UTF-8 sequence is read through `ansiToUnit`, so mixed or legacy input
 * decodes without failing. `decodeTextFile` picks the decoder for a file's bytes: a UTF-16 byte
 * order mark first, then a UTF-8 mark, then whole-buffer UTF-8 validity.
 */
#include "zpdb/platform/text.hpp"

#include <array>
#include <cstdint>

namespace zpdb {
namespace {

// Windows-1252 code points for bytes 0x80..0x9F; 0 marks an undefined byte,
// which is read as the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their value as the code unit, so only the 32 bytes of the
// table's range need a lookup.
char16_t ansiToUnit(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) {
    const char16_t c = kCp1252High[b - 0x80];
    return c != 0 ? c : static_cast<char16_t>(b);
  }
  return static_cast<char16_t>(b);
}

// Code points from 0x10000 become a surrogate pair. For example, 0x1F600 minus 0x10000 is 0xF600;
// 0xF600 >> 10 is 0x3D, giving 0xD83D, and 0xF600 & 0x3FF is 0x200, giving 0xDE00. Callers pass at
// most 0x10FFFF, which `utf8SequenceLength` enforces.
void appendCodePoint(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte fixes the sequence length and the smallest code point that length may carry.
  // Continuation bytes (10xxxxxx) and leads from 0xF8 up fall to the final branch and are invalid.
  std::size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; cp = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; cp = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; cp = b0 & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid, not read past the end.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // This rejects overlong forms (C0 80 gives 0, which is below 0x80), values above 0x10FFFF and
  // surrogate code points. On failure `cp` is left holding partial bits, so callers must look at
  // the returned length only.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

Text fromUtf8(std::string_view utf8) {
  Text out;
  // Each input byte yields at most one unit, except a 4-byte sequence, which yields two, so the
  // byte count is enough room.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8SequenceLength(utf8, i, cp);
    // An invalid byte is decoded alone as Windows-1252, and decoding resumes at the next byte.
    if (len == 0) {
      out.push_back(ansiToUnit(static_cast<unsigned char>(utf8[i])));
      ++i;
    } else {
      appendCodePoint(out, cp);
      i += len;
    }
  }
  return out;
}

std::string toUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

Text fromAnsi(std::string_view ansi) {
  Text out;
  out.reserve(ansi.size());
  for (const char c : ansi) out.push_back(ansiToUnit(static_cast<unsigned char>(c)));
  return out;
}

std::string toAnsi(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    // These units equal their byte. All other units are searched for in the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char mapped = '?';
    for (std::size_t k = 0; k < kCp1252High.size(); ++k) {
      // An undefined table slot stands for the C1 control of its own byte, matching `ansiToUnit`.
      // A unit from 0x80 to 0x9F whose slot is defined matches nothing and becomes '?'.
      const char16_t known = kCp1252High[k] != 0 ? kCp1252High[k] : static_cast<char16_t>(0x80 + k);
      if (known == c) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

// Empty input counts as valid.
bool isValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8SequenceLength(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Text fromUtf16(std::string_view bytes, bool littleEndian) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  Text out;
  out.reserve(bytes.size() / 2);
  // A trailing odd byte is dropped. Surrogate pairs are copied as they are, without checking.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t lo = at(i + (littleEndian ? 0 : 1));
    const char16_t hi = at(i + (littleEndian ? 1 : 0));
    out.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return out;
}

Text decodeTextFile(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // FF FE marks little-endian UTF-16 and FE FF big-endian; the two mark bytes are not decoded.
  if (bytes.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF)))
    return fromUtf16(bytes.substr(2), at(0) == 0xFF);
  if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) bytes.remove_prefix(3);
  // Validity is judged for the whole buffer: one invalid byte sends all of it through
  // Windows-1252.
  return isValidUtf8(bytes) ? fromUtf8(bytes) : fromAnsi(bytes);
}

}  // namespace zpdb
