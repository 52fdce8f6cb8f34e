// Helpers of the build's field kernels (see field_kernel.hpp).
#include "field_kernel.hpp"

#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::build {

namespace {

// The limit counts a leading minus sign too, so at most 15 digits take the direct path; 15 decimal
// digits stay below 2^53, so the sum converts to double exactly.
constexpr std::size_t kPlainDigitsMax = 15;  // longest digit string read without the float parser

// The text as ASCII bytes; empty when it has other characters.
std::string asciiOf(const Text& text) {
  std::string out;
  for (const char16_t c : text) {
    // Returning empty on any non-ASCII character is what comparable relies on: a non-empty text
    // that comes back empty had such a character.
    if (c >= 0x80) return {};
    out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

bool takesField(const TZpVariable& variable, const TZpSourceField& field) {
  return !variable.getPartialField() && FieldClasses::comparable(field);
}

bool FieldClasses::comparable(const TZpSourceField& field) {
  return (field.notApplicable.empty() || !asciiOf(field.notApplicable).empty()) &&
         (field.missing.empty() || !asciiOf(field.missing).empty());
}

FieldClasses::FieldClasses(const TZpSourceField& field)
    : blank_(field.blankIsNotApplicable ? ValueState::NotApplicable : ValueState::Missing),
      notApplicable_(asciiOf(field.notApplicable)),
      missing_(asciiOf(field.missing)) {}

bool parseFieldNumber(std::string_view s, double& x) {
  // Plain digits (most fields) are summed directly: exact up to 15 digits.
  const std::size_t sign = !s.empty() && s.front() == '-' ? 1 : 0;
  if (s.size() > sign && s.size() <= kPlainDigitsMax) {
    std::uint64_t n = 0;
    std::size_t i = sign;
    for (; i < s.size(); ++i) {
      // Subtracting '0' from an unsigned value wraps bytes below '0' to huge values, so one test
      // rejects both sides; '.' (0x2E) gives a value far above 9.
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(s[i]) - '0');
      if (digit > 9) break;
      n = n * 10 + digit;
    }
    // Only when every character was a digit; "1.5", "1e3" and a lone "-" (size equal to sign) go
    // to TryToDouble instead.
    if (i == s.size()) {
      x = sign != 0 ? -static_cast<double>(n) : static_cast<double>(n);
      return true;
    }
  }
  return TryToDouble(s, x);
}

bool parseRealField(std::string_view s, double scale, double& x) {
  if (!parseFieldNumber(s, x)) return false;
  // With scale 100, "12345" gives 123.45 and "123.45" stays as read; any text without '.' is
  // divided, an exponent form included.
  if (s.find('.') == std::string_view::npos) x /= scale;
  return true;
}

std::size_t latinUtf8ToAnsi(std::string_view s, char* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      out[n++] = static_cast<char>(lead);
      continue;
    }
    // Only lead bytes C2 and C3 encode U+0080..U+00FF; any other lead byte, or a lead byte at the
    // end of the text, refuses the whole text.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 >= s.size()) return std::string_view::npos;
    // For example C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    // U+0080..U+009F (C2 80..C2 9F) are refused because Windows-1252 puts other characters at
    // those codes.
    if (code < 0xA0) return std::string_view::npos;
    out[n++] = static_cast<char>(code);
    ++i;
  }
  // Every output byte uses at least one input byte, so n never exceeds s.size().
  return n;
}

}  // namespace zpdb::build
