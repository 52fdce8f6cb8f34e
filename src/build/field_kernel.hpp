#pragma once
// What the build's field kernels (PackedField, RealField, TextField) share. A
// kernel classifies one field's text and writes the element in one step,
// with the same bytes and counts as loading the value and flushing it; a
// text it does not take is declined and goes that general way. Each kernel
// has make(variable, field), null unless the variable is one it writes and
// takesField holds, a constructor (use make), and a write (PackedField: add
// and flush) whose Failed leaves the reason in the variable's last error.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "zpdb/platform/text.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb {
class TZpSourceField;
class TZpVariable;
}  // namespace zpdb

namespace zpdb::build {

enum class FieldOutcome { Written, Failed, Declined };

inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;  // the top bit of each byte of a word

// Bytes before the first byte above 0x7F.
inline std::size_t leadingAsciiBytes(std::string_view s) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + sizeof word <= s.size(); i += sizeof word) {  // eight bytes at a time
    std::memcpy(&word, s.data() + i, sizeof word);
    const std::uint64_t high = word & kHighBits;
    if (high == 0) continue;
    // The first byte in memory is the lowest of a little-endian word.
    if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(high) / 8;
    break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// The characters of valid UTF-8: its bytes less its continuation bytes
// (10xxxxxx), counted eight at a time.
inline std::size_t utf8Characters(std::string_view s) {
  std::size_t continuations = 0;
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + sizeof word <= s.size(); i += sizeof word) {
    std::memcpy(&word, s.data() + i, sizeof word);
    // Top bit set, the next clear: one bit per such byte, summed into the top byte by the multiplication.
    const std::uint64_t marks = (word & ~(word << 1) & kHighBits) >> 7;
    continuations += static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
  }
  for (; i < s.size(); ++i) continuations += (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  return s.size() - continuations;
}

// The text without its leading and trailing blanks (and control characters).
inline std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// Equality of short texts without a library call per value.
inline bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Whether a kernel can take a field's texts: the variable reads the whole
// field (not a part of it), and the field's own missing and not-applicable
// texts are ASCII (or none).
bool takesField(const TZpVariable& variable, const TZpSourceField& field);

// The classes a field's own texts give: a blank field (missing, or not
// applicable where the field says so) and its not-applicable and missing texts.
class FieldClasses {
 public:
  // Whether a kernel can compare the field's texts: none, or ASCII ones (the
  // others are compared the general way).
  static bool comparable(const TZpSourceField& field);
  explicit FieldClasses(const TZpSourceField& field);

  // The class of a field text (without its leading and trailing blanks)
  // that is one of those; false for any other text.
  bool spelled(std::string_view trimmed, ValueState& state) const {
    if (trimmed.empty()) {
      state = blank_;
      return true;
    }
    if (!notApplicable_.empty() && sameText(trimmed, notApplicable_)) {
      state = ValueState::NotApplicable;
      return true;
    }
    if (!missing_.empty() && sameText(trimmed, missing_)) {
      state = ValueState::Missing;
      return true;
    }
    return false;
  }

 private:
  ValueState blank_;
  std::string notApplicable_;  // empty: none
  std::string missing_;
};

// A field's number, as the loaders read one (TryToDouble): an optional sign,
// then digits, decimals or an exponent; plain digits without a library call.
// False when the whole text is not one.
bool parseFieldNumber(std::string_view s, double& x);

// A REAL field's value: its number, divided by `scale` when the text has no
// decimal point (the variable's impliedDecimalScale: 012345 with two implied
// decimals is 123.45). False when the text is not a number.
bool parseRealField(std::string_view s, double scale, double& x);

// Valid UTF-8 as Windows-1252 where that is a plain copy: ASCII and the
// letters U+00A0..U+00FF (the same code in both). Writes to `out` (room for
// s.size() bytes) and gives the bytes written; std::string_view::npos at any
// other character.
std::size_t latinUtf8ToAnsi(std::string_view s, char* out);

}  // namespace zpdb::build
