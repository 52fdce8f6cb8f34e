#pragma once
// Numbers as text. The decimal separator is ".". The tests never raise;
// ToDouble raises ZpErrorManager ("Number", 101) on a text that is not a
// number; the pattern formatters raise ("Number", 102) on a bad pattern.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "zpdb/platform/text.hpp"

namespace zpdb {

// Surrounding blanks (codes 32 and below) are allowed by every test.
// Optional sign and digits; the value fits a signed 64-bit integer.
bool IsInteger(TextView text);
// Plain decimal: optional sign, digits with an optional "." part (".5", "5." too).
bool IsNumeric(TextView text);
// A decimal number with an optional exponent ("1.5E-3"): what ToDouble accepts.
bool IsNumeric2(TextView text);
// Same grammar as IsNumeric2; true exactly when ToDouble would not raise.
bool IsNumeric3(TextView text);

// The number of a decimal text (IsNumeric2 grammar, finite result). Raises
// ZpErrorManager ("Number", 101, text) otherwise.
double ToDouble(TextView text);
// Non-raising form; false when the text is not a number.
bool TryToDouble(TextView text, double& value);
bool TryToDouble(std::string_view text, double& value);
// The integer of an IsInteger text; false otherwise.
bool TryToInteger(TextView text, long long& value);

// The number text form: general form with at most 15 significant digits,
// trailing zeros and an unneeded point dropped; fixed notation while the
// integer part has at most 15 digits and the magnitude is at least 0.00001,
// else scientific ("1.79769313486232E308", "2.2250738585072E-308").
Text ToString(double value);
std::string ToAnsiString(double value);
// Integers in decimal.
template <std::integral I>
Text ToString(I value) {
  return fromUtf8(std::to_string(value));
}
// A number formatted by a printf-like pattern with exactly one conversion
// (%d %i %f %F %e %E %g %G with flags "-+ #0", width and precision up to
// kMaxFormatWidth) and literal text ("%%" for "%"). Any other pattern raises
// ZpErrorManager ("Number", 102, pattern): the pattern may come from a file.
Text ToString(TextView format, double value);
std::string ToAnsiString(std::string_view format, double value);

inline constexpr int kMaxFormatWidth = 128;

}  // namespace zpdb
