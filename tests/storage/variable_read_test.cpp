// Read path: files written by the writers are read back through the column
// reader (every format, across windows) and the text readers; windows,
// lookup files, instruction codes, and read faults.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "storage/storage_support.hpp"
#include "support/faulty_file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::testing {
namespace {

using V = ValueState;

// The value and state the column reader should report for one slot.
struct Expected {
  double value;
  ValueState state;
};

// One row of the numeric round trip: `count` elements are made by `input(i)`, slot i+1 must read
// back as `expected(i)`, and `define`, when set, adjusts the variable before anything is written.
struct NumberCase {
  const char* name;
  const char16_t* type;
  const char16_t* format;
  int width;
  int count;
  std::function<Input(int)> input;
  std::function<Expected(int)> expected;
  std::function<void(TZpVariable&)> define = nullptr;
};

// Writes `count` elements and opens the variable for reading.
TZpVariable* writeAndOpen(StorageTest& test, TZpVariable* v, int count, const std::function<Input(int)>& input) {
  // The order matters: elements are stored only after saveFileInit, the file is committed and
  // closed, and only then reopened with openVar for reading.
  EXPECT_TRUE(v->saveFileInit()) << toUtf8(v->getLastError());
  for (int i = 0; i < count; ++i) EXPECT_TRUE(storeAndWrite(*v, input(i))) << i;
  EXPECT_TRUE(v->saveFileCommit());
  EXPECT_TRUE(v->closeVarFile());
  EXPECT_TRUE(v->openVar()) << toUtf8(v->getLastError());
  (void)test;
  return v;
}

// Each instantiated NumberCase runs once on a fresh fixture with its own scratch directory.
class NumberRoundTrip : public StorageTest, public ::testing::WithParamInterface<NumberCase> {};

// Reads back every slot in one call, then a short run across the first window boundary, then a
// slot far past the end.
TEST_P(NumberRoundTrip, ColumnReaderDecodesEveryWindow) {
  const NumberCase& c = GetParam();
  TZpVariable* v = makeVariable(c.type, c.format, c.width);
  // Applied before writing, so codes, range and decimals are in place when the values are stored
  // and when they are classified.
  if (c.define) c.define(*v);
  writeAndOpen(*this, v, c.count, c.input);
  ColumnReader reader(*v);
  const auto n = static_cast<std::size_t>(c.count);
  std::vector<double> values(n);
  std::vector<ValueState> states(n);
  // Slots are 1-based: this asks for slots 1 to count, so values[i] and states[i] belong to slot
  // i+1.
  ASSERT_TRUE(reader.read(1, n, values.data(), states.data())) << toUtf8(reader.lastError());
  for (int i = 0; i < c.count; ++i) {
    const Expected e = c.expected(i);
    ASSERT_EQ(values[i], e.value) << "slot " << i + 1;
    ASSERT_EQ(states[i], e.state) << "slot " << i + 1;
  }
  // A ragged run across the first window boundary, read after a later window.
  const long long boundary = v->getWindowSlots();
  // With Pck7, whose window holds 73,120 slots, first = min(73118, 79995) = 73118, so slots 73,118
  // to 73,122 straddle the boundary after a read that ended in the last window. When the whole
  // file fits one window, the last five slots are read instead.
  const long long first = std::min<long long>(boundary - 2, c.count - 5);
  ASSERT_TRUE(reader.read(first, 5, values.data(), states.data()));
  for (int k = 0; k < 5; ++k) {
    // Slot first+k was made from input index first-1+k.
    const Expected e = c.expected(static_cast<int>(first) - 1 + k);
    EXPECT_EQ(values[k], e.value) << "slot " << first + k;
    EXPECT_EQ(states[k], e.state) << "slot " << first + k;
  }
  // Past the end: an error, never bytes of an earlier window.
  EXPECT_FALSE(reader.read(c.count + 1000000LL, 1, values.data(), states.data()));
  // The reader's error is matched by this phrase, so a reader change to that message breaks the
  // test.
  EXPECT_NE(toUtf8(reader.lastError()).find("past the last element"), std::string::npos) << toUtf8(reader.lastError());
}

// Makes a define hook: the range turns range checking on, and both codes are set with the
// not-applicable flag. Per the expectations below, an out-of-range value that is not the
// not-applicable code reads back as the missing code, in the Missing state.
const auto kCodes = [](double missing, double notApplicable, const char16_t* range) {
  return [=](TZpVariable& v) {
    setRange(v, range);
    v.setMissingCode(missing);
    v.setNotApplicableCode(notApplicable);
    v.setHasNotApplicableCode(true);
  };
};

// Each case's name becomes the test name suffix. Among the rows, SngTruncated expects i + 0.7 to
// read back as i, and IntLow16Bits expects each input to come back as its low 16 bits taken as a
// signed value, so 40,000 reads as -25,536.
INSTANTIATE_TEST_SUITE_P(
    Formats, NumberRoundTrip,
    ::testing::Values(
        // Two windows of 73,120 slots; codes 127 missing and 126 not applicable.
        NumberCase{"Pck7", u"INTEGER", u"PCK", 7, 80000, [](int i) { return Input(i % 128); },
                   [](int i) -> Expected {
                     // Inputs cycle 0 to 127, all of which fit 7 bits. For i = 110, x = 110 is
                     // outside 0 to 99 and is not 126, so the slot reads {127, Missing}.
                     const int x = i % 128;
                     if (x <= 99) return {double(x), V::Valid};
                     if (x == 126) return {126, V::NotApplicable};
                     return {127, V::Missing};
                   },
                   kCodes(127, 126, u"0 TO 99")},
        NumberCase{"Bin5", u"INTEGER", u"BIN", 5, 1000, [](int i) { return Input(i % 32); },
                   [](int i) -> Expected { return {double(i % 32), V::Valid}; }},
        // Widths above 16 bits classify without a table.
        NumberCase{"Pck20", u"INTEGER", u"PCK", 20, 30000, [](int i) { return Input((i * 37) % 1048576); },
                   [](int i) -> Expected {
                     // With i below 30,000 the products stay under 2^20 except through the modulo.
                     // For example, i = 27028 gives x = 1,000,036, which is above 999,999, so the
                     // slot reads {1048575, Missing}.
                     const int x = (i * 37) % 1048576;
                     return x <= 999999 ? Expected{double(x), V::Valid} : Expected{1048575, V::Missing};
                   },
                   kCodes(1048575, 1048574, u"0 TO 999999")},
        NumberCase{"PckReal", u"REAL", u"PCK", 14, 3000, [](int i) { return Input((i % 1000) / 100.0); },
                   [](int i) -> Expected { return {(i % 1000) / 100.0, V::Valid}; },
                   [](TZpVariable& v) {
                     // Two decimals on a 14-bit packed real; i = 1234 stores 2.34 and must read
                     // back exactly as 2.34.
                     v.setVarDecimals(2);
                     v.setExternFormat(u"%8.0f");
                   }},
        NumberCase{"PckBool", u"BOOL", u"PCK", 2, 1000, [](int i) { return Input(std::array{0, 1, 2, 7}[i % 4]); },
                   [](int i) -> Expected {
                     // Inputs 0, 1, 2 and 7 cycle. 2 is the not-applicable code, and 7, which does
                     // not fit 2 bits, reads back as 3, the missing code, in the Missing state.
                     return std::array{Expected{0, V::Valid}, Expected{1, V::Valid}, Expected{2, V::NotApplicable},
                                       Expected{3, V::Missing}}[i % 4];
                   },
                   [](TZpVariable& v) {
                     // Codes only, with no range, so every value that is not a code is Valid.
                     v.setNotApplicableCode(2);
                     v.setMissingCode(3);
                   }},
        NumberCase{"Lng", u"INTEGER", u"LNG", 32, 40000, [](int i) { return Input(i - 20000); },
                   [](int i) -> Expected {
                     // x runs from -20,000 to 19,999, and only |x| ≤ 100 is Valid. i = 0 gives x =
                     // -20000, which reads as {-999, Missing}; i = 20050 gives x = 50, which is
                     // Valid.
                     const int x = i - 20000;
                     if (std::abs(x) <= 100) return {double(x), V::Valid};
                     return x == -998 ? Expected{-998, V::NotApplicable} : Expected{-999, V::Missing};
                   },
                   kCodes(-999, -998, u"-100 TO 100")},
        NumberCase{"LngNoRange", u"INTEGER", u"LNG", 32, 20000, [](int i) { return Input(i * 1000); },
                   [](int i) -> Expected { return {i * 1000.0, V::Valid}; }},
        NumberCase{"SngTruncated", u"REAL", u"SNG", 32, 20000, [](int i) { return Input(i + 0.7); },
                   [](int i) -> Expected { return {double(i), V::Valid}; }},
        NumberCase{"IntLow16Bits", u"INTEGER", u"INT", 16, 70000, [](int i) { return Input(i); },
                   [](int i) -> Expected { return {double(static_cast<std::int16_t>(i)), V::Valid}; }},
        NumberCase{"Dbl", u"REAL", u"DBL", 64, 20000, [](int i) { return Input(i * 0.25); },
                   [](int i) -> Expected {
                     // Values run up to 4,999.75. i = 4001 gives 1,000.25, which is above the
                     // range, so it reads as {-2, Missing}.
                     return i * 0.25 <= 1000 ? Expected{i * 0.25, V::Valid} : Expected{-2, V::Missing};
                   },
                   kCodes(-2, -1, u"0 TO 1000")},
        NumberCase{"ChrDigits", u"INTEGER", u"CHR", 6, 20000, [](int i) { return Input(i); },
                   [](int i) -> Expected { return {double(i), V::Valid}; },
                   [](TZpVariable& v) { v.setVarDecimals(0); }},
        NumberCase{"ChrRealDigits", u"REAL", u"CHR", 6, 3000, [](int i) { return Input((i % 1000) / 100.0); },
                   [](int i) -> Expected { return {(i % 1000) / 100.0, V::Valid}; },
                   [](TZpVariable& v) {
                     // Six characters with two decimals, so 9.99 must come back as 9.99 from the
                     // text form.
                     v.setVarDecimals(2);
                     v.setExternSize(6);
                   }}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

// A text round trip: an empty input is written as a missing element, and `expected` is the text as
// read back, padded or cut to the width.
struct TextCase {
  const char* name;
  const char16_t* format;
  int width;
  std::function<Text(int)> input;
  std::function<Text(int)> expected;
};

// Each instantiated TextCase runs with a fresh fixture.
class TextRoundTrip : public StorageTest, public ::testing::WithParamInterface<TextCase> {};

// Three read paths must agree on the same 20,000 elements: the column reader in bulk, readCHR at
// chosen slots, and readZPCHR in sequence.
TEST_P(TextRoundTrip, ColumnReaderAndTextReadersAgree) {
  constexpr int kCount = 20000;
  const TextCase& c = GetParam();
  TZpVariable* v = makeVariable(u"STRING", c.format, c.width);
  // The missing text is longer than any width used here, so it reads back cut to the width: "MISS"
  // at width 4, "MIS" at width 3.
  v->setMissingText(u"MISSING");
  writeAndOpen(*this, v, kCount, [&](int i) { return Input(c.input(i)); });
  ColumnReader reader(*v);
  std::vector<Text> values(kCount);
  std::vector<ValueState> states(kCount);
  ASSERT_TRUE(reader.readText(1, kCount, values.data(), states.data())) << toUtf8(reader.lastError());
  for (int i = 0; i < kCount; ++i) {
    // An empty input marks a missing element, which the reader reports as Missing while returning
    // the missing text.
    const bool missing = c.input(i).empty();
    ASSERT_EQ(values[i], c.expected(i)) << i;
    ASSERT_EQ(states[i], missing ? V::Missing : V::Valid) << i;
  }
  // readCHR and readZPCHR give the same texts, in any order and in sequence.
  for (long long slot : {kCount, 1, 7777}) {
    // Slots are visited out of order (last, first, middle), so each readCHR must position itself.
    ASSERT_TRUE(v->readCHR(slot));
    EXPECT_EQ(v->getStringValue(), c.expected(static_cast<int>(slot) - 1));
  }
  // Twenty-one sequential reads from slot 15,990 to 16,010, each advancing one slot from where
  // initReadLoop started.
  ASSERT_TRUE(v->initReadLoop(15990));
  for (int slot = 15990; slot <= 16010; ++slot) {
    ASSERT_TRUE(v->readZPCHR()) << slot;
    EXPECT_EQ(v->getStringValue(), c.expected(slot - 1)) << slot;
  }
  // Slot 20,001 does not exist; readText of slots 20,000 to 20,001 fails as a whole because its
  // second slot is past the end.
  EXPECT_FALSE(v->readCHR(kCount + 1));
  EXPECT_FALSE(reader.readText(kCount, 2, values.data(), states.data()));
}

// Uni expects each seventh element, e.g. i = 14, to read as "MIS". Utf8 expects é plus a digit,
// three bytes in UTF-8, to read back with one trailing blank to fill width 4, e.g. i = 4 gives "é4
// ".
INSTANTIATE_TEST_SUITE_P(
    Formats, TextRoundTrip,
    ::testing::Values(
        // Trailing blanks stay part of an 8-bit element; every tenth is missing.
        TextCase{"Chr", u"CHR", 4, [](int i) { return i % 10 == 3 ? Text() : u"a" + ToString(i % 100); },
                 [](int i) {
                   // For i = 5, "a5" is padded to "a5  "; for i = 13 the element is missing and
                   // reads as "MISS".
                   Text t = i % 10 == 3 ? Text(u"MISS") : u"a" + ToString(i % 100);
                   t.resize(4, u' ');
                   return t;
                 }},
        // NUL padding ends a UTF-16 element.
        TextCase{"Uni", u"UNI", 3, [](int i) { return i % 7 == 0 ? Text() : u"\u00e9" + ToString(i % 10); },
                 [](int i) { return i % 7 == 0 ? Text(u"MIS") : u"\u00e9" + ToString(i % 10); }},
        TextCase{"Utf8", u"UTF8", 4, [](int i) { return i % 10 == 3 ? Text() : u"\u00e9" + ToString(i % 10); },
                 [](int i) { return i % 10 == 3 ? Text(u"MISS") : u"\u00e9" + ToString(i % 10) + u" "; }}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ windows

TEST_F(StorageTest, PackedWindowsStartOnGroupsAndPckWindowsAreSwapped) {
  // The same 40 elements, first 5, 1, 7, 0 and then zeros, written at width 3 in both packed
  // formats.
  for (const char16_t* format : {u"PCK", u"BIN"}) {
    TZpVariable* v = makeVariable(u"INTEGER", format, 3, toUtf8(format) + ".dat");
    writeAndOpen(*this, v, 40, [](int i) { return Input(i < 4 ? std::array{5, 1, 7, 0}[i] : 0); });
    // At width 3, 32 slots take 96 bits, or 12 bytes, so slot 33 starts the second group at byte
    // 12, and getSlotMin maps byte 12 back to slot 33.
    EXPECT_EQ(v->getOffSet(33), 12);
    EXPECT_EQ(v->getSlotMin(12), 33);
    // A window started on a group's first slot begins there, at that group's file offset.
    ASSERT_TRUE(v->initReadLoop(33));
    EXPECT_EQ(v->getWindowFirst(), 33);
    EXPECT_EQ(VariableInternals::fileOffset(*v), 12);
    // Slot 2 lies inside the first group, so the window is moved back to slot 1 and the read
    // offset becomes 3.
    ASSERT_TRUE(v->initReadLoop(2));
    EXPECT_EQ(v->getWindowFirst(), 1);
    EXPECT_EQ(VariableInternals::readOffset(*v), 3);
    // The fields 5, 1, 7, 0 in 3 bits from the top give 101 001 111 000, which is 0xA7 0x80 in the
    // word's high bytes. The PCK window holds those bytes first, while the BIN window holds the
    // same word with its bytes reversed.
    const unsigned char* window = VariableInternals::readBuffer(*v);
    const Bytes first(window, window + 4);
    EXPECT_EQ(first, format == Text(u"PCK") ? bytesOf({0xA7, 0x80, 0x00, 0x00}) : bytesOf({0x00, 0x00, 0x80, 0xA7}))
        << toUtf8(format);
  }
}

// A packed file cut inside its last word: the elements of that word are past
// the end, never read as zeros.
TEST_F(StorageTest, PackedFileCutInsideItsLastWordEndsBeforeThatWord) {
  // Width 8: elements 9 and 10 (and the padding) fill the third word, bytes 8 to 11.
  for (int cut : {1, 2}) {
    // Width 8 puts four elements in each 4-byte word, so 10 elements (70 to 79) fill three words,
    // 12 bytes in all.
    TZpVariable* v = makeVariable(u"INTEGER", u"PCK", 8, "cut" + std::to_string(cut) + ".dat");
    writeAndOpen(*this, v, 10, [](int i) { return Input(70 + i); });
    v->closeVarFile();
    // This cuts 1 or 2 bytes from the third word, leaving 11 or 10 bytes.
    std::filesystem::resize_file(dir_ / ("cut" + std::to_string(cut) + ".dat"), 12 - cut);
    ASSERT_TRUE(v->openVar());
    ColumnReader reader(*v);
    std::vector<double> values(10);
    std::vector<ValueState> states(10);
    // The first two words are whole, so slots 1 to 8 still read, and slot 8 holds 70 + 7 = 77.
    ASSERT_TRUE(reader.read(1, 8, values.data(), states.data())) << toUtf8(reader.lastError());
    EXPECT_EQ(values[7], 77);
    // Slots 9 and 10 lived only in the cut word, so the read fails instead of yielding zeros.
    EXPECT_FALSE(reader.read(9, 2, values.data(), states.data())) << "cut by " << cut << ": read " << values[0];
    EXPECT_NE(toUtf8(reader.lastError()).find("past the last element"), std::string::npos) << toUtf8(reader.lastError());
  }
}

TEST_F(StorageTest, TextReadersDecodeNumbersAndAdvanceWindows) {
  // "CHR" REAL with two decimals: the digits 12345 read as 123.45.
  TZpVariable* real = makeVariable(u"REAL", u"CHR", 5, "r.dat");
  // Two implied decimals: the stored digits are divided by 100 when read as a real.
  real->setVarDecimals(2);
  // Fifteen bytes make three width-5 elements: "12345", "  7.5" and "abc  ".
  writeFile("r.dat", bytesOf("12345  7.5abc  "));
  ASSERT_TRUE(real->openVar());
  ASSERT_TRUE(real->readCHR(1));
  EXPECT_DOUBLE_EQ(real->getRealValue(), 123.45);
  EXPECT_EQ(real->getStringValue(), u"12345");  // the digits as stored
  ASSERT_TRUE(real->readCHR(2));  // leading blanks skipped
  // The explicit point does not cancel the implied decimals, so 7.5 reads as 0.075.
  EXPECT_DOUBLE_EQ(real->getRealValue(), 0.075);
  ASSERT_TRUE(real->readCHR(3));  // no digits: 0
  EXPECT_DOUBLE_EQ(real->getRealValue(), 0.0);

  // Sequential reading loads the next window exactly when it passes the last slot.
  TZpVariable* text = makeVariable(u"STRING", u"CHR", 1000, "t.dat");
  writeAndOpen(*this, text, 130, [](int i) { return Input(ToString(i + 1)); });
  ASSERT_TRUE(text->initReadLoop(5));
  EXPECT_EQ(text->getWindowFirst(), 5);
  EXPECT_EQ(text->getWindowLast(), 68);
  // Reading slot 69 is what moves the window to start at 69; afterwards the next slot to read is
  // 70.
  for (int slot = 5; slot <= 69; ++slot) {
    ASSERT_TRUE(text->readZPCHR());
    EXPECT_EQ(Trim(text->getStringValue()), ToString(slot));
  }
  EXPECT_EQ(text->getWindowFirst(), 69);
  EXPECT_EQ(text->getReadSlot(), 70);
}

// For each text kind, the value set must come back unchanged.
TEST_F(StorageTest, StringValueFollowsTextKind) {
  TZpVariable* v = makeVariable(u"STRING", u"CHR", 4);
  for (int kind : {tkAnsi, tkUtf16, tkUtf8}) {
    v->setTextKind(kind);
    v->setStringValue(u"\u00e9t\u00e9");
    EXPECT_EQ(v->getStringValue(), Text(u"\u00e9t\u00e9")) << kind;
  }
  v->setTextKind(tkAnsi);
  // A character the 8-bit code page cannot hold comes back as "?" in the 8-bit value.
  v->setStringValue(u"\u4e2d");  // not in the 8-bit code page
  EXPECT_EQ(v->getAnsiValue(), "?");
}

TEST_F(StorageTest, LookupFileBecomesSortedKeyValueList) {
  // Leading blanks and CRLF endings are mixed in. The first word becomes the key and the rest,
  // trimmed at both ends but with its inner double blank kept, the value. A line of one word gets
  // an empty key.
  writeFile("regions.txt", bytesOf("  02   South  coast  \r\n01 North region\r\nlonely\r\n"));
  TZpVariable* v = makeVariable(u"STRING", u"LOOKUP", 10, "regions.txt");
  ASSERT_TRUE(v->openVar()) << toUtf8(v->getLastError());
  const TStringList* list = v->getLookupList();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 3);
  // Entries come out in key order, with 01 before 02 and the keyless line last, whatever their
  // order in the file.
  EXPECT_EQ(list->Strings(0), u"01=North region");
  EXPECT_EQ(list->Strings(1), u"02=South  coast");
  EXPECT_EQ(list->Strings(2), u"=lonely");

  // An empty lookup file fails to open and leaves no list behind.
  writeFile("empty.txt", {});
  TZpVariable* empty = makeVariable(u"STRING", u"LOOKUP", 10, "empty.txt");
  EXPECT_FALSE(empty->openVar());
  EXPECT_EQ(empty->getLookupList(), nullptr);
}

TEST_F(StorageTest, ReadInstructionCodes) {
  struct Case {
    const char16_t* type;
    const char16_t* format;
    int code;
    int code2010;
  };
  // Formats or type pairs without a reader give -1. BOOL/PCK is the only pair where the two codes
  // differ: the second gives it the INTEGER/PCK code, 114.
  for (const Case& c :
       {Case{u"INTEGER", u"BIN", 116, 116}, Case{u"REAL", u"BIN", 117, 117}, Case{u"STRING", u"BIN", -1, -1},
        Case{u"INTEGER", u"PCK", 114, 114}, Case{u"REAL", u"PCK", 115, 115}, Case{u"BOOL", u"PCK", -1, 114},
        Case{u"INTEGER", u"CHR", 120, 120}, Case{u"REAL", u"CHR", 121, 121}, Case{u"STRING", u"CHR", 122, 122},
        Case{u"BOOL", u"CHR", -1, -1}, Case{u"REAL", u"DBASE", 134, 134}, Case{u"BOOL", u"LNG", 130, 130},
        Case{u"STRING", u"SNG", 131, 131}, Case{u"INTEGER", u"INT", 129, 129}, Case{u"INTEGER", u"DBL", 132, 132},
        Case{u"STRING", u"UNI", 237, 237}, Case{u"STRING", u"LOOKUP", 112, 112},
        Case{u"INTEGER", u"UTF8", -1, -1}, Case{u"INTEGER", u"SPSS", -1, -1}}) {
    // The width is the same for every case; only the type and format choose the code.
    TZpVariable* v = makeVariable(c.type, c.format, 8);
    EXPECT_EQ(v->getReadInstructionCode(), c.code) << toUtf8(c.type) << "/" << toUtf8(c.format);
    EXPECT_EQ(v->getReadInstructionCode2010(), c.code2010) << toUtf8(c.type) << "/" << toUtf8(c.format);
  }
}

// ------------------------------------------------------------ faults

TEST_F(StorageTest, OpenRefusesMissingFilesBadWidthsAndFormatsWithoutReader) {
  struct Case {
    const char16_t* type;
    const char16_t* format;
    int width;
    bool fileExists;
  };
  // The refusals are: no file for LNG or LOOKUP; PCK widths 0 and 33; CHR width 0 and UNI width
  // 1,024; and DBASE or SPSS INTEGER variables even though a file exists.
  for (const Case& c : {Case{u"INTEGER", u"LNG", 32, false}, Case{u"STRING", u"LOOKUP", 8, false},
                        Case{u"INTEGER", u"PCK", 0, true}, Case{u"INTEGER", u"PCK", 33, true},
                        Case{u"STRING", u"CHR", 0, true}, Case{u"STRING", u"UNI", 1024, true},
                        Case{u"INTEGER", u"DBASE", 8, true}, Case{u"INTEGER", u"SPSS", 8, true}}) {
    SCOPED_TRACE(toUtf8(c.format) + std::to_string(c.width));
    // Each case starts from no file, and 64 zero bytes are written only when the case needs the
    // file present.
    std::filesystem::remove(dir_ / "v.dat");
    if (c.fileExists) writeFile("v.dat", Bytes(64, 0));
    TZpVariable* v = makeVariable(c.type, c.format, c.width);
    EXPECT_FALSE(v->openVar());
    EXPECT_FALSE(v->getLastError().empty());
    // After a failed open, the sequential reader cannot start either.
    EXPECT_FALSE(v->initReadLoop(1));
  }
}

TEST_F(StorageTest, ReadsFailOnDeletedTruncatedAndUnreadableFiles) {
  TZpVariable* v = makeVariable(u"INTEGER", u"LNG", 32);
  // At 4 bytes per element, 40,000 elements make 160,000 bytes, and slot s holds s - 1.
  writeAndOpen(*this, v, 40000, [](int i) { return Input(i); });
  ColumnReader reader(*v);
  double value;
  ValueState state;

  FaultyFileSystem faulty;
  ScopedFileSystem scope(faulty);
  // Reads see only the first 100,000 bytes: slot 25,000 is the last one.
  faulty.truncateReads(toFsPath(path("v.dat")), 100000);
  // A limit of 100,000 readable bytes leaves 25,000 four-byte slots, so slot 25,000 reads 24,999
  // and slot 25,001 fails with its number in the error.
  ASSERT_TRUE(reader.read(25000, 1, &value, &state));
  EXPECT_EQ(value, 24999);
  EXPECT_FALSE(reader.read(25001, 1, &value, &state));
  EXPECT_NE(toUtf8(reader.lastError()).find("25001"), std::string::npos);

  faulty.clear();
  // Every read of the file now fails, so slot 39,000 cannot be loaded.
  faulty.failReads(toFsPath(path("v.dat")));
  EXPECT_FALSE(reader.read(39000, 1, &value, &state));
  EXPECT_FALSE(reader.lastError().empty());

  faulty.clear();
  std::filesystem::remove(dir_ / "v.dat");
  EXPECT_FALSE(reader.read(1, 1, &value, &state));  // a window not held: the file is needed
  EXPECT_FALSE(reader.lastError().empty());
  EXPECT_FALSE(v->readCHR(1));
  // After all these failures, no file handle is left open.
  EXPECT_EQ(faulty.openFileCount(), 0);

  // Slot 0 does not exist; a variable never opened cannot be read.
  EXPECT_FALSE(reader.read(0, 1, &value, &state));
  // The file exists, but the variable was never opened, so the reader refuses with "not opened".
  TZpVariable* closed = makeVariable(u"INTEGER", u"LNG", 32, "c.dat");
  writeFile("c.dat", Bytes(8, 0));
  ColumnReader unopened(*closed);
  EXPECT_FALSE(unopened.read(1, 1, &value, &state));
  EXPECT_NE(toUtf8(unopened.lastError()).find("not opened"), std::string::npos);
}

// Slots near the 64-bit limit: their byte offsets do not fit a file offset,
// so they are past the end, never an overflow into a slot that exists.
TEST_F(StorageTest, SlotsNearTheLimitArePastTheEnd) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  struct Case {
    const char16_t* type;
    const char16_t* format;
    int width;
  };
  for (const Case& c : {Case{u"INTEGER", u"LNG", 32}, Case{u"INTEGER", u"INT", 16}, Case{u"REAL", u"DBL", 64},
                        Case{u"INTEGER", u"PCK", 3}, Case{u"INTEGER", u"BIN", 32}, Case{u"STRING", u"CHR", 3},
                        Case{u"STRING", u"UNI", 2}}) {
    const std::string file = toUtf8(c.format) + ".dat";
    TZpVariable* v = makeVariable(c.type, c.format, c.width, file);
    const bool text = Text(c.type) == u"STRING";
    writeAndOpen(*this, v, 5, [text](int i) { return text ? Input(u"ab") : Input(i); });
    ColumnReader reader(*v);
    // For 4-byte LNG slots, kMax / 4 + 1 times 4 exceeds kMax, so the byte offset cannot be
    // formed. Slot 64 is simply past the five elements written; at PCK width 3 it is the last slot
    // of the second group.
    for (long long slot : {kMax, kMax / 2, kMax / 4 + 1, kMax / 8 + 1, kMax / 32 + 1, kMax - 64000, 64LL}) {
      double value = 0;
      Text word;
      ValueState state{};
      // Text variables go through readText and numeric ones through read, since the reader refuses
      // the wrong kind.
      const bool ok = text ? reader.readText(slot, 1, &word, &state) : reader.read(slot, 1, &value, &state);
      EXPECT_FALSE(ok) << toUtf8(c.format) << " " << slot;
      EXPECT_NE(toUtf8(reader.lastError()).find("past the last element"), std::string::npos)
          << toUtf8(c.format) << " " << slot << ": " << toUtf8(reader.lastError());
      // readCHR must refuse the same slots as the column reader.
      if (text) {
        EXPECT_FALSE(v->readCHR(slot)) << slot;
      }
    }
    double value = 0;
    ValueState state{};
    if (!text) {
      // The failed reads must leave the reader able to read slot 5 of the same variable.
      EXPECT_TRUE(reader.read(5, 1, &value, &state)) << toUtf8(c.format);  // still readable after
    }
  }
  TZpVariable* packed = makeVariable(u"INTEGER", u"PCK", 32, "p32.dat");
  // No byte offset exists for slot kMax at 32 bits per slot, so -1 is returned.
  EXPECT_EQ(packed->getOffSet(kMax), -1);
  // Mapping an offset back gives the first slot of its 32-slot group: slot 1 + 32k, reached by
  // subtracting (slot - 1) mod 32.
  EXPECT_EQ(packed->getSlotMin(packed->getOffSet(kMax / 8)), kMax / 8 - (kMax / 8 - 1) % 32);
}

TEST_F(StorageTest, ColumnReaderRefusesTheWrongKindOfValue) {
  TZpVariable* text = makeVariable(u"STRING", u"CHR", 2, "t.dat");
  writeAndOpen(*this, text, 3, [](int) { return Input(u"ab"); });
  TZpVariable* number = makeVariable(u"INTEGER", u"LNG", 32, "n.dat");
  writeAndOpen(*this, number, 3, [](int i) { return Input(i); });
  double value;
  Text word;
  ValueState state;
  // A numeric read of a text column and a text read of a numeric column both fail.
  EXPECT_FALSE(ColumnReader(*text).read(1, 1, &value, &state));
  EXPECT_FALSE(ColumnReader(*number).readText(1, 1, &word, &state));
}

}  // namespace
}  // namespace zpdb::testing
