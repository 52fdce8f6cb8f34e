/*
 * Converts between text and numbers. It parses decimal text strictly into a double or long long,
 * writes a double as text with 15 significant digits, and formats with printf-style patterns
 * limited to one numeric conversion. Text input is trimmed and narrowed to ASCII by
 * narrowNumberText, then checked against a decimal grammar by matchesDecimal before fast_float or
 * std::from_chars converts it. numberText chooses fixed or scientific notation from the decimal
 * exponent, and formatByPattern checks a pattern through preparePattern before handing it to
 * snprintf. The Is and Try functions report failure as false; the others throw ZpErrorManager with
 * code 101 for a bad value and 102 for a bad pattern.
 */
#include "zpdb/platform/numbers.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "zpdb/platform/error.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Longest number text accepted (digits beyond this are not a code anyone keeps).
constexpr std::size_t kMaxNumberChars = 400;
// Significant digits of the number text form.
constexpr int kSignificantDigits = 15;
// Fixed notation is used for decimal exponents in [kMinFixedExponent, kSignificantDigits).
constexpr int kMinFixedExponent = -5;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The ASCII bytes of the trimmed text; false when it holds other characters.
bool narrowNumberText(TextView text, std::string& out) {
  // Any unit of 0x80 or above, such as a full-width digit, means the text is not a number.
  const TextView t = TrimView(text);
  if (t.empty() || t.size() > kMaxNumberChars) return false;
  out.resize(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] >= 0x80) return false;
    out[i] = static_cast<char>(t[i]);
  }
  return true;
}

// Every control byte and the space (all values of 32 and below) count as blank.
std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}

// Grammar check: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits].
bool matchesDecimal(std::string_view s, bool allowExponent) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) { ++i; ++digits; }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) { ++i; ++digits; }
  }
  // digits counts both sides of the point, so "5.", ".5" and "5" pass, but "." or "+" alone does
  // not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // IsNumeric passes false, so "1e5" is not numeric there, although TryToDouble accepts it.
    if (!allowExponent) return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) { ++i; ++expDigits; }
    if (expDigits == 0) return false;
  }
  // Any character left over, such as in "12abc" or an inner space, fails the match.
  return i == s.size();
}

// The 15-digit text of the largest double ("1.79769313486232E308") is a little
// above it; such a text reads back as the largest double instead of failing.
bool withinLargestText(std::string_view s, double& parsed) {
  constexpr long double kLargestText = 1.79769313486232e308L;
  long double wide = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), wide);
  if (r.ec != std::errc() || wide > kLargestText) return false;
  parsed = std::numeric_limits<double>::max();
  return true;
}

bool parseDouble(std::string_view s, double& value) {
  s = trimAscii(s);
  // The grammar check means that texts such as "inf" or "nan" never reach the converter.
  if (s.empty() || s.size() > kMaxNumberChars || !matchesDecimal(s, true)) return false;
  bool negative = false;
  // A leading sign is removed here and applied afterwards, so a '+' never reaches fast_float.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double parsed = 0;
  const auto result = fast_float::from_chars(s.data(), s.data() + s.size(), parsed);
  if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return false;
  // A result that is not finite is accepted only through withinLargestText, which maps texts up to
  // 1.79769313486232E308 to the largest double.
  if (!std::isfinite(parsed) && !withinLargestText(s, parsed)) return false;
  value = negative ? -parsed : parsed;
  return true;
}

std::string numberText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Both +0 and -0 give "0".
  if (value == 0) return "0";
  // d.dddddddddddddde±x: the value rounded to 15 significant digits.
  std::array<char, 48> buf{};
  // %.14e gives one leading digit and 14 decimals, 15 significant in all: 1234.5 becomes
  // "1.23450000000000e+03".
  std::snprintf(buf.data(), buf.size(), "%.*e", kSignificantDigits - 1, value);
  std::string_view s(buf.data());
  std::string out;
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  std::string digits;
  std::size_t i = 0;
  // Collects the mantissa digits without the point; the exponent is the text after 'e'.
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (isDigit(s[i])) digits.push_back(s[i]);
  const int exponent = std::atoi(std::string(s.substr(i + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Trailing zeros were dropped above ("123450000000000" becomes "12345"). Exponents from -5 to 14
  // use fixed notation: 1234.5 has exponent 3, so four integer digits, and prints as "1234.5".
  if (exponent >= kMinFixedExponent && exponent < kSignificantDigits) {
    if (exponent >= 0) {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        // Fewer digits than integer places are padded: digits "12" with exponent 3 give "1200".
        out.append(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits);
        out.push_back('.');
        out += digits.substr(intDigits);
      }
    } else {
      out += "0.";
      // Exponent -3 with digits "25" gives "0." plus two zeros plus "25", that is "0.0025".
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  // Otherwise scientific form is used, with an upper-case E and a plain exponent: 1.5e20 gives
  // "1.5E20" and 2.5e-7 gives "2.5E-7".
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  out.push_back('E');
  out += std::to_string(exponent);
  return out;
}

// Checks a printf-like pattern and rewrites it for one double or long long
// argument. Returns false for anything that is not exactly one safe conversion.
bool preparePattern(std::string_view pattern, std::string& out, bool& integer) {
  out.clear();
  integer = false;
  int conversions = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // "%%" is copied as is, so it stays a literal percent sign for snprintf.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += "%%";
      ++i;
      continue;
    }
    ++i;
    std::string spec = "%";
    // Only the flags '-', '+', space, '#' and '0' are copied into the spec.
    while (i < pattern.size() && std::string_view("-+ #0").find(pattern[i]) != std::string_view::npos)
      spec.push_back(pattern[i++]);
    // At most three digits and no more than kMaxFormatWidth, for both the width and the precision.
    auto readNumber = [&](int& n) {
      n = 0;
      std::size_t count = 0;
      while (i < pattern.size() && isDigit(pattern[i])) {
        n = n * 10 + (pattern[i] - '0');
        spec.push_back(pattern[i++]);
        if (++count > 3) return false;
      }
      return n <= kMaxFormatWidth;
    };
    int width = 0;
    if (!readNumber(width)) return false;
    if (i < pattern.size() && pattern[i] == '.') {
      spec.push_back(pattern[i++]);
      int precision = 0;
      if (!readNumber(precision)) return false;
    }
    while (i < pattern.size() && (pattern[i] == 'l' || pattern[i] == 'L')) ++i;  // sizes ignored
    if (i >= pattern.size()) return false;
    const char conv = pattern[i];
    // Length modifiers in the input were skipped, so the spec adds its own: "%5d" becomes "%5lld",
    // matching the long long argument.
    if (conv == 'd' || conv == 'i') {
      integer = true;
      spec += "lld";
    } else if (std::string_view("fFeEgG").find(conv) != std::string_view::npos) {
      spec.push_back(conv);
    } else {
      // Any other conversion, such as %s, %x or %n, is refused, because only a double or a long
      // long is ever passed.
      return false;
    }
    // A pattern with no conversion is accepted and prints as plain text; a second conversion is
    // refused.
    if (++conversions > 1) return false;
    out += spec;
  }
  return true;
}

std::string formatByPattern(std::string_view pattern, double value, TextView patternForError) {
  std::string prepared;
  bool integer = false;
  if (!preparePattern(pattern, prepared, integer))
    throw ZpErrorManager("Number", 102, Text(patternForError));
  // An integer conversion of a value no integer holds is refused, never undefined.
  constexpr double kLimit = 9.2233720368547748e18;
  if (integer && (!std::isfinite(value) || value >= kLimit || value <= -kLimit))
    throw ZpErrorManager("Number", 101, fromUtf8(numberText(value)));
  // Truncates toward zero: under %d, 2.9 prints as 2 and -2.9 as -2.
  const auto asInteger = static_cast<long long>(integer ? std::trunc(value) : 0);
  auto print = [&](char* buf, std::size_t size) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return integer ? std::snprintf(buf, size, prepared.c_str(), asInteger)
                   : std::snprintf(buf, size, prepared.c_str(), value);
#pragma GCC diagnostic pop
  };
  // The first call only measures the length. The buffer gets one extra byte for snprintf's
  // terminator, which the resize below removes.
  const int needed = print(nullptr, 0);
  if (needed < 0) throw ZpErrorManager("Number", 102, Text(patternForError));
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  print(out.data(), out.size());
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace

bool IsInteger(TextView text) {
  long long value = 0;
  // Only plain decimal integers that fit in a long long pass: "12" and "+12" do, but "1.0", "++1"
  // and "99999999999999999999" do not.
  return TryToInteger(text, value);
}

bool IsNumeric(TextView text) {
  std::string s;
  // Checks the grammar only, without an exponent and without a range check, so a very long string
  // of digits still counts as numeric.
  return narrowNumberText(text, s) && matchesDecimal(s, false);
}

bool IsNumeric2(TextView text) {
  double value = 0;
  return TryToDouble(text, value);
}

// Gives the same result as IsNumeric2.
bool IsNumeric3(TextView text) { return IsNumeric2(text); }

bool TryToDouble(TextView text, double& value) {
  std::string s;
  return narrowNumberText(text, s) && parseDouble(s, value);
}

// Narrow text goes straight to parseDouble, which trims and checks the length itself.
bool TryToDouble(std::string_view text, double& value) { return parseDouble(text, value); }

bool TryToInteger(TextView text, long long& value) {
  std::string s;
  if (!narrowNumberText(text, s)) return false;
  std::string_view digits(s);
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    // from_chars accepts '-' but not '+', so a single '+' is removed here, and "+-5" or a bare "+"
    // is rejected.
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  }
  long long parsed = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return false;
  value = parsed;
  return true;
}

double ToDouble(TextView text) {
  double value = 0;
  // The original text is passed so that the error can show it.
  if (!TryToDouble(text, value)) throw ZpErrorManager("Number", 101, Text(text));
  return value;
}

Text ToString(double value) { return fromUtf8(numberText(value)); }

std::string ToAnsiString(double value) { return numberText(value); }

Text ToString(TextView format, double value) {
  // The format is converted to UTF-8 for snprintf but kept as given for the error message.
  return fromUtf8(formatByPattern(toUtf8(format), value, format));
}

std::string ToAnsiString(std::string_view format, double value) {
  return formatByPattern(format, value, fromAnsi(format));
}

}  // namespace zpdb
