/*
 * Pins the number rules: which texts count as an integer or a number, how doubles are written as
 * text, and how printf-style patterns are applied to a single value. Parsing allows surrounding
 * spaces and one sign, needs ASCII digits, and rejects texts whose value does not fit. Plain text
 * output keeps 15 significant digits and switches to exponent form outside a fixed range. A
 * pattern is rejected with ZpErrorManager unless it holds at most one numeric conversion of
 * bounded width and precision.
 */
#include "zpdb/platform/numbers.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>

#include "zpdb/platform/error.hpp"

using namespace zpdb;

namespace {

TEST(Numbers, TextTests) {
  struct Case {
    const char16_t* text;
    bool integer, numeric, numeric2;
  };
  // IsInteger takes only digits whose value fits in 64 bits. IsNumeric also allows a decimal point
  // on either side of the digits, but no exponent, and IsNumeric2 also takes an exponent. All
  // three reject a lone sign or point, a comma, inner spaces, hex, inf, nan, and values beyond the
  // double range such as 1.8E308, which is above DBL_MAX.
  const std::vector<Case> cases = {
      {u"42", true, true, true},
      {u"  -7 ", true, true, true},
      {u"+3", true, true, true},
      {u"1.5", false, true, true},
      {u".5", false, true, true},
      {u"5.", false, true, true},
      {u"-1.5E-3", false, false, true},
      {u"2e10", false, false, true},
      {u"9223372036854775807", true, true, true},
      {u"9223372036854775808", false, true, true},  // too large for an integer
      {u"", false, false, false},
      {u"   ", false, false, false},
      {u"-", false, false, false},
      {u".", false, false, false},
      {u"1e", false, false, false},
      {u"1,5", false, false, false},
      {u"1 2", false, false, false},
      {u"+-1", false, false, false},
      {u"0x10", false, false, false},
      {u"inf", false, false, false},
      {u"nan", false, false, false},
      {u"1e999", false, false, false},  // not a finite double
      {u"1.8E308", false, false, false},
      {u"\uFF11", false, false, false},  // full-width digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.text));
    EXPECT_EQ(IsInteger(c.text), c.integer);
    EXPECT_EQ(IsNumeric(c.text), c.numeric);
    EXPECT_EQ(IsNumeric2(c.text), c.numeric2);
    // IsNumeric3 must give the same answers as IsNumeric2.
    EXPECT_EQ(IsNumeric3(c.text), c.numeric2);
    double value = 0;
    EXPECT_EQ(TryToDouble(Text(c.text), value), c.numeric2);
    if (!c.numeric2) {
      EXPECT_THROW(ToDouble(c.text), ZpErrorManager);
    }
  }
  EXPECT_DOUBLE_EQ(ToDouble(u" -1.5E-3 "), -1.5e-3);
  EXPECT_EQ(ToDouble(u"0.1"), 0.1);  // correctly rounded
  try {
    ToDouble(u"abc");
    FAIL();
  } catch (const ZpErrorManager& e) {
    EXPECT_EQ(e.getSection(), "Number");
    EXPECT_EQ(e.getNumber(), 101);
    // The failure is section Number, number 101, and its text quotes the input.
    EXPECT_STREQ(e.what(), "'abc' is not a valid number");
  }
}

TEST(Numbers, NumberTextForm) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // Integers up to 999999999999999 are written as plain digits. From 1E15 the exponent form is
  // used, rounded to 15 significant digits, so 1234567890123456 becomes 1.23456789012346E15. Small
  // values stay plain down to 0.00001, while 0.0000099 becomes 9.9E-6, and negative zero prints as
  // 0.
  const std::vector<Case> cases = {
      {0, u"0"},
      {-0.0, u"0"},
      {1, u"1"},
      {-42, u"-42"},
      {9.5, u"9.5"},
      {0.1, u"0.1"},
      {1.0 / 3, u"0.333333333333333"},
      {2.0 / 3, u"0.666666666666667"},
      {123456789012345, u"123456789012345"},
      {999999999999999, u"999999999999999"},
      {1e15, u"1E15"},
      {1234567890123456, u"1.23456789012346E15"},
      {0.00001, u"0.00001"},
      {0.000012345, u"0.000012345"},
      {0.0000099, u"9.9E-6"},
      {4294967295.0, u"4294967295"},
      {DBL_MAX, u"1.79769313486232E308"},
      {DBL_MIN, u"2.2250738585072E-308"},
      {-DBL_MAX, u"-1.79769313486232E308"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(c.value), c.text) << c.value;
    EXPECT_EQ(ToAnsiString(c.value), toUtf8(c.text));
    // The text reads back as the number rounded to 15 significant digits.
    EXPECT_EQ(ToString(ToDouble(c.text)), c.text);
  }
  // Infinity is written as INF, and the long long overload prints every digit of its minimum.
  EXPECT_EQ(ToString(std::numeric_limits<double>::infinity()), u"INF");
  EXPECT_EQ(ToString(std::numeric_limits<long long>::min()), u"-9223372036854775808");
  EXPECT_EQ(ToString(7), u"7");
}

TEST(Numbers, PatternFormatting) {
  struct Case {
    const char16_t* pattern;
    double value;
    const char16_t* text;
  };
  // Ties round to even, so 2.5 gives 2 with %.0f and 1.25 gives 1.2 with %-6.1f. The %d and %ld
  // conversions truncate toward zero.
  const std::vector<Case> cases = {
      {u"%.2f", 3.14159, u"3.14"},
      {u"%.0f", 2.5, u"2"},
      {u"%8.0f", 1234, u"    1234"},
      {u"%-6.1f|", 1.25, u"1.2   |"},
      {u"%08.3f", -1.5, u"-001.500"},
      {u"%d", -7.9, u"-7"},
      {u"%5ld", 42, u"   42"},
      {u"%e", 12345.678, u"1.234568e+04"},
      {u"%G", 0.0001, u"0.0001"},
      {u"100%% = %.1f", 1, u"100% = 1.0"},
      {u"no conversion", 5, u"no conversion"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(c.pattern, c.value), c.text) << toUtf8(c.pattern);
    EXPECT_EQ(ToAnsiString(toUtf8(c.pattern), c.value), toUtf8(c.text));
  }
  // Patterns read from files cannot reach memory they do not own.
  for (const char16_t* bad : {u"%s", u"%n", u"%f %f", u"%*d", u"%.9999f", u"%1000f", u"%", u"%x",
                              u"%p", u"%c"}) {
    EXPECT_THROW(ToString(bad, 1.0), ZpErrorManager) << toUtf8(bad);
  }
  // %d rejects a value far outside the integer range.
  EXPECT_THROW(ToString(u"%d", 1e300), ZpErrorManager);
  // %.128f of 1.0 is "1." followed by 128 zeros, 130 characters in all, so a precision of 128 is
  // accepted where 9999 is not.
  EXPECT_EQ(ToString(u"%.128f", 1.0).size(), 130u);
}

}  // namespace
