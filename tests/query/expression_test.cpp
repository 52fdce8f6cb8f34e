// Selection expressions: evaluation over rows of values with states, and
// errors that point at the column where they are found.
#include <gtest/gtest.h>

#include <map>

#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/expression.hpp"

namespace zpdb::query {
namespace {

// Operands: AGE (0), SEX (1), NAME (2, text); names in any case. "@SEX~1"
// stands for SEX: an identifier may hold '@' and '~'.
int resolve(const Text& name, bool& isText, Text& error) {
  // Keys are upper case and lookup upper-cases the name, so any case matches; qualified and
  // '@'/'~' forms map to the same index.
  static const std::map<Text, int> known{
      {u"AGE", 0}, {u"SEX", 1}, {u"NAME", 2}, {u"PERSON.AGE", 0}, {u"@SEX~1", 1}, {u"PERSON.@SEX~1", 1}};
  auto it = known.find(UpperCase(name));
  if (it == known.end()) {
    // The compiler adds the column in front, giving "column 1: unknown variable AEG".
    error = u"unknown variable " + name;
    return -1;
  }
  // Index 2 is the only text operand.
  isText = it->second == 2;
  return it->second;
}

// One row of three operands; only AGE carries a state, SEX is always valid.
struct Row {
  double age;
  ValueState ageState;
  double sex;
  Text name;
};

// Compiles on every call; a compile failure fails the test but evaluation still runs.
bool eval(const Text& text, const Row& r) {
  Expression e;
  Text error;
  EXPECT_TRUE(e.compile(text, resolve, error)) << toUtf8(error);
  // Order matches the indices resolve returns: 0 AGE, 1 SEX, 2 NAME; numbers pass no text pointer,
  // the text passes value 0 and a pointer to the name.
  const OperandValue row[] = {{r.age, nullptr, r.ageState}, {r.sex, nullptr, ValueState::Valid}, {0, &r.name, ValueState::Valid}};
  return e.evaluate(row);
}

TEST(Expressions, Evaluation) {
  const Row adult{30, ValueState::Valid, 2, u"Ann  "};
  // The state decides, not the value: for this row "AGE <> 30" is false although 99 differs from
  // 30.
  const Row unknown{99, ValueState::Missing, 1, u"Bo"};
  const Row notAsked{98, ValueState::NotApplicable, 1, u"Cy"};
  struct Case {
    const char16_t* text;
    bool adult, unknown, notAsked;
  };
  // An empty expression selects every row.
  const Case cases[] = {
      {u"", true, true, true},
      {u"AGE >= 18", true, false, false},
      {u"age < 18", false, false, false},  // a missing value compares false either way
      {u"not (AGE >= 18)", false, true, true},
      {u"AGE <> 30", false, false, false},
      {u"AGE = 30 and SEX = 2", true, false, false},
      {u"AGE = 30 or SEX = 1", true, true, true},
      {u"SEX = 1 and AGE > 0 or NAME = 'Ann'", true, false, false},  // and binds tighter
      {u"SEX = 1 and (AGE > 0 or NAME = 'Bo')", false, true, false},
      {u"AGE in (30, 40)", true, false, false},
      {u"AGE not in (30, 40)", false, false, false},
      {u"AGE is missing", false, true, false},
      {u"AGE is notappl", false, false, true},
      {u"AGE IS NOT MISSING", true, false, true},
      {u"NAME = \"Ann\"", true, false, false},  // trailing blanks of stored texts do not count
      {u"NAME in ('Bo', 'Cy')", false, true, true},
      {u"NAME > 'B'", false, true, true},
      {u"PERSON.AGE = -1 or SEX >= 1.5", true, false, false},
      {u"NAME = 'it''s'", false, false, false},
      {u"AGE >= 30", true, false, false},  // the bound itself is in
      {u"AGE <= 30 and AGE > 29", true, false, false},
      {u"@sex~1 = 2 or PERSON.@SEX~1 = 9", true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.text, adult), c.adult) << toUtf8(c.text);
    EXPECT_EQ(eval(c.text, unknown), c.unknown) << toUtf8(c.text);
    EXPECT_EQ(eval(c.text, notAsked), c.notAsked) << toUtf8(c.text);
  }
}

TEST(Expressions, QuotedTextsMatchTheRowThatHoldsTheQuote) {
  // Inside a text a doubled quote of the same kind stands for one; the other kind needs no
  // doubling, as "O'Hara" shows.
  for (const Text& name : {Text(u"O'Hara"), Text(u"O\"Neil"), Text(u"OHara")}) {
    const Row r{30, ValueState::Valid, 1, name + u"   "};
    EXPECT_EQ(eval(u"NAME = 'O''Hara'", r), name == u"O'Hara") << toUtf8(name);
    EXPECT_EQ(eval(u"NAME = \"O\"\"Neil\"", r), name == u"O\"Neil") << toUtf8(name);
    EXPECT_EQ(eval(u"NAME in ('x', \"O'Hara\")", r), name == u"O'Hara") << toUtf8(name);
  }
}

// A text variable against a number: its texts read as numbers (level codes
// kept as texts, "03"); a text that is no number makes the comparison false.
TEST(Expressions, TextsAgainstNumbersCompareAsNumbers) {
  // "03  " keeps its leading zero and trailing blanks: NAME = 3 is true as numbers, NAME = '3' is
  // false as texts.
  const Row code{30, ValueState::Valid, 1, u"03  "};
  const Row word{30, ValueState::Valid, 1, u"Ann"};
  struct Case {
    const char16_t* text;
    bool code, word;
  };
  // AGE = '30' holds for both rows: a text that reads as a number is compared with a numeric
  // variable, whereas 'x' is a compile error.
  const Case cases[] = {
      {u"NAME = 3", true, false},        {u"NAME = 03", true, false},      {u"NAME <> 3", false, false},
      {u"NAME < 10", true, false},       {u"NAME in (1, 3)", true, false}, {u"NAME in ('03', 7)", true, false},
      {u"NAME = '03'", true, false},     {u"NAME = '3'", false, false},    {u"AGE = '30'", true, true},
      {u"NAME not in (3)", false, false}, {u"SEX < NAME", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.text, code), c.code) << toUtf8(c.text);
    EXPECT_EQ(eval(c.text, word), c.word) << toUtf8(c.text);
  }
}

TEST(Expressions, ErrorsNameTheColumn) {
  struct Case {
    const char16_t* text;
    const char16_t* error;
  };
  // Columns count from 1 and point at the offending token; at the end of the text they point one
  // past it, so the 13-character "AGE >= 15 and" gives 14.
  const Case cases[] = {
      {u"AGE > 'x'", u"column 7: a number compared with a text"},
      {u"'x' = AGE", u"column 7: a text compared with a number"},
      {u"NAME in ('03', 3, 'x')", u"column 19: a text in a list compared as numbers"},
      {u"AGE >= 15 and", u"column 14: a variable or value expected at the end"},
      {u"AEG = 1", u"column 1: unknown variable AEG"},
      {u"(AGE = 1", u"column 9: ')' expected"},
      {u"AGE = 1 SEX = 2", u"column 9: unexpected 'SEX'"},
      {u"AGE 1", u"column 5: a comparison expected (=, <>, <, <=, >, >=, in, is)"},
      {u"AGE is 3", u"column 8: 'missing' or 'notappl' expected"},
      {u"AGE in 3", u"column 8: '(' expected after 'in'"},
      {u"AGE in (1, SEX)", u"column 12: a number or text expected in the list"},
      {u"NAME = 'open", u"column 8: text not closed"},
      {u"AGE ! 3", u"column 5: unexpected character '!'"},
      {u"3 is missing", u"column 1: 'is' needs a variable"},
  };
  for (const Case& c : cases) {
    Expression e;
    Text error;
    EXPECT_FALSE(e.compile(c.text, resolve, error)) << toUtf8(c.text);
    EXPECT_EQ(error, c.error) << toUtf8(c.text);
  }
}

// Nesting is bounded (it once ran out of stack on a few thousand brackets);
// within the bound it works at any mix of brackets and 'not'.
TEST(Expressions, NestingIsBounded) {
  struct Case {
    Text text;
    bool compiles;
    Text error;
  };
  auto repeat = [](const char16_t* part, int times) {
    Text out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  // Each "not (" is two levels and five characters: 100 repeats nest exactly 200 deep, and the
  // 101st fails at column 5 * 100 + 1 = 501. Plain brackets fail at the 201st, even among 4000.
  const Case cases[] = {
      {repeat(u"(", 200) + u"AGE = 30" + repeat(u")", 200), true, {}},
      {repeat(u"not (", 100) + u"AGE = 30" + repeat(u")", 100), true, {}},
      {repeat(u"(", 201) + u"AGE = 30" + repeat(u")", 201), false,
       u"column 201: brackets and 'not' nest more than 200 deep"},
      {repeat(u"not (", 101) + u"AGE = 30" + repeat(u")", 101), false,
       u"column 501: brackets and 'not' nest more than 200 deep"},
      {repeat(u"(", 4000), false, u"column 201: brackets and 'not' nest more than 200 deep"},
  };
  for (const Case& c : cases) {
    Expression e;
    Text error;
    // Only the first 40 characters are shown, keeping failure messages short.
    EXPECT_EQ(e.compile(c.text, resolve, error), c.compiles) << toUtf8(c.text.substr(0, 40));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace zpdb::query
