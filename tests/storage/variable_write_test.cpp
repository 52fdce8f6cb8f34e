// Write path of variable data files: whole files compared byte for byte,
// value classification, buffer flushes, sizes, and file faults.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "storage/storage_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/error.hpp"
#include "support/faulty_file_system.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/storage/bit_codec.hpp"

namespace zpdb::testing {
namespace {

// One parameterized case: a variable made from type, format and width, the inputs stored and
// written in order, and the file's exact bytes after the commit. The counts are checked only when
// valid is 0 or more, and then all three are compared.
struct WriteCase {
  const char* name;
  const char16_t* type;
  const char16_t* format;
  int width;
  std::vector<Input> inputs;
  Bytes expected;
  std::function<void(TZpVariable&)> define = nullptr;
  int valid = -1, notApplicable = -1, missing = -1;  // expected counts when >= 0
};

class WholeFiles : public StorageTest, public ::testing::WithParamInterface<WriteCase> {};

// Runs the write path in the order it needs: optional definition, saveFileInit, one
// store-and-write per input, saveFileCommit, then the byte comparison and the counters, and last
// closeVarFile.
TEST_P(WholeFiles, WriteExactBytes) {
  const WriteCase& c = GetParam();
  TZpVariable* v = makeVariable(c.type, c.format, c.width);
  // The hook runs before saveFileInit, so ranges, codes and decimals are set before any value is
  // stored.
  if (c.define) c.define(*v);
  ASSERT_TRUE(v->saveFileInit()) << toUtf8(v->getLastError());
  for (const Input& in : c.inputs) ASSERT_TRUE(storeAndWrite(*v, in));
  ASSERT_TRUE(v->saveFileCommit()) << toUtf8(v->getLastError());
  EXPECT_EQ(fileBytes("v.dat"), c.expected);
  if (c.valid >= 0) {
    EXPECT_EQ(v->getValidCount(), c.valid);
    EXPECT_EQ(v->getNotApplicableCount(), c.notApplicable);
    EXPECT_EQ(v->getMissingCount(), c.missing);
  }
  EXPECT_TRUE(v->closeVarFile());
}

// Packed words fill from their most significant bit and are written little-endian. In Pck3 the
// bits 101001111000 give 0xA7 then 0x80, stored in the word's bytes 3 and 2. In Pck8FullWord, 1,
// 2, 3, 4 form 0x01020304, written as 4, 3, 2, 1 and followed by the zero word.
INSTANTIATE_TEST_SUITE_P(
    Formats, WholeFiles,
    ::testing::Values(
        // 101 001 111 000 at the top of the first word; the commit's zero
        // elements complete it.
        WriteCase{"Pck3", u"INTEGER", u"PCK", 3, {5, 1, 7, 0}, bytesOf({0x00, 0x00, 0x80, 0xA7})},
        // The seventh element (10011) straddles: 10 ends word 0, 011 starts word 1.
        WriteCase{"Pck5Straddle", u"INTEGER", u"PCK", 5, {0, 0, 0, 0, 0, 0, 19},
                  bytesOf({0x02, 0, 0, 0, 0, 0, 0, 0x60})},
        // A full last word: the commit appends one whole zero word.
        WriteCase{"Pck8FullWord", u"INTEGER", u"PCK", 8, {1, 2, 3, 4}, bytesOf({4, 3, 2, 1, 0, 0, 0, 0})},
        WriteCase{"Bin32", u"INTEGER", u"BIN", 32, {4294967295.0},
                  bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0})},
        // 12.34 × 100 is 1233.999…; the external format rounds it to 1234 (0x4D2).
        WriteCase{"PckRealRounded", u"REAL", u"PCK", 14, {12.34}, bytesOf({0x00, 0x00, 0x48, 0x13}),
                  [](TZpVariable& v) {
                    // Two decimals scale by 100: 1234 in 14 bits is 00010011010010, so the top
                    // byte is 0x13, the next is 0x48 and the rest of the word is zero.
                    v.setVarDecimals(2);
                    v.setExternFormat(u"%8.0f");
                  }},
        // BOOL: 1, 0, not applicable (code 2), missing (code 3) in two bits each.
        WriteCase{"PckBool", u"BOOL", u"PCK", 2, {1, 0, 2, 7}, bytesOf({0, 0, 0, 0x4B}),
                  [](TZpVariable& v) {
                    // Traced: 1 gives 01, 0 gives 00, and 2 gives 10 as not applicable. 7 is
                    // outside 0 to 3 and is written as the missing code 11, so the top byte is
                    // 01001011, 0x4B. The counts are 2 valid, 1 not applicable and 1 missing.
                    v.setNotApplicableCode(2);
                    v.setMissingCode(3);
                  },
                  2, 1, 1},
        WriteCase{"Lng", u"INTEGER", u"LNG", 32, {-1, 70000}, bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0})},
        WriteCase{"SngTruncates", u"REAL", u"SNG", 32, {2.9, -2.9}, bytesOf({2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})},
        WriteCase{"IntLow16Bits", u"INTEGER", u"INT", 16, {70000, -2}, bytesOf({0x70, 0x11, 0xFE, 0xFF})},
        WriteCase{"Dbl", u"REAL", u"DBL", 64, {1.5}, bytesOf({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        // An INTEGER variable stored as doubles writes its own values.
        WriteCase{"DblInteger", u"INTEGER", u"DBL", 64, {7, -3.5},
                  bytesOf({0, 0, 0, 0, 0, 0, 0x1C, 0x40, 0, 0, 0, 0, 0, 0, 0x08, 0xC0})},
        WriteCase{"ChrPadsAndCuts", u"STRING", u"CHR", 4, {u"ab", u"abcdef"}, bytesOf("ab  abcd")},
        // Elements written a word (8 bytes) at a time: texts and paddings on
        // either side of a word's end, and an element shorter than a word.
        WriteCase{"Chr11", u"STRING", u"CHR", 11, {u"abcdefghij", u"abcdefghijklm", u"abc", u"abcdefgh"},
                  bytesOf("abcdefghij abcdefghijkabc        abcdefgh   ")},
        WriteCase{"Chr8", u"STRING", u"CHR", 8, {u"abcdefgh", u"a", u"abcdefghi"}, bytesOf("abcdefgha       abcdefgh")},
        WriteCase{"Chr7", u"STRING", u"CHR", 7, {u"abcdefghi", u"ab"}, bytesOf("abcdefgab     ")},
        WriteCase{"Chr16", u"STRING", u"CHR", 16, {u"abcdefghijklmnopq", u"abcdefghi"},
                  bytesOf("abcdefghijklmnopabcdefghi       ")},
        WriteCase{"UniPadsWithNul", u"STRING", u"UNI", 3, {u"\u00e9", u"abcd"},
                  bytesOf({0xE9, 0, 0, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0})},
        WriteCase{"Utf8", u"STRING", u"UTF8", 4, {u"\u00e9"}, bytesOf({0xC3, 0xA9, ' ', ' '})},
        // A cut never splits a character: the euro sign's three bytes do not fit.
        WriteCase{"Utf8CutsWholeCharacters", u"STRING", u"UTF8", 3, {u"a\u20ac", u"ab\u00e9"}, bytesOf("a  ab ")},
        // Range 1 to 9, missing 99, not applicable 98: out of range is
        // missing unless it equals the not-applicable code.
        WriteCase{"LngCodes", u"INTEGER", u"LNG", 32, {5, 50, 98, 0},
                  bytesOf({5, 0, 0, 0, 99, 0, 0, 0, 98, 0, 0, 0, 99, 0, 0, 0}),
                  [](TZpVariable& v) {
                    // Traced: 5 is valid and written as is; 50 and 0 are out of range and written
                    // as 99; 98 is written as 98. So there are 1 valid, 1 not applicable and 2
                    // missing.
                    setRange(v, u"1 TO 9");
                    v.setMissingCode(99);
                    v.setNotApplicableCode(98);
                    // Setting the code alone is not enough: the next case leaves this flag off,
                    // and 98 becomes missing.
                    v.setHasNotApplicableCode(true);
                  },
                  1, 1, 2},
        // Without a not-applicable code the same value is missing.
        WriteCase{"LngNoNotApplicable", u"INTEGER", u"LNG", 32, {98}, bytesOf({99, 0, 0, 0}),
                  [](TZpVariable& v) {
                    setRange(v, u"1 TO 9");
                    v.setMissingCode(99);
                    v.setNotApplicableCode(98);
                  },
                  0, 0, 1},
        // An empty text is missing and is written as the missing text.
        WriteCase{"ChrMissingText", u"STRING", u"CHR", 4, {u"x", u""}, bytesOf("x   MISS"),
                  [](TZpVariable& v) { v.setMissingText(u"MISSING"); }, 1, 0, 1},
        WriteCase{"DblNotApplicable", u"REAL", u"DBL", 64, {11.0}, bytesOf({0, 0, 0, 0, 0, 0, 0x26, 0x40}),
                  [](TZpVariable& v) {
                    // 11 lies outside 0 to 10 yet equals the not-applicable code, so it is written
                    // unchanged as the double 11.0; the missing code -1 is never written here.
                    setRange(v, u"0 TO 10");
                    v.setNotApplicableCode(11);
                    v.setHasNotApplicableCode(true);
                    v.setMissingCode(-1);
                  },
                  0, 1, 0}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ classification

enum class Cls { Valid, Missing, NotApplicable };

// The not-applicable flag is read only for a value that is not valid; anything neither valid nor
// not applicable counts as missing.
Cls classOf(const TZpVariable& v) {
  if (v.getIsValid()) return Cls::Valid;
  return v.getIsNotApplicable() ? Cls::NotApplicable : Cls::Missing;
}

using StorageStore = StorageTest;

TEST_F(StorageStore, IntegerStoresTestRangeAndNotApplicableCode) {
  TZpVariable* v = makeVariable(u"INTEGER", u"LNG", 32);
  setRange(*v, u"1 TO 9");
  v->setNotApplicableCode(98);
  v->setHasNotApplicableCode(true);
  struct Case {
    double in;
    Cls cls;
    int intValue;
  };
  // 9.7 is stored as 9 and stays valid; -0.5 and NaN are missing with an integer value of 0, while
  // 50 keeps 50 though it is missing.
  for (const Case& c : {Case{5, Cls::Valid, 5}, Case{9.7, Cls::Valid, 9}, Case{50, Cls::Missing, 50},
                        Case{98, Cls::NotApplicable, 98}, Case{-0.5, Cls::Missing, 0},
                        Case{std::nan(""), Cls::Missing, 0}}) {
    v->storeInteger(c.in);
    EXPECT_EQ(classOf(*v), c.cls) << c.in;
    EXPECT_EQ(v->getIntValue(), c.intValue) << c.in;
  }
  // Above 2^32 - 1 the value is kept and tested as a real.
  v->storeInteger(5e9);
  // The test reads the real value, which keeps 5e9 exactly; the range 1 to 9 still classes it
  // missing.
  EXPECT_EQ(v->getRealValue(), 5e9);
  EXPECT_EQ(classOf(*v), Cls::Missing);
  // Without the range flag nothing is tested.
  v->setCheckRange(false);
  v->storeInteger(50);
  EXPECT_EQ(classOf(*v), Cls::Valid);
}

TEST_F(StorageStore, RealBoolAndTextStores) {
  TZpVariable* real = makeVariable(u"REAL", u"DBL", 64, "r.dat");
  setRange(*real, u"0 TO 10");
  // 10.5 lies just above the range 0 to 10, so it is missing until the same value becomes the
  // not-applicable code.
  real->storeReal(10.5);
  EXPECT_EQ(classOf(*real), Cls::Missing);
  real->setNotApplicableCode(10.5);
  real->setHasNotApplicableCode(true);
  real->storeReal(10.5);
  EXPECT_EQ(classOf(*real), Cls::NotApplicable);
  real->storeReal(2.25);
  EXPECT_EQ(classOf(*real), Cls::Valid);
  EXPECT_EQ(real->getRealValue(), 2.25);

  TZpVariable* flag = makeVariable(u"BOOL", u"PCK", 2, "b.dat");
  struct Case {
    double in;
    Cls cls;
    int intValue;
  };
  // A value outside 0 to 3 is missing, also right after a not-applicable one.
  for (const Case& c : {Case{1.9, Cls::Valid, 1}, Case{0, Cls::Valid, 0}, Case{2, Cls::NotApplicable, 2},
                        Case{-1, Cls::Missing, 3}, Case{1, Cls::Valid, 1}, Case{2, Cls::NotApplicable, 2},
                        Case{7, Cls::Missing, 3}, Case{std::nan(""), Cls::Missing, 3}}) {
    // The freshly made BOOL variable takes 2 as not applicable with no code set. Fractions are cut
    // (1.9 gives 1), and -1, 7 and NaN are stored as 3 and classed missing.
    flag->storeBool(c.in);
    EXPECT_EQ(classOf(*flag), c.cls) << c.in;
    EXPECT_EQ(flag->getIntValue(), c.intValue) << c.in;
  }
  // storeInteger of a BOOL variable keeps any non-zero value as 1.
  flag->storeInteger(5);
  EXPECT_EQ(flag->getIntValue(), 1);

  TZpVariable* text = makeVariable(u"STRING", u"CHR", 4, "t.dat");
  // An empty text is not valid; a text within the width of 4 is valid and read back unchanged as
  // its ANSI value.
  text->storeStringChar("");
  EXPECT_FALSE(text->getIsValid());
  text->storeStringChar("ab");
  EXPECT_TRUE(text->getIsValid());
  EXPECT_EQ(text->getAnsiValue(), "ab");
}

// ------------------------------------------------------------ flushes

// Reference packer, one bit at a time.
Bytes packBits(int width, const std::vector<std::uint32_t>& values, std::size_t words) {
  // The caller gives the word count, so trailing zero words such as the commit's extra word are
  // part of the expected bytes.
  Bytes out(words * 4, 0);
  std::size_t bit = 0;
  // Bit number n lands in word n / 32, in byte 3 - (n % 32) / 8 of that word, at mask 0x80 >> (n %
  // 8). Bit 0 sets 0x80 of byte 3, bit 8 sets 0x80 of byte 2, and bit 32 sets 0x80 of byte 7,
  // matching a most-significant-first little-endian word.
  for (std::uint32_t v : values)
    for (int b = width - 1; b >= 0; --b, ++bit)
      if ((v >> b) & 1u) out[(bit / 32) * 4 + 3 - (bit % 32) / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
  return out;
}

TEST_F(StorageTest, PackedBufferFlushesBeforeItsLastWord) {
  // Width 7: a 63,980-byte buffer is appended when the word that would end at
  // byte 63,980 completes, i.e. with 63,976 bytes (element 73,120 ends word 15,995).
  constexpr int kWidth = 7;
  constexpr int kCount = 80000;
  TZpVariable* v = makeVariable(u"INTEGER", u"PCK", kWidth);
  ASSERT_TRUE(v->saveFileInit());
  // 63,980 bytes is 2,285 times 28, where 28 bytes are 7 words holding exactly 32 elements of 7
  // bits; 64,000 is not a multiple of 28.
  EXPECT_EQ(VariableInternals::writeBufferSize(*v), 63980);
  std::vector<std::uint32_t> values;
  for (int i = 0; i < kCount; ++i) {
    // Multiplying by 37 and reducing mod 128 keeps every value within 7 bits while varying the bit
    // patterns that cross word edges.
    values.push_back(static_cast<std::uint32_t>((i * 37) % 128));
    ASSERT_TRUE(storeAndWrite(*v, static_cast<double>(values.back())));
    // 73,119 elements are 511,833 bits, seven short of the end of word 15,995, and nothing has
    // reached the file yet.
    if (i + 1 == 73119) {
      EXPECT_EQ(fileSizeOf("v.dat"), 0u);
    }
    if (i + 1 == 73120) {
      // 73,120 elements are 511,840 bits, which is 15,995 full words or 63,980 bytes; the file
      // holds one word less, 63,976 bytes.
      EXPECT_EQ(fileSizeOf("v.dat"), 63976u);
    }
  }
  ASSERT_TRUE(v->saveFileCommit());
  // 560,000 bits fill 17,500 words exactly; the commit adds one zero word.
  EXPECT_EQ(fileBytes("v.dat"), packBits(kWidth, values, 17501));
}

// A database is opened only when each packed file has exactly the size its
// element count implies: the writer's padding and that size are one rule.
TEST_F(StorageTest, ClosedPackedFileSizeIsTheOneReadersExpect) {
  // Every width from 1 to 32 is tried with zero elements and with counts at and around the 32- and
  // 64-element marks. Each size after closeVarFile must equal packed::closedBytes for that width
  // and count.
  for (int width = 1; width <= 32; ++width)
    for (int count : {0, 1, 2, 31, 32, 33, 63, 64, 65, 100}) {
      const std::string file = "p" + std::to_string(width) + "_" + std::to_string(count) + ".dat";
      TZpVariable* v = makeVariable(u"INTEGER", u"PCK", width, file);
      ASSERT_TRUE(v->saveFileInit());
      for (int i = 0; i < count; ++i) ASSERT_TRUE(storeAndWrite(*v, static_cast<double>(i % 2)));
      ASSERT_TRUE(v->saveFileCommit());
      v->closeVarFile();
      EXPECT_EQ(fileSizeOf(file), packed::closedBytes(width, static_cast<std::uint64_t>(count)))
          << "width " << width << ", " << count << " elements";
    }
}

// Fixed formats: 15,999 four-byte LNG values hold 63,996 bytes, and the 16,000th fills 64,000 and
// appends it all. Text: 63 CHR elements of 1,000 bytes hold 63,000, and the 64th would reach
// 64,000, so the 63,000 are appended first and the 64th stays buffered until the commit. UNI width
// 500 also takes 1,000 bytes an element.
TEST_F(StorageTest, FixedAndTextBuffersFlushAt64000Bytes) {
  struct Case {
    const char16_t* type;
    const char16_t* format;
    int width;
    int elementBytes;
    int writesBeforeFlush;  // the next write appends
    std::uintmax_t flushed;
  };
  for (const Case& c : {Case{u"INTEGER", u"LNG", 32, 4, 15999, 64000}, Case{u"REAL", u"SNG", 32, 4, 15999, 64000},
                        Case{u"INTEGER", u"INT", 16, 2, 31999, 64000}, Case{u"REAL", u"DBL", 64, 8, 7999, 64000},
                        // Text: the write that would reach the buffer's end flushes what is held first.
                        Case{u"STRING", u"CHR", 1000, 1000, 63, 63000},
                        Case{u"STRING", u"UNI", 500, 1000, 63, 63000}}) {
    SCOPED_TRACE(toUtf8(c.format));
    TZpVariable* v = makeVariable(c.type, c.format, c.width, "f.dat");
    ASSERT_TRUE(v->saveFileInit());
    for (int i = 0; i < c.writesBeforeFlush; ++i) ASSERT_TRUE(storeAndWrite(*v, Input(u"x")));
    EXPECT_EQ(fileSizeOf("f.dat"), 0u);
    ASSERT_TRUE(storeAndWrite(*v, Input(u"x")));
    EXPECT_EQ(fileSizeOf("f.dat"), c.flushed);
    ASSERT_TRUE(v->saveFileCommit());
    // After the commit the file holds every element once: 16,000 × 4 = 64,000 for LNG, and 64 ×
    // 1,000 = 64,000 for the texts.
    const auto total = static_cast<std::uintmax_t>(c.writesBeforeFlush + 1) * c.elementBytes;
    EXPECT_EQ(fileSizeOf("f.dat"), total);
    // A second commit appends nothing more.
    ASSERT_TRUE(v->saveFileCommit());
    EXPECT_EQ(fileSizeOf("f.dat"), total);
    v->closeVarFile();
  }
}

// ------------------------------------------------------------ sizes and defaults

TEST_F(StorageTest, BufferSizes) {
  TZpVariable* v = makeVariable(u"INTEGER", u"PCK", 7);
  // For widths 1 to 32 the size is the largest multiple of 4 × width bytes, the space of 32
  // elements, that does not exceed 64,000. Width 3 gives 5,333 × 12 = 63,996, and width 13 gives
  // 1,230 × 52 = 63,960. Width 1,000 also gives 64,000.
  for (auto [w, size] : {std::pair{1, 64000}, {3, 63996}, {7, 63980}, {13, 63960}, {32, 64000}, {1000, 64000}})
    EXPECT_EQ(v->getBufferSize(w), size) << w;
  // A width of zero or below is rejected with an exception, section Variable number 4, not with a
  // return value.
  for (int bad : {0, -1}) {
    try {
      v->getBufferSize(bad);
      ADD_FAILURE() << "no error for width " << bad;
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getSection(), "Variable");
      EXPECT_EQ(e.getNumber(), 4);
    }
  }
  struct Case {
    const char16_t* format;
    int width;
    int bufferSize;
    int valuesPerBuffer;
  };
  // Text buffers also hold whole elements: UNI width 7 takes 14 bytes, and 4,568 × 14 = 63,952.
  // valuesPerBuffer is 64,000 divided by the element size for fixed-size numbers, and 0 for packed
  // and text formats.
  for (const Case& c : {Case{u"PCK", 7, 63980, 0}, Case{u"CHR", 10, 64000, 0}, Case{u"UNI", 7, 63952, 0},
                        Case{u"LNG", 32, 64000, 16000}, Case{u"SNG", 32, 64000, 16000},
                        Case{u"INT", 16, 64000, 32000}, Case{u"DBL", 64, 64000, 8000}}) {
    TZpVariable* s = makeVariable(u"INTEGER", c.format, c.width, "s.dat");
    ASSERT_TRUE(s->saveFileInit());
    EXPECT_EQ(VariableInternals::writeBufferSize(*s), c.bufferSize) << toUtf8(c.format);
    EXPECT_EQ(VariableInternals::valuesPerBuffer(*s), c.valuesPerBuffer) << toUtf8(c.format);
  }
}

TEST_F(StorageTest, PackedWidthHoldsRangeAndCodes) {
  struct Case {
    const char* name;
    const char16_t* type;
    const char16_t* range;
    double missing;
    double notApplicable;
    bool hasNotApplicable;
    int decimals;
    double maxValue;
    int width;
  };
  // maxValue is the largest of the range top, the missing code and the not-applicable code, the
  // last only when its flag is on. Decimals scale it: 10.5 × 100 = 1050. The width is the number
  // of bits that value needs: 9 needs 4, 99 needs 7, 200 and 255 need 8, 1050 needs 11, and
  // 4,294,967,295 needs 32. For 5e9 the expected width is 9, the width the variable was made with.
  for (const Case& c : {Case{"range", u"INTEGER", u"0 TO 9", 0, 0, false, 0, 9, 4},
                        Case{"missing", u"INTEGER", u"0 TO 9", 99, 0, false, 0, 99, 7},
                        Case{"notApplicable", u"INTEGER", u"0 TO 9", 99, 200, true, 0, 200, 8},
                        Case{"unusedNotApplicable", u"INTEGER", u"0 TO 9", 1, 200, false, 0, 9, 4},
                        Case{"exactPower", u"INTEGER", u"0 TO 255", 0, 0, false, 0, 255, 8},
                        Case{"decimals", u"REAL", u"0 TO 10.5", 0, 0, false, 2, 1050, 11},
                        Case{"widest", u"INTEGER", u"0 TO 4294967295", 0, 0, false, 0, 4294967295.0, 32},
                        Case{"tooWide", u"INTEGER", u"0 TO 5000000000", 0, 0, false, 0, 5e9, 9}}) {
    SCOPED_TRACE(c.name);
    TZpVariable* v = makeVariable(c.type, u"PCK", 9, std::string(c.name) + ".dat");
    setRange(*v, c.range);
    v->setVarDecimals(c.decimals);
    v->setMissingCode(c.missing);
    v->setNotApplicableCode(c.notApplicable);
    v->setHasNotApplicableCode(c.hasNotApplicable);
    EXPECT_EQ(v->getMaxValue(), c.maxValue);
    EXPECT_EQ(v->getSizePCK(), c.width);
  }
}

TEST_F(StorageTest, DefaultFileTypeByVariableType) {
  struct Case {
    const char16_t* type;
    int textKind;
    int format;
  };
  // INTEGER defaults to LNG, REAL to DBL and BOOL to PCK; STRING follows its text kind, and the
  // unknown kind 7 gives dsNone.
  for (const Case& c : {Case{u"INTEGER", 0, dsLng}, Case{u"REAL", 0, dsDbl}, Case{u"BOOL", 0, dsPck},
                        Case{u"STRING", tkAnsi, dsChr}, Case{u"STRING", tkUtf16, dsUni},
                        Case{u"STRING", tkUtf8, dsUtf8}, Case{u"STRING", 7, dsNone}}) {
    TZpVariable* v = makeVariable(c.type, u"INT", 16);
    v->setTextKind(c.textKind);
    v->saveDefaultFileType();
    EXPECT_EQ(v->getStorageFormat(), c.format) << toUtf8(c.type) << c.textKind;
    EXPECT_EQ(v->getDataSetType(), Text(u"INT"));  // only the index changes
  }
}

TEST_F(StorageTest, CleanCountsResetsCountersAndStatistics) {
  TZpVariable* v = makeVariable(u"INTEGER", u"LNG", 32);
  setRange(*v, u"1 TO 9");
  ASSERT_TRUE(v->saveFileInit());
  // 1 is valid and 50 is missing under the range 1 to 9, so there are counts to reset.
  for (double x : {1.0, 50.0}) ASSERT_TRUE(storeAndWrite(*v, x));
  v->statistics().minimum = 3;
  v->statistics().accumulators[2] = 8;
  v->cleanCounts();
  EXPECT_EQ(v->getValidCount() + v->getMissingCount() + v->getNotApplicableCount(), 0);
  // The reset minimum is the bit pattern of the largest finite double, and the maximum is that of
  // the smallest positive normal double.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v->getStatistics().minimum), 0x7FEFFFFFFFFFFFFFull);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v->getStatistics().maximum), 0x0010000000000000ull);
  for (double a : v->getStatistics().accumulators) EXPECT_EQ(a, 0.0);
}

TEST_F(StorageTest, DigitTextWriterPadsWithZeros) {
  TZpVariable* v = makeVariable(u"REAL", u"CHR", 5);
  // One decimal scales by 10: -1.2 gives -12, 3.0 gives 30 and 1234567.8 gives 12345678, each
  // written through saveFileWriteDecChr into five characters.
  v->setVarDecimals(1);
  v->setExternSize(8);
  ASSERT_TRUE(v->saveFileInit());
  for (double x : {-1.2, 3.0, 1234567.8}) {
    v->storeReal(x);
    ASSERT_TRUE(v->saveFileWriteDecChr());
  }
  ASSERT_TRUE(v->saveFileCommit());
  // -12 and 30 padded to five characters; 12345678 keeps its last five.
  EXPECT_EQ(fileBytes("v.dat"), bytesOf("00-120003045678"));
}

// ------------------------------------------------------------ faults

TEST_F(StorageTest, StartRefusesBadDefinitionsWithoutTouchingTheFile) {
  struct Case {
    const char16_t* type;
    const char16_t* format;
    int width;
  };
  // Each case has an unusable width or format: PCK width 0, BIN 33, CHR 0 or 1024, UNI 1024, and
  // the DBASE and SPSS formats. The old file is written first, so the test can see it untouched
  // after the refusal.
  for (const Case& c : {Case{u"INTEGER", u"PCK", 0}, Case{u"INTEGER", u"BIN", 33}, Case{u"STRING", u"CHR", 0},
                        Case{u"STRING", u"CHR", 1024}, Case{u"STRING", u"UNI", 1024},
                        Case{u"INTEGER", u"DBASE", 8}, Case{u"INTEGER", u"SPSS", 8}}) {
    SCOPED_TRACE(toUtf8(c.format) + std::to_string(c.width));
    writeFile("v.dat", bytesOf("old"));
    TZpVariable* v = makeVariable(c.type, c.format, c.width);
    EXPECT_FALSE(v->saveFileInit());
    EXPECT_FALSE(v->getLastError().empty());
    EXPECT_EQ(fileBytes("v.dat"), bytesOf("old"));
  }
}

TEST_F(StorageTest, StartReportsFileFaults) {
  // Missing directory: the system's text.
  TZpVariable* v = makeVariable(u"INTEGER", u"LNG", 32, "no-such-dir/v.dat");
  EXPECT_FALSE(v->saveFileInit());
  EXPECT_FALSE(v->getLastError().empty());

  // An existing file that cannot be deleted: busy.
  FaultyFileSystem faulty;
  ScopedFileSystem scope(faulty);
  writeFile("busy.dat", bytesOf("old"));
  TZpVariable* busy = makeVariable(u"INTEGER", u"LNG", 32, "busy.dat");
  // Only the deletion of the existing file fails, so saveFileInit must report the exact busy
  // message.
  faulty.failDelete(toFsPath(path("busy.dat")));
  EXPECT_FALSE(busy->saveFileInit());
  EXPECT_EQ(busy->getLastError(), u"Cannot Update file " + path("busy.dat") + u". It may probably be busy");

  // A directory where files cannot be created (read-only).
  TZpVariable* locked = makeVariable(u"INTEGER", u"LNG", 32, "locked.dat");
  faulty.failOpen(toFsPath(path("locked.dat")));
  EXPECT_FALSE(locked->saveFileInit());
  EXPECT_FALSE(locked->getLastError().empty());
  // A refused open never makes a wrapped file, so the count of open files is still 0, and the busy
  // case left none open either.
  EXPECT_EQ(faulty.openFileCount(), 0);
}

TEST_F(StorageTest, FileDeletedBetweenFlushesFailsAndKeepsTheBuffer) {
  // Fixed-size numbers: the failed flush is retried by the next write.
  TZpVariable* v = makeVariable(u"INTEGER", u"LNG", 32);
  ASSERT_TRUE(v->saveFileInit());
  // The file is removed after a successful start; the writes that follow only fill the buffer
  // until the flush is due.
  std::filesystem::remove(dir_ / "v.dat");
  for (int i = 0; i < 15999; ++i) ASSERT_TRUE(storeAndWrite(*v, i));
  // The 16,000th value makes the flush due, and the flush fails because the file is gone.
  EXPECT_FALSE(storeAndWrite(*v, 15999));
  EXPECT_FALSE(v->getLastError().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "v.dat"));  // not silently recreated
  // Once an empty file is back, the next write retries the flush. The stored bytes then show
  // values 0 to 16,000 once each and in order, so the failed flush lost nothing.
  writeFile("v.dat", {});
  ASSERT_TRUE(storeAndWrite(*v, 16000));
  ASSERT_TRUE(v->saveFileCommit());
  const Bytes bytes = fileBytes("v.dat");
  ASSERT_EQ(bytes.size(), 16001u * 4);
  for (int i = 0; i <= 16000; ++i)
    ASSERT_EQ(bytes[4 * i] | (bytes[4 * i + 1] << 8), i & 0xFFFF) << i;

  // Text and packed: the commit fails, and succeeds once the file is back.
  TZpVariable* t = makeVariable(u"STRING", u"CHR", 3, "t.dat");
  ASSERT_TRUE(t->saveFileInit());
  ASSERT_TRUE(storeAndWrite(*t, Input(u"abc")));
  std::filesystem::remove(dir_ / "t.dat");
  // Here the text and packed writes stay buffered until the commit, so the commit is the first
  // call to meet the missing file.
  EXPECT_FALSE(t->saveFileCommit());
  EXPECT_FALSE(t->getLastError().empty());
  writeFile("t.dat", {});
  ASSERT_TRUE(t->saveFileCommit());
  EXPECT_EQ(fileBytes("t.dat"), bytesOf("abc"));

  TZpVariable* p = makeVariable(u"INTEGER", u"PCK", 3, "p.dat");
  ASSERT_TRUE(p->saveFileInit());
  ASSERT_TRUE(storeAndWrite(*p, 5));
  std::filesystem::remove(dir_ / "p.dat");
  EXPECT_FALSE(p->saveFileCommit());
  writeFile("p.dat", {});
  ASSERT_TRUE(p->saveFileCommit());
  // The retried commit may pad with further zero words, which the format allows.
  Bytes bytes2 = fileBytes("p.dat");
  ASSERT_GE(bytes2.size(), 4u);
  // 5 in 3 bits is 101 at the top of the first word, so byte 3 is 0xA0; every later byte must be
  // zero.
  EXPECT_EQ(Bytes(bytes2.begin(), bytes2.begin() + 4), bytesOf({0, 0, 0, 0xA0}));
  EXPECT_EQ(std::count(bytes2.begin() + 4, bytes2.end(), 0), static_cast<long>(bytes2.size() - 4));
}

TEST_F(StorageTest, FullDiskFailsTheFlush) {
  FaultyFileSystem faulty;
  ScopedFileSystem scope(faulty);
  TZpVariable* v = makeVariable(u"REAL", u"DBL", 64);
  ASSERT_TRUE(v->saveFileInit());
  faulty.setDiskFullAfter(10);
  ASSERT_TRUE(storeAndWrite(*v, 1.0));
  ASSERT_TRUE(storeAndWrite(*v, 2.0));
  // Two doubles are only 16 bytes, well under the buffer, so nothing is written until the commit,
  // which meets the full disk.
  EXPECT_FALSE(v->saveFileCommit());
  EXPECT_FALSE(v->getLastError().empty());
  EXPECT_EQ(faulty.openFileCount(), 0);
  // The failed append left nothing behind: the retry writes both values once.
  EXPECT_EQ(fileBytes("v.dat").size(), 0u);
  faulty.clearDiskFull();
  ASSERT_TRUE(v->saveFileCommit()) << toUtf8(v->getLastError());
  // The expected bytes are the two doubles in the machine's own byte order, copied from memory.
  Bytes expected(16);
  const double values[] = {1.0, 2.0};
  std::memcpy(expected.data(), values, sizeof values);
  EXPECT_EQ(fileBytes("v.dat"), expected);
}

}  // namespace
}  // namespace zpdb::testing
