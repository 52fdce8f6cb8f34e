// TGenericField: raw values and their typed views, absent values, value labels.
#include <gtest/gtest.h>

#include "import_support.hpp"

namespace zpdb::testing {
namespace {

// One row of the value table: the field's type, decimal-point flag and implied decimals, the raw
// text stored, and what the string, float and integer views must then return.
struct ValueCase {
  const char* label;
  int type;
  bool hasDecimalPoint;
  const char16_t* decimals;
  const char16_t* raw;
  const char16_t* asString;
  double asFloat;
  long long asInteger;
};

class GenericValueTest : public ::testing::TestWithParam<ValueCase> {};

// Every case uses size 8, missing code "99" and not-applicable code "98". The table shows the two
// codes read differently: "99" still reads as the number 99, while " 98" reads as absent.
TEST_P(GenericValueTest, TypedViewsOfTheRawText) {
  const ValueCase& c = GetParam();
  TestLoader loader(u"T");
  TestField field(&loader);
  field.type = c.type;
  // The cutToSize case relies on this width: "ABCDEFGHIJ" keeps its first eight characters,
  // "ABCDEFGH".
  field.size = 8;
  field.hasDecimalPoint = c.hasDecimalPoint;
  field.decimals = c.decimals;
  field.missing = u"99";
  field.notApplicable = u"98";
  field.setAsString(c.raw);
  EXPECT_EQ(field.getAsString(), c.asString);
  EXPECT_DOUBLE_EQ(field.getAsFloat(), c.asFloat);
  EXPECT_EQ(field.getAsInteger(), c.asInteger);
}

constexpr double kAbsent = TGenericField::kAbsentValue;

// Worked cases: "1234" with decimals "2" and no decimal point reads 12.34 and truncates to integer
// 12. A string field keeps " 07" untrimmed, yet its numeric views give 7. "1A" is no number, so it
// gives absent and 0. An untyped field gives empty text and absent. The lambda names each instance
// after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericValueTest,
    ::testing::Values(ValueCase{"integer", gftInteger, true, u"", u"  42", u"42", 42, 42},
                      ValueCase{"negativeInteger", gftInteger, true, u"", u"-7", u"-7", -7, -7},
                      ValueCase{"realWithPoint", gftReal, true, u"2", u" 12.5 ", u"12.5", 12.5, 12},
                      ValueCase{"impliedDecimals", gftReal, false, u"2", u"1234", u"12.34", 12.34, 12},
                      ValueCase{"impliedWithoutDecimals", gftReal, false, u"", u"1234", u"1234", 1234, 1234},
                      ValueCase{"string", gftString, true, u"", u" 07", u" 07", 7, 7},
                      ValueCase{"notANumber", gftInteger, true, u"", u"1A", u"1A", kAbsent, 0},
                      ValueCase{"missingCode", gftInteger, true, u"", u"99", u"99", 99, 99},
                      ValueCase{"notApplicableCode", gftReal, true, u"", u" 98", u"98", kAbsent, 0},
                      ValueCase{"blank", gftInteger, true, u"", u"   ", u"", 0, 0},
                      ValueCase{"untyped", gftNone, true, u"", u"5", u"", kAbsent, 0},
                      ValueCase{"cutToSize", gftString, true, u"", u"ABCDEFGHIJ", u"ABCDEFGH", kAbsent, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A field is reused across records here. After it has held 35, a blank or not-applicable text must
// give absent for a real field and 0 for an integer one, never the old 35.
TEST(GenericFieldTest, AnAbsentValueDoesNotShowThePreviousRecordsNumber) {
  struct Case {
    int type;
    const char16_t* absent;  // blank or the not-applicable code
    double asFloat;
  } const cases[] = {
      {gftReal, u"", kAbsent},     {gftReal, u"98", kAbsent}, {gftReal, u"  ", kAbsent},
      {gftInteger, u"", 0},        {gftInteger, u"98", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.absent) + " type " + std::to_string(c.type));
    TestLoader loader(u"T");
    TestField field(&loader);
    field.type = c.type;
    field.size = 4;
    field.notApplicable = u"98";
    // A number is stored first, so there is a previous value that the absent text must replace.
    field.setAsString(u"35");
    EXPECT_DOUBLE_EQ(field.getAsFloat(), 35);
    field.setAsString(c.absent);
    EXPECT_DOUBLE_EQ(field.getAsFloat(), c.asFloat);
    EXPECT_EQ(field.getAsInteger(), 0);
  }
}

TEST(GenericFieldTest, RawTextIsLimitedToSizeAndTheBuffer) {
  TestLoader loader(u"T");
  TestField field(&loader);
  field.type = gftString;
  // The size allows more than the buffer, and the input is 300 characters longer than the buffer.
  // The stored text stops at kMaxTextLength, so the buffer limit applies even when the size is
  // larger.
  field.size = TGenericField::kMaxTextLength + 1000;
  field.setAsStringChar(std::string(TGenericField::kMaxTextLength + 300, 'x'), false);
  EXPECT_EQ(field.text.size(), static_cast<std::size_t>(TGenericField::kMaxTextLength));
  // With size 3, the six UTF-8 bytes of "été!" become "été". The cut counts decoded characters,
  // not bytes.
  field.size = 3;
  field.setAsStringChar("\xc3\xa9t\xc3\xa9!", true);  // UTF-8
  EXPECT_EQ(field.text, u"\u00e9t\u00e9");
  field.setAsStringChar("\xe9t\xe9", false);  // Windows-1252
  EXPECT_EQ(field.text, u"\u00e9t\u00e9");
  // A negative size stores nothing at all.
  field.size = -1;
  field.setAsString(u"abc");
  EXPECT_EQ(field.text, u"");
}

// The labels text holds code-label pairs separated by tabs or newlines. A lookup trims the code it
// is given, so " 2 " finds "Female", and the label comes back trimmed. "10" matches only the whole
// code "10", not "1". A code listed without a label, an unlisted code and an empty code all give
// empty text.
TEST(GenericFieldTest, ValueLabelsAreFoundByTrimmedCode) {
  TestLoader loader(u"T");
  TestField field(&loader);
  field.valueLabels = u"1 Male\t2  Female \n 3\t10 Ten";
  EXPECT_EQ(field.getValueLabel(u" 2 "), u"Female");
  EXPECT_EQ(field.getValueLabel(u"1"), u"Male");
  EXPECT_EQ(field.getValueLabel(u"10"), u"Ten");
  EXPECT_EQ(field.getValueLabel(u"3"), u"");  // a code without label
  EXPECT_EQ(field.getValueLabel(u"4"), u"");
  EXPECT_EQ(field.getValueLabel(u""), u"");
}

}  // namespace
}  // namespace zpdb::testing
