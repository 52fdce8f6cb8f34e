/*
 * Tests the text helpers: trimming, case mapping beyond ASCII, case-insensitive and ordinal
 * comparison, word splitting, keyword lookup in clauses with single-quoted values, small substring
 * helpers, did-you-mean suggestions, and line-break escaping. GetWord and GetTexto share a 1-based
 * position that each call moves forward.
 */
#include "zpdb/platform/text_utils.hpp"

#include <gtest/gtest.h>

using namespace zpdb;

namespace {

TEST(TextUtils, TrimAndCase) {
  // Trim removes the control character \x01 and the CR LF as well as spaces and tabs, and keeps
  // the inner space.
  EXPECT_EQ(Trim(u"\t \x01 a b \r\n"), u"a b");
  EXPECT_EQ(TrimLeft(u"  a "), u"a ");
  EXPECT_EQ(TrimRight(u"  a "), u"  a");
  // Latin, Greek and Cyrillic letters map to upper case. The final sigma becomes capital sigma,
  // and sharp s, which has no single-character capital, stays as it is.
  EXPECT_EQ(UpperCase(u"abc\u00E9\u00FF\u0101\u013A\u017E\u03B1\u03C2\u0431\u0451\u00DF"),
            u"ABC\u00C9\u0178\u0100\u0139\u017D\u0391\u03A3\u0411\u0401\u00DF");
  // Capital sigma is left out here because it maps back to the plain lower sigma, not to the final
  // form.
  EXPECT_EQ(LowerCase(u"ABC\u00C9\u0178\u0100\u0139\u017D\u0391\u0411\u0401"),
            u"abc\u00E9\u00FF\u0101\u013A\u017E\u03B1\u0431\u0451");
  EXPECT_TRUE(SameText(u"Stra\u00C7e", u"STRA\u00E7E"));
  EXPECT_LT(CompareText(u"apple", u"BANANA"), 0);
  EXPECT_GT(AnsiCompare(u"b", u"B"), 0);  // ordinal: lower case sorts after upper case
  EXPECT_EQ(AnsiCompare(u"x", u"x"), 0);
}

TEST(TextUtils, WordAndRestShareOnePosition) {
  struct Case {
    const char16_t* entry;
    const char16_t* word;
    const char16_t* rest;
  };
  for (const Case& c : std::vector<Case>{{u"1 Male", u"1", u"Male"},
                                         {u"  99   Not stated  ", u"99", u"Not stated"},
                                         {u"7", u"7", u""},
                                         {u"", u"", u""},
                                         {u"'A' Code A", u"'A'", u"Code A"}}) {
    // Each case starts at position 1. GetWord returns the first word and moves the position past
    // it, and GetTexto returns the trimmed rest from there.
    int position = 1;
    EXPECT_EQ(GetWord(c.entry, position), c.word) << toUtf8(c.entry);
    EXPECT_EQ(GetTexto(c.entry, position), c.rest) << toUtf8(c.entry);
  }
  // Repeated calls walk through the words, skipping runs of spaces. Past the last word an empty
  // text comes back.
  int position = 1;
  const Text words = u"a bb  ccc";
  EXPECT_EQ(GetWord(words, position), u"a");
  EXPECT_EQ(GetWord(words, position), u"bb");
  EXPECT_EQ(GetWord(words, position), u"ccc");
  EXPECT_EQ(GetWord(words, position), u"");
}

TEST(TextUtils, ClauseKeywords) {
  struct Case {
    const char16_t* clause;
    const char16_t* keyword;
    const char16_t* value;
  };
  // Inside single quotes a doubled quote stands for one quote, and the words inside the quotes are
  // not keywords.
  const Text as = u"DATASET ASCIIM 'C:\\My FIELD data\\it''s.dat' FIELD AGE RECTYPE 2 START 0 SIZE 3";
  for (const Case& c : std::vector<Case>{
           {as.c_str(), u"DATASET", u"ASCIIM"},
           {as.c_str(), u"ASCIIM", u"C:\\My FIELD data\\it's.dat"},
           {as.c_str(), u"FIELD", u"AGE"},  // never the word inside the quoted file name
           {as.c_str(), u"SIZE", u"3"},
           {as.c_str(), u"START", u"0"},
           {as.c_str(), u"RECTYP", u""},  // whole words only
           {u"SENSITIVE 3 MISSING 99 NOTAPPLICABLE 98", u"MISSING", u"99"},
           {u"SENSITIVE 3 MISSING 99 NOTAPPLICABLE 98", u"APPLICABLE", u""},
           {u"SENSITIVE 3 MISSING 99", u"missing", u""},  // keywords are exact (upper case)
           {u"MISSING", u"MISSING", u""},
           {u"DATASET LKP 'unterminated", u"LKP", u"unterminated"},
       }) {
    EXPECT_EQ(GetParamValue(c.clause, c.keyword), c.value) << toUtf8(c.keyword);
  }
  EXPECT_EQ(GetQuotedParamValue(as, u"ASCIIM"), u"C:\\My FIELD data\\it's.dat");
  // QuoteText doubles each inner quote and wraps the result in quotes, and GetQuotedParamValue
  // undoes both.
  EXPECT_EQ(QuoteText(u"it's"), u"'it''s'");
  EXPECT_EQ(GetQuotedParamValue(u"DATASET DBASE " + QuoteText(u"a 'b'") + u" FIELD X", u"DBASE"),
            u"a 'b'");
}

TEST(TextUtils, SmallHelpers) {
  // Positions are 1-based, and 0 means not found. The third argument is the starting position, so
  // in "abab" the search from 2 finds the second "ab" at 3.
  EXPECT_EQ(InStrL(u"LOWEST TO HIGHEST", u"HIGHEST"), 11);
  EXPECT_EQ(InStrL(u"abc", u"x"), 0);
  EXPECT_EQ(InStrL(u"abab", u"ab", 2), 3);
  // Mid takes a 1-based start and a length. With no length it runs to the end, and a start past
  // the end gives an empty text.
  EXPECT_EQ(Mid(u"abcdef", 2, 3), u"bcd");
  EXPECT_EQ(Mid(u"abcdef", 5), u"ef");
  EXPECT_EQ(Mid(u"abc", 9, 2), u"");
  EXPECT_EQ(PutInSpaces(u"GROUP"), u" GROUP ");
  EXPECT_EQ(PutInParenthesis(u"Households"), u"(Households)");
  // Every "[%1]" is replaced, while other numbers such as "[%2]" are left in place.
  EXPECT_EQ(ReplaceParam(u"[%1] and [%1] but [%2]", 1, u"x"), u"x and x but [%2]");
  // CR LF, lone CR and lone LF each end a line. The empty line between two LFs is kept, and the
  // final LF adds no empty line.
  EXPECT_EQ(SplitLines(u"a\r\nb\rc\n\nd\n"), (std::vector<Text>{u"a", u"b", u"c", u"", u"d"}));
}

TEST(TextUtils, NearestNamesForDidYouMean) {
  const std::vector<Text> names{u"P03_SEX", u"P04_AGE", u"AGE", u"SEX", u"URBAN", u"WT", u"PROVINCE", u"Sex"};
  struct Case {
    Text name;
    std::vector<Text> near;
  } const cases[] = {
      {u"sexe", {u"SEX"}},                     // one edit, letter case aside (Sex is SEX: once)
      {u"SEX", {u"P03_SEX"}},                  // the name itself is not suggested
      {u"AEG", {u"AGE"}},                      // two letters swapped: one edit
      {u"P03SEX", {u"P03_SEX", u"SEX"}},       // held the other way
      {u"PROVNICE", {u"PROVINCE"}},
      {u"W", {u"WT"}},                         // short: one edit only, no holding
      {u"A", {}},                              // not every name with an A
      {u"XYZZY", {}},
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestNames(c.name, names), c.near) << toUtf8(c.name);
  // With 1 as the third argument, "AGES" gets AGE alone.
  EXPECT_EQ(NearestNames(u"AGES", names, 1), (std::vector<Text>{u"AGE"}));
}

TEST(TextUtils, LineBreakEscapingRoundTrips) {
  for (const Text& text : {Text(u"plain"), Text(u"a\r\nb"), Text(u"C:\\new\\dir"),
                           Text(u"literal \\n stays"), Text(u"end\\"), Text(u"\r\n\r\n")}) {
    // The escaped form holds no CR or LF, and restoring it gives back the exact text, even with
    // literal backslashes, a "\\n" pair or a trailing backslash.
    const Text escaped = CambiaSaltoDeLinea(text);
    EXPECT_EQ(escaped.find_first_of(u"\r\n"), Text::npos);
    EXPECT_EQ(restoreLineBreaks(escaped), text) << toUtf8(text);
  }
  // Lone LF and CR become the library's CR LF.
  EXPECT_EQ(restoreLineBreaks(CambiaSaltoDeLinea(u"a\nb\rc")), u"a\r\nb\r\nc");
}

}  // namespace
