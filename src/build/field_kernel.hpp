#pragma once
// What the build's field kernels (PackedField, TextField) share. A kernel
// classifies one field's text and writes the element in one step, with the
// same bytes and counts as loading the value and flushing it; a text it does
// not take is declined and goes that general way.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "zpdb/platform/text.hpp"

namespace zpdb::build {

enum class FieldOutcome { Written, Failed, Declined };

// Bytes before the first byte above 0x7F.
inline std::size_t leadingAsciiBytes(std::string_view s) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + sizeof word <= s.size(); i += sizeof word) {  // eight bytes at a time
    std::memcpy(&word, s.data() + i, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Equality of short texts without a library call per value.
inline bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The text as ASCII bytes; empty when it has other characters (no ASCII
// field spells it then).
std::string asciiOf(const Text& text);

// A field's number, as the loaders read one (TryToDouble): an optional sign,
// then digits, decimals or an exponent; plain digits without a library call.
// False when the whole text is not one.
bool parseFieldNumber(std::string_view s, double& x);

// Valid UTF-8 as Windows-1252 where that is a plain copy: ASCII and the
// letters U+00A0..U+00FF (the same code in both). Writes to `out` (room for
// s.size() bytes) and gives the bytes written; std::string_view::npos at any
// other character.
std::size_t latinUtf8ToAnsi(std::string_view s, char* out);

}  // namespace zpdb::build
