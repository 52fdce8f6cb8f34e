// Ranges and recodes: reading and writing range text, item tests, ordering,
// combining, recoding and the free helpers that propose and check codes.
#include "zpdb/core/range.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

#include "zpdb/platform/error.hpp"

namespace zpdb {
namespace {

// Holds just the kind and numeric bounds of one item, so whole lists can be compared with
// matchers.
struct ItemView {
  TRangeItemSet set;
  double min;
  double max;
};

// Copies the items in list order, which is the order that UnPack or addItem left them in.
std::vector<ItemView> itemsOf(const TRange& range) {
  std::vector<ItemView> out;
  for (int i = 0; i < range.getNRangeItems(); ++i) {
    const TRangeItem* item = range.getRangeItem(i);
    out.push_back({item->set, item->min, item->max});
  }
  return out;
}

// Uses exact double equality, so bounds read from text must match to the last bit.
MATCHER_P3(IsItem, set, min, max, "") { return arg.set == set && arg.min == min && arg.max == max; }

// ----------------------------------------------------------- reading lines

struct LineCase {
  const char* name;
  const char16_t* line;
  TRangeItemSet set;
  double min;
  double max;
};

class NumericLine : public ::testing::TestWithParam<LineCase> {};

// Each line must give exactly one item with the listed kind and bounds.
TEST_P(NumericLine, ReadsOneItem) {
  const LineCase& c = GetParam();
  TRange range;
  ASSERT_TRUE(range.UnPack(c.line));
  ASSERT_EQ(range.getNRangeItems(), 1);
  const TRangeItem* item = range.getRangeItem(0);
  EXPECT_EQ(item->set, c.set);
  EXPECT_EQ(item->min, c.min);
  EXPECT_EQ(item->max, c.max);
}

// A dash separates bounds only after the first number, which is why "1-5" and "-7 - -1" both read
// as intervals. Test names come from the name field.
INSTANTIATE_TEST_SUITE_P(
    Lines, NumericLine,
    ::testing::Values(LineCase{"To", u"1 TO 5", kSetClosed, 1, 5}, LineCase{"Dash", u"1-5", kSetClosed, 1, 5},
                      LineCase{"SpacedDash", u"1 - 5", kSetClosed, 1, 5},
                      LineCase{"Single", u"7", kSetEqual, 7, 7},
                      LineCase{"NegativeTo", u"-7 TO -1", kSetClosed, -7, -1},
                      LineCase{"NegativeDash", u"-7 - -1", kSetClosed, -7, -1},
                      LineCase{"LeadingZeros", u"01 TO 09", kSetClosed, 1, 9},
                      LineCase{"Decimals", u"0.5 TO 9.5", kSetClosed, 0.5, 9.5},
                      // A single negative code is what the writer produces for -7.
                      LineCase{"NegativeSingle", u"-7", kSetEqual, -7, -7},
                      // Exponent signs belong to the number, not to a bound separator.
                      LineCase{"ExponentSingle", u"1E-6", kSetEqual, 1e-6, 1e-6},
                      LineCase{"ExponentDash", u"1E-6-2E-5", kSetClosed, 1e-6, 2e-5},
                      // The written HIGHEST of REAL (15 digits) is above the largest double.
                      LineCase{"RealHighest", u"0 TO 1.79769313486232E308", kSetClosed, 0, DBL_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

// Every refused line raises section Range, number 103, leaves no items and sets errorText to the
// fixed message followed by the line. Here "1-" lacks its upper bound and "1E999" does not fit in
// a double.
TEST(RangeUnPack, NonNumericBoundOfNumericRangeRaises103) {
  // A bound beyond the doubles is not a number either (it must not turn into
  // some other value).
  for (const char16_t* line : {u"A TO B", u"LOWEST TO HIGHEST", u"A", u"1-", u"1E999", u"0 TO -1E400"}) {
    TRange range;
    try {
      range.UnPack(line);
      ADD_FAILURE() << toUtf8(line);
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getSection(), "Range");
      EXPECT_EQ(e.getNumber(), 103);
    }
    EXPECT_EQ(range.getNRangeItems(), 0) << toUtf8(line);
    EXPECT_EQ(range.errorText, u"Problem detected unpacking RANGEClause " + Text(line));
  }
  // Lines before the refused one stay.
  TRange partly;
  // Reading stops at the refused line X, but the item from the first line is kept, so a failed
  // UnPack is not all or nothing.
  EXPECT_THROW(partly.UnPack(u"1 TO 5\r\nX"), ZpErrorManager);
  EXPECT_THAT(itemsOf(partly), ::testing::ElementsAre(IsItem(kSetClosed, 1, 5)));
}

TEST(RangeUnPack, LinesInOrderSkippingEmptyOnesAndPackJoinsWithCrLf) {
  // CRLF, LF and bare CR endings, as well as blank or whitespace-only lines, all give the same two
  // items. Pack always joins with CRLF.
  for (const char16_t* text : {u"1 TO 5\r\n\r\n9", u"1 TO 5\n\n9\n", u"1 TO 5\r\r9", u"1 TO 5\r\n   \r\n9"}) {
    TRange range;
    ASSERT_TRUE(range.UnPack(text));
    EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetClosed, 1, 5), IsItem(kSetEqual, 9, 9)));
    EXPECT_EQ(range.Pack(), u"1 TO 5\r\n9");
  }
  // Empty text succeeds and gives no items, and Pack of no items is empty.
  TRange empty;
  EXPECT_TRUE(empty.UnPack(u""));
  EXPECT_EQ(empty.getNRangeItems(), 0);
  EXPECT_EQ(empty.Pack(), u"");
}

// UnPack appends items in the order they are read, unlike addItem, which orders them by lower
// bound.
TEST(RangeUnPack, ItemsKeepReadingOrderNotSorted) {
  TRange range;
  ASSERT_TRUE(range.UnPack(u"9\r\n1 TO 5"));
  EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetEqual, 9, 9), IsItem(kSetClosed, 1, 5)));
}

// With itemType set to kRangeString, bounds stay as text: LOWEST and HIGHEST are plain words and a
// leading dash is part of the value. Comparison is by code unit, and 'b' (0x62) is above 'B'
// (0x42), so it falls outside A TO B.
TEST(RangeUnPack, TextRangeKeepsBoundsAsTextAndComparesOrdinally) {
  TRange range;
  range.itemType = kRangeString;
  ASSERT_TRUE(range.UnPack(u"A TO B\r\nLOWEST TO HIGHEST\r\n-X"));
  ASSERT_EQ(range.getNRangeItems(), 3);
  EXPECT_EQ(range.getRangeItem(0)->sMin, u"A");
  EXPECT_EQ(range.getRangeItem(0)->sMax, u"B");
  EXPECT_EQ(range.getRangeItem(1)->sMin, u"LOWEST");
  EXPECT_EQ(range.getRangeItem(1)->sMax, u"HIGHEST");
  EXPECT_EQ(range.getRangeItem(2)->set, kSetEqual);
  EXPECT_EQ(range.getRangeItem(2)->sMin, u"-X");
  EXPECT_TRUE(range.getRangeItem(0)->isInRangeString(u"B"));
  EXPECT_FALSE(range.getRangeItem(0)->isInRangeString(u"b"));  // b sorts after B
  EXPECT_EQ(range.Pack(), u"A TO B\r\nLOWEST TO HIGHEST\r\n-X");
}

// -------------------------------------------------------- write -> read

struct RoundTripCase {
  const char* name;
  bool text;
  std::vector<ItemView> built;        // items added through addItem / directly
  const char16_t* packed;             // what Pack writes
  std::vector<ItemView> readBack;     // what UnPack gives back
};

class RangeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Items go in through items->Add, which skips addItem's checks and ordering, so even kinds 0 and
// 10 can be stored. The kind numbers follow the order used in NumericTestOfEveryKind: 4 is closed
// and 5 is equal.
TEST_P(RangeRoundTrip, PackThenUnPack) {
  const RoundTripCase& c = GetParam();
  TRange written;
  for (const ItemView& v : c.built) written.items->Add(std::make_unique<TRangeItem>(v.set, v.min, v.max, 0.0));
  EXPECT_EQ(written.Pack(), c.packed);
  TRange read;
  ASSERT_TRUE(read.UnPack(written.Pack()));
  const std::vector<ItemView> got = itemsOf(read);
  ASSERT_EQ(got.size(), c.readBack.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].set, c.readBack[i].set) << i;
    EXPECT_EQ(got[i].min, c.readBack[i].min) << i;
    EXPECT_EQ(got[i].max, c.readBack[i].max) << i;
  }
}

// For RealLimits, DBL_MIN is written with 14 significant digits and reads back as that rounded
// literal. The rounded-up DBL_MAX text reads back as DBL_MAX itself, as the RealHighest reading
// case shows. Kinds 0 and 10 are written as empty lines, which UnPack skips.
INSTANTIATE_TEST_SUITE_P(
    Numeric, RangeRoundTrip,
    ::testing::Values(
        RoundTripCase{"Kinds4And5", false, {{4, 1, 9}, {5, 99, 99}}, u"1 TO 9\r\n99", {{4, 1, 9}, {5, 99, 99}}},
        RoundTripCase{"NegativeSingle", false, {{5, -7, -7}}, u"-7", {{5, -7, -7}}},
        RoundTripCase{"NegativeInterval", false, {{4, -9, -1}}, u"-9 TO -1", {{4, -9, -1}}},
        RoundTripCase{"TinyScientific", false, {{5, 1e-6, 1e-6}}, u"1E-6", {{5, 1e-6, 1e-6}}},
        RoundTripCase{"Fractions", false, {{4, 0.5, 9.25}}, u"0.5 TO 9.25", {{4, 0.5, 9.25}}},
        RoundTripCase{"Large", false, {{4, 0, 4294967295.0}}, u"0 TO 4294967295", {{4, 0, 4294967295.0}}},
        RoundTripCase{"SixteenDigits", false, {{5, 1e15, 1e15}}, u"1E15", {{5, 1e15, 1e15}}},
        RoundTripCase{"RealLimits", false, {{4, DBL_MIN, DBL_MAX}}, u"2.2250738585072E-308 TO 1.79769313486232E308",
                      {{4, 2.2250738585072E-308, DBL_MAX}}},
        // Stated losses: open or half-open intervals come back closed, one-sided
        // tests come back as equality on their value, kinds 0 and 10 are dropped.
        RoundTripCase{"OpenBecomesClosed", false, {{1, 1, 9}, {3, 10, 20}}, u"1 TO 9\r\n10 TO 20",
                      {{4, 1, 9}, {4, 10, 20}}},
        RoundTripCase{"OneSidedBecomesEqual", false, {{6, 10, 10}, {8, 20, 20}}, u"10\r\n20",
                      {{5, 10, 10}, {5, 20, 20}}},
        RoundTripCase{"AllAndNoneDropped", false, {{10, 0, 1}, {0, 0, 0}, {5, 3, 3}}, u"\r\n\r\n3", {{5, 3, 3}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pack writes numbers from their values rather than their original text, so 01 becomes 1.
TEST(RangePack, LeadingZerosAreLostOnTheWayBack) {
  TRange range;
  ASSERT_TRUE(range.UnPack(u"01 TO 09"));
  EXPECT_EQ(range.Pack(), u"1 TO 9");
}

// Within a text range a dash is not a bound separator, so "A-1" stays one value: "A-0" and "A" do
// not match it.
TEST(RangePack, TextValueHoldingADashSurvivesTheRoundTrip) {
  TRange written;
  written.itemType = kRangeString;
  written.items->Add(std::make_unique<TRangeItem>(kSetEqual, Text(u"A-1"), Text(u"A-1"), vtString));
  written.items->Add(std::make_unique<TRangeItem>(kSetClosed, Text(u"B"), Text(u"C"), vtString));
  TRange read;
  read.itemType = kRangeString;
  ASSERT_TRUE(read.UnPack(written.Pack()));
  ASSERT_EQ(read.getNRangeItems(), 2);
  EXPECT_TRUE(read.isInRangeString(u"A-1"));
  EXPECT_FALSE(read.isInRangeString(u"A-0"));
  EXPECT_FALSE(read.isInRangeString(u"A"));
}

// PackVersion12 writes only the first item, using " - " as the separator, and that form reads back
// as one closed item. An empty list and a text range both give empty text.
TEST(RangePack, Version12FormIsTheFirstIntervalAndReadsBack) {
  TRange range;
  range.addItem(kSetClosed, -5, -1, 0);
  range.addItem(kSetClosed, 3, 9, 0);
  EXPECT_EQ(range.PackVersion12(), u"-5 - -1");
  TRange read;
  ASSERT_TRUE(read.UnPack(range.PackVersion12()));
  EXPECT_THAT(itemsOf(read), ::testing::ElementsAre(IsItem(kSetClosed, -5, -1)));

  TRange empty;
  EXPECT_EQ(empty.PackVersion12(), u"");
  TRange text;
  text.itemType = kRangeString;
  text.items->Add(std::make_unique<TRangeItem>(kSetClosed, Text(u"A"), Text(u"B"), vtString));
  EXPECT_EQ(text.PackVersion12(), u"");
}

// --------------------------------------------------------------- item tests

TEST(RangeItem, NumericTestOfEveryKind) {
  // Probes 1, 5, 9 around an item from 1 to 9 (one-value kinds use 5).
  struct Case {
    TRangeItemSet set;
    double min, max;
    bool at1, at5, at9;
  };
  // Expected results at 1, 5 and 9, e.g. kSetOpen 1..9 leaves out both ends, kSetAtMost 5 takes 1
  // and 5 but not 9, kSetNone takes nothing and kSetAll takes everything.
  const Case cases[] = {
      {kSetNone, 1, 9, false, false, false},      {kSetOpen, 1, 9, false, true, false},
      {kSetOpenClosed, 1, 9, false, true, true},  {kSetClosedOpen, 1, 9, true, true, false},
      {kSetClosed, 1, 9, true, true, true},       {kSetEqual, 5, 5, false, true, false},
      {kSetAtMost, 5, 5, true, true, false},      {kSetBelow, 5, 5, true, false, false},
      {kSetAtLeast, 5, 5, false, true, true},     {kSetAbove, 5, 5, false, false, true},
      {kSetAll, 0, 0, true, true, true},
  };
  for (const Case& c : cases) {
    const TRangeItem item(c.set, c.min, c.max);
    EXPECT_EQ(item.isInRangeNumeric(1), c.at1) << c.set;
    EXPECT_EQ(item.isInRangeNumeric(5), c.at5) << c.set;
    EXPECT_EQ(item.isInRangeNumeric(9), c.at9) << c.set;
  }
}

TEST(RangeItem, TextTestOfEveryKind) {
  struct Case {
    TRangeItemSet set;
    bool atB, atC, atD;
  };
  // Interval kinds use B..D, one-value kinds use C.
  const Case cases[] = {
      {kSetNone, false, false, false},      {kSetOpen, false, true, false},   {kSetOpenClosed, false, true, true},
      {kSetClosedOpen, true, true, false},  {kSetClosed, true, true, true},   {kSetEqual, false, true, false},
      {kSetAtMost, true, true, false},      {kSetBelow, true, false, false},  {kSetAtLeast, false, true, true},
      {kSetAbove, false, false, true},      {kSetAll, false, false, false},
  };
  for (const Case& c : cases) {
    // Interval kinds are the ones from kSetOpen to kSetClosed in enum order. Note that kSetAll
    // matches no text at all, unlike its numeric test.
    const bool interval = c.set >= kSetOpen && c.set <= kSetClosed;
    const TRangeItem item(c.set, Text(interval ? u"B" : u"C"), Text(interval ? u"D" : u"C"), vtString);
    EXPECT_EQ(item.isInRangeString(u"B"), c.atB) << c.set;
    EXPECT_EQ(item.isInRangeString(u"C"), c.atC) << c.set;
    EXPECT_EQ(item.isInRangeString(u"D"), c.atD) << c.set;
  }
}

// With kSetAll, the text constructor replaces the texts with LOWEST and HIGHEST and sets the
// type's limits: 0 to 4294967295 for integers, DBL_MIN to DBL_MAX for reals. One-sided kinds take
// their open side from those limits, e.g. AtMost 10 gives 0..10. Text that is not a number gives 0
// but keeps its text, and keywords must match case exactly.
TEST(RangeItem, FromTextsUsesTheTypeLimitsAndZeroForBadNumbers) {
  const TRangeItem all(kSetAll, Text(u"1"), Text(u"2"), vtInteger);
  EXPECT_EQ(all.sMin, u"LOWEST");
  EXPECT_EQ(all.sMax, u"HIGHEST");
  EXPECT_EQ(all.min, 0.0);
  EXPECT_EQ(all.max, 4294967295.0);

  const TRangeItem real(kSetClosed, Text(u"LOWEST"), Text(u"HIGHEST"), vtReal);
  EXPECT_EQ(real.min, DBL_MIN);
  EXPECT_EQ(real.max, DBL_MAX);

  const TRangeItem atMost(kSetAtMost, Text(u"10"), Text(u"10"), vtInteger);
  EXPECT_EQ(atMost.min, 0.0);
  EXPECT_EQ(atMost.max, 10.0);
  const TRangeItem atLeast(kSetAtLeast, Text(u"10"), Text(u"10"), vtInteger);
  EXPECT_EQ(atLeast.min, 10.0);
  EXPECT_EQ(atLeast.max, 4294967295.0);

  const TRangeItem bad(kSetClosed, Text(u"x"), Text(u""), vtInteger);
  EXPECT_EQ(bad.min, 0.0);
  EXPECT_EQ(bad.max, 0.0);
  EXPECT_EQ(bad.sMin, u"x");

  const TRangeItem lowercase(kSetClosed, Text(u"lowest"), Text(u"5"), vtInteger);  // keywords are exact
  EXPECT_EQ(lowercase.min, 0.0);

  // The numeric constructor writes its bounds as text and stores its fourth argument as nRecode.
  const TRangeItem fromNumbers(kSetClosed, 1.5, 10, 3);
  EXPECT_EQ(fromNumbers.sMin, u"1.5");
  EXPECT_EQ(fromNumbers.sMax, u"10");
  EXPECT_EQ(fromNumbers.nRecode, 3);
}

// setNumericRanges recomputes both bounds from the texts. setMin or setMax with true puts in the
// type's limit, while false parses the text and gives 0 for junk. For kSetAbove the upper bound
// becomes the type's highest value, e.g. DBL_MAX for a real.
TEST(RangeItem, RecomputesBoundsFromTexts) {
  TRangeItem item(kSetClosed, Text(u"3"), Text(u"8"), vtInteger);
  item.min = item.max = -1;
  item.setNumericRanges(vtInteger);
  EXPECT_EQ(item.min, 3);
  EXPECT_EQ(item.max, 8);
  item.setMin(true, vtReal);
  EXPECT_EQ(item.min, DBL_MIN);
  item.setMax(true, vtInteger);
  EXPECT_EQ(item.max, 4294967295.0);
  item.sMin = u"junk";
  item.setMin(false, vtInteger);
  EXPECT_EQ(item.min, 0.0);
  item.set = kSetAbove;
  item.sMin = u"4";
  item.setNumericRanges(vtReal);
  EXPECT_EQ(item.min, 4);
  EXPECT_EQ(item.max, DBL_MAX);

  // copyRangeItem also copies the temporary flag, auxText and sRecode, not just the bounds.
  TRangeItem copy;
  item.temporary = true;
  item.auxText = u"aux";
  item.sRecode = u"R";
  copy.copyRangeItem(&item);
  EXPECT_EQ(copy.set, item.set);
  EXPECT_EQ(copy.min, item.min);
  EXPECT_EQ(copy.sMin, item.sMin);
  EXPECT_TRUE(copy.temporary);
  EXPECT_EQ(copy.auxText, u"aux");
  EXPECT_EQ(copy.sRecode, u"R");
}

// ------------------------------------------------------------ list operations

TEST(RangeList, AddItemOnlyForItsKindsAndOrderedByLowerBound) {
  // addItem has a one-value form (kind, value, recode) and an interval form (kind, min, max,
  // recode). A form that does not match its kind, a reversed interval or kSetAll returns nullptr
  // and leaves itemType undecided. The first item accepted makes the range numeric.
  TRange range;
  range.itemType = kRangeUndecided;
  EXPECT_EQ(range.addItem(kSetClosed, 5.0, 1.0), nullptr);     // one-value form, interval kind
  EXPECT_EQ(range.addItem(kSetEqual, 1.0, 5.0, 0.0), nullptr);  // interval form, one-value kind
  EXPECT_EQ(range.addItem(kSetClosed, 9.0, 1.0, 0.0), nullptr);  // reversed
  EXPECT_EQ(range.addItem(kSetAll, 1.0, 0.0), nullptr);
  EXPECT_EQ(range.itemType, kRangeUndecided);
  ASSERT_NE(range.addItem(kSetClosed, 7, 9, 2), nullptr);
  EXPECT_EQ(range.itemType, kRangeNumeric);
  range.addItem(kSetClosed, 1, 3, 1);
  TRangeItem* sameStart = range.addItem(kSetEqual, 7, 5);
  range.addItem(kSetAtMost, 10, 0);
  // Items are ordered by lower bound, so 1..3 comes before 7..9. The one-value AtMost 10 is stored
  // as 10..10 yet still matches -100.
  EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetClosed, 1, 3), IsItem(kSetClosed, 7, 9),
                                                       IsItem(kSetEqual, 7, 7), IsItem(kSetAtMost, 10, 10)));
  EXPECT_EQ(range.getRangeItem(2), sameStart);  // equal lower bounds keep insertion order
  EXPECT_TRUE(range.isInRangeNumeric(9));
  EXPECT_TRUE(range.isInRangeNumeric(-100));  // x <= 10
  EXPECT_FALSE(range.isInRangeNumeric(11));

  // A text range refuses both numeric forms of addItem and stays empty.
  TRange text;
  text.itemType = kRangeString;
  EXPECT_EQ(text.addItem(kSetEqual, 1, 0), nullptr);
  EXPECT_EQ(text.addItem(kSetClosed, 1, 2, 0), nullptr);
  EXPECT_EQ(text.getNRangeItems(), 0);
}

// AtMost includes its value, while Below leaves it out.
TEST(RangeList, OneSidedItemsFromAddItem) {
  TRange range;
  range.addItem(kSetAtMost, 10, 0);
  EXPECT_TRUE(range.isInRangeNumeric(10));
  EXPECT_TRUE(range.isInRangeNumeric(9));
  EXPECT_FALSE(range.isInRangeNumeric(11));
  TRange below;
  below.addItem(kSetBelow, 10, 0);
  EXPECT_TRUE(below.isInRangeNumeric(9));
  EXPECT_FALSE(below.isInRangeNumeric(10));
}

// addRangeItem inserts text items by code unit order, so B (0x42) comes before a and b.
TEST(RangeList, TextRangeInsertsOrdinally) {
  TRange range;
  range.itemType = kRangeString;
  range.addRangeItem(new TRangeItem(kSetEqual, Text(u"b"), Text(u"b"), vtString));
  range.addRangeItem(new TRangeItem(kSetEqual, Text(u"B"), Text(u"B"), vtString));
  range.addRangeItem(new TRangeItem(kSetEqual, Text(u"a"), Text(u"a"), vtString));
  ASSERT_EQ(range.getNRangeItems(), 3);
  EXPECT_EQ(range.getRangeItem(0)->sMin, u"B");
  EXPECT_EQ(range.getRangeItem(1)->sMin, u"a");
  EXPECT_EQ(range.getRangeItem(2)->sMin, u"b");
  EXPECT_EQ(range.getVarMin(), 0.0);  // text ranges have no numeric bounds
  EXPECT_EQ(range.getVarMax(), 0.0);
  range.setVarMin(4);  // ignored on a text range
  EXPECT_EQ(range.getNRangeItems(), 3);
}

// Removing the first item leaves only the other one in the list.
TEST(RangeList, RemoveItemFreesIt) {
  TRange range;
  TRangeItem* first = range.addItem(kSetClosed, 1, 3, 0);
  range.addItem(kSetClosed, 7, 9, 0);
  range.removeRangeItem(first);
  EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetClosed, 7, 9)));
}

TEST(RangeList, MissingListRaises101AndEmptyListRaisesIndexError) {
  TRange range;
  // With the item list gone, each list operation raises section Range, number 101. Getters instead
  // return 0, empty text or false, and setVarMax builds a new numeric list holding one closed item
  // 9..9.
  range.items.reset();
  for (auto op : std::vector<std::function<void()>>{
           [&] { range.getNRangeItems(); }, [&] { range.addRangeItem(std::make_unique<TRangeItem>()); },
           [&] { range.removeRangeItem(nullptr); }, [&] { range.UnPack(u"1"); }}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getSection(), "Range");
      EXPECT_EQ(e.getNumber(), 101);
    }
  }
  EXPECT_EQ(range.getVarMin(), 0.0);
  EXPECT_EQ(range.getCompactRange(), 0.0);
  EXPECT_EQ(range.Pack(), u"");
  EXPECT_FALSE(range.isInRangeNumeric(1));
  range.setVarMax(9);  // recreates the list, numeric, with one item 9..9
  EXPECT_EQ(range.itemType, kRangeNumeric);
  EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetClosed, 9, 9)));

  // An empty list raises the list's own index error.
  TRange empty;
  // An empty but existing list raises section List, number 211 from getVarMin, getCompactMax and
  // combineRanges.
  for (auto op : std::vector<std::function<void()>>{[&] { empty.getVarMin(); }, [&] { empty.getCompactMax(); },
                                                    [&] { empty.combineRanges(vtInteger); }}) {
    try {
      op();
      ADD_FAILURE();
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getSection(), "List");
      EXPECT_EQ(e.getNumber(), 211);
    }
  }
}

TEST(RangeList, VarAndCompactBounds) {
  TRange range;
  range.addItem(kSetClosed, 7, 9, 0);
  range.addItem(kSetClosed, 1, 3, 0);
  EXPECT_EQ(range.getVarMin(), 1);
  EXPECT_EQ(range.getVarMax(), 9);
  EXPECT_EQ(range.getCompactRange(), 9);
  range.setVarMin(0);  // first item (1..3 after ordering)
  range.setVarMax(4);
  EXPECT_THAT(itemsOf(range), ::testing::ElementsAre(IsItem(kSetClosed, 0, 4), IsItem(kSetClosed, 7, 9)));
}

// combineRanges gives one closed item from the smallest min to the largest max, here 1..9. An
// AtLeast item raises the top to the type's highest value, and an AtMost item lowers the bottom to
// the type's lowest. On meeting a kSetAll item it returns kind All with the bounds gathered so far
// (5..9), ignoring the later 50..90.
TEST(RangeList, CombineRanges) {
  TRange range;
  range.addItem(kSetClosed, 1, 3, 0);
  range.addItem(kSetClosed, 7, 9, 0);
  auto combined = range.combineRanges(vtInteger);
  EXPECT_EQ(combined->set, kSetClosed);
  EXPECT_EQ(combined->min, 1);
  EXPECT_EQ(combined->max, 9);

  range.addItem(kSetAtLeast, 20, 0);
  combined = range.combineRanges(vtInteger);
  EXPECT_EQ(combined->min, 1);
  EXPECT_EQ(combined->max, 4294967295.0);
  combined = range.combineRanges(vtReal);
  EXPECT_EQ(combined->max, DBL_MAX);

  TRange below;
  below.addItem(kSetClosed, 5, 9, 0);
  below.addItem(kSetAtMost, 20, 0);
  combined = below.combineRanges(vtReal);
  EXPECT_EQ(combined->min, DBL_MIN);
  EXPECT_EQ(combined->max, 20);

  TRange all;
  all.addItem(kSetClosed, 5, 9, 0);
  all.items->Add(std::make_unique<TRangeItem>(kSetAll, 0, 0));
  all.addItem(kSetClosed, 50, 90, 0);
  combined = all.combineRanges(vtInteger);
  EXPECT_EQ(combined->set, kSetAll);
  EXPECT_EQ(combined->min, 5);  // the running bounds when the all-values item is met
  EXPECT_EQ(combined->max, 9);
}

// Copies are new objects appended after the existing items and keep nRecode, but hasDefaultRecode
// is not copied.
TEST(RangeList, CopyRangeAppendsCopiesInOrder) {
  TRange from;
  from.addItem(kSetClosed, 7, 9, 2);
  from.hasDefaultRecode = true;
  TRange to;
  to.addItem(kSetClosed, 1, 3, 1);
  to.copyRange(&from);
  EXPECT_THAT(itemsOf(to), ::testing::ElementsAre(IsItem(kSetClosed, 1, 3), IsItem(kSetClosed, 7, 9)));
  EXPECT_NE(to.getRangeItem(1), from.getRangeItem(0));
  EXPECT_EQ(to.getRangeItem(1)->nRecode, 2);
  EXPECT_FALSE(to.hasDefaultRecode);
}

// ------------------------------------------------------------------ recoding

TEST(RangeRecode, FirstMatchingItemThenDefaultThenValue) {
  // nRecodeNumeric returns the recode of the first matching item, then the default if
  // hasDefaultRecode is set (nDefaultRecode is 0 here), and otherwise the value itself.
  // sRecodeNumeric falls back to the value as text, e.g. 4.5 gives "4.5".
  TRange range;
  TRangeItem* low = range.addItem(kSetClosed, 1, 3, 1);
  TRangeItem* high = range.addItem(kSetClosed, 7, 9, 2);
  low->sRecode = u"low";
  high->sRecode = u"high";
  EXPECT_EQ(range.nRecodeNumeric(2), 1);
  EXPECT_EQ(range.nRecodeNumeric(8), 2);
  EXPECT_EQ(range.nRecodeNumeric(4), 4);
  EXPECT_EQ(range.sRecodeNumeric(8), u"high");
  EXPECT_EQ(range.sRecodeNumeric(4.5), u"4.5");
  range.hasDefaultRecode = true;
  range.sDefaultRecode = u"other";
  EXPECT_EQ(range.nRecodeNumeric(4), 0);
  EXPECT_EQ(range.sRecodeNumeric(4), u"other");

  TRange text;
  text.itemType = kRangeString;
  text.addRangeItem(new TRangeItem(kSetClosed, Text(u"A"), Text(u"C"), vtString));
  text.getRangeItem(0)->nRecode = 10;
  text.getRangeItem(0)->sRecode = u"abc";
  // Without a matching item, nRecodeAlpha reads the text as an integer and gives 0 when it is not
  // one, e.g. "X" or "4.5". sRecodeAlpha returns the text unchanged; when hasDefaultRecode is set,
  // both return the defaults instead.
  EXPECT_EQ(text.nRecodeAlpha(u"B"), 10);
  EXPECT_EQ(text.sRecodeAlpha(u"B"), u"abc");
  EXPECT_EQ(text.nRecodeAlpha(u"42"), 42);
  EXPECT_EQ(text.nRecodeAlpha(u"X"), 0);
  EXPECT_EQ(text.nRecodeAlpha(u"4.5"), 0);
  EXPECT_EQ(text.sRecodeAlpha(u"X"), u"X");
  text.hasDefaultRecode = true;
  text.nDefaultRecode = -1;
  text.sDefaultRecode = u"?";
  EXPECT_EQ(text.nRecodeAlpha(u"42"), -1);
  EXPECT_EQ(text.sRecodeAlpha(u"X"), u"?");
}

// ------------------------------------------------------------ free functions

TEST(RangeHelpers, GetPossibleValue) {
  struct Case {
    const char16_t *low, *high, *avoid, *given, *expected;
  };
  // Arguments are low, high, avoid and given. A given value that reads as a number is returned as
  // is, padding included, while "x" is replaced by a proposal. For example, 1..9 proposes 0, which
  // lies below the range; 0..9 proposes 10, or 11 when 10 must be avoided; 0..0.5 proposes 1.5.
  const Case cases[] = {
      {u"1", u"9", u"", u"", u"0"},      {u"0", u"9", u"", u"", u"10"},   {u"0", u"9", u"10", u"", u"11"},
      {u"0", u"9", u"", u" 99 ", u" 99 "}, {u"", u"", u"", u"", u""},      {u"", u"", u"0", u"", u"1"},
      {u"", u"", u"5", u"", u"0"},       {u"", u"0", u"", u"", u"1"},      {u"0", u"", u"", u"", u"1"},
      {u"", u"9", u"0", u"", u"10"},     {u"", u"0", u"1", u"", u"2"},     {u"0", u"", u"1", u"", u"2"},
      {u"1", u"", u"0", u"", u"2"},      {u"1", u"9", u"5", u"", u"0"},    {u"1", u"9", u"0", u"", u"10"},
      {u"0", u"0.5", u"", u"", u"1.5"},  {u" 0 ", u" 9 ", u"", u"x", u"10"},
      // Bounds that are not numbers count as absent instead of failing.
      {u"A", u"Z", u"", u"", u""},       {u"A", u"9", u"", u"", u"0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetPossibleValue(c.low, c.high, c.avoid, c.given), Text(c.expected))
        << toUtf8(c.low) << "|" << toUtf8(c.high) << "|" << toUtf8(c.avoid) << "|" << toUtf8(c.given);
}

TEST(RangeHelpers, BoundChecksAndNameCleanUp) {
  struct Check {
    const char16_t *low, *high;
    bool range, recode;
  };
  // The RANGE check needs a numeric low not above high, with high optional; the RECODE check also
  // accepts an empty low. Text that is not a number fails both checks.
  const Check checks[] = {
      {u"", u"", false, true}, {u"", u"5", false, true}, {u"5", u"", true, true},   {u"1", u"9", true, true},
      {u"9", u"1", false, false}, {u"5", u"5", true, true}, {u"a", u"5", false, false},
  };
  for (const Check& c : checks) {
    EXPECT_EQ(ChequeoMinMaxRANGE(c.low, c.high), c.range) << toUtf8(c.low) << "|" << toUtf8(c.high);
    EXPECT_EQ(ChequeoMinMaxRECODE(c.low, c.high), c.recode) << toUtf8(c.low) << "|" << toUtf8(c.high);
  }
  // GetPossibleSize counts the digits before the decimal point, e.g. 3 for "123.45", and gives 0
  // for empty text. DeleteFirstNumeric moves the leading number to the end ("12abc" gives
  // "abc12"), returns empty text when the input is only digits, and leaves text without a leading
  // digit unchanged.
  EXPECT_EQ(GetPossibleSize(u"123.45"), 3);
  EXPECT_EQ(GetPossibleSize(u"12345"), 5);
  EXPECT_EQ(GetPossibleSize(u""), 0);
  EXPECT_EQ(DeleteFirstNumeric(u"12abc"), u"abc12");
  EXPECT_EQ(DeleteFirstNumeric(u" 1 x2"), u"x2 1");
  EXPECT_EQ(DeleteFirstNumeric(u"1234"), u"");
  EXPECT_EQ(DeleteFirstNumeric(u"abc"), u"abc");
}

}  // namespace
}  // namespace zpdb
