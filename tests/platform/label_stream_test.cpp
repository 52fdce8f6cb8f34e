/*
 * Round-trips integers and labels through a file and checks the exact bytes they produce. Values
 * written with WriteShortInteger, SerializeOutLabel and SerializeOutLabelAnsiString must be read
 * back, in the same order, by the matching readers. The byte test fixes the format: each integer
 * is four little-endian bytes, and each label is a four-byte character count followed by UTF-16LE
 * units. The 8-bit form is the same count followed by one byte per character. At the end of the
 * stream an integer read gives -1, and a label read past the end or over a damaged length gives
 * "%".
 */
#include "zpdb/platform/label_stream.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

using Item = std::variant<int, Text>;

TEST(LabelStream, WhatIsWrittenReadsBackInOrder) {
  TempDir dir;
  const auto path = dir.file("labels.bin");
  // The values cover zero, a negative, the largest int, an empty label, tab separators, a
  // character outside the Basic Multilingual Plane and a 100000-character label.
  const std::vector<Item> items = {
      0, Text(u"AGE"), 40000, Text(u""), -5, Text(u"1 Male\t2 Female\t"),
      Text(u"\u00F1and\u00FA \u4E2D \U0001F600"), 2147483647, Text(u"%"), Text(100000, u'x'),
  };
  {
    File f = File::open(path, OpenMode::Write);
    for (const Item& item : items) {
      if (const int* n = std::get_if<int>(&item))
        ASSERT_TRUE(WriteShortInteger(f, *n));
      else
        ASSERT_TRUE(SerializeOutLabel(f, std::get<Text>(item)));
    }
    ASSERT_TRUE(SerializeOutLabelAnsiString(f, u"caf\u00E9 \u20AC"));
  }
  File f = File::open(path, OpenMode::Read);
  for (const Item& item : items) {
    if (const int* n = std::get_if<int>(&item))
      EXPECT_EQ(ReadShortInteger(f), *n);
    else
      EXPECT_EQ(SerializeInLabel(f), std::get<Text>(item));
  }
  EXPECT_EQ(SerializeInLabelAnsiString(f), u"caf\u00E9 \u20AC");
  EXPECT_EQ(ReadShortInteger(f), -1);  // end of the stream
  EXPECT_EQ(SerializeInLabel(f), u"%");
}

TEST(LabelStream, ByteFormAndCorruptStreams) {
  TempDir dir;
  {
    File f = File::open(dir.file("form"), OpenMode::Write);
    WriteShortInteger(f, 258);
    SerializeOutLabel(f, u"A\u00E9");
    SerializeOutLabelAnsiString(f, u"A\u00E9");
  }
  // 258 is 0x0102, so it is written as 02 01 00 00. The label is count 2, then 'A' and U+00E9 as
  // two bytes each. The 8-bit form is count 2, then one byte each. That gives 4 + 8 + 6 = 18
  // bytes.
  EXPECT_EQ(dir.read("form"), std::string("\x02\x01\0\0" "\x02\0\0\0" "A\0\xE9\0" "\x02\0\0\0" "A\xE9", 18));
  {
    // The same bytes read as 8-bit text: one byte per character.
    dir.write("ansi", std::string("\x03\0\0\0" "A\xE9" "B" "\x09\0\0\0" "AB", 13));
    File f = File::open(dir.file("ansi"), OpenMode::Read);
    EXPECT_EQ(SerializeInLabelAnsiString(f), u"A\u00E9B");
    // The second count asks for 9 characters but only 2 bytes follow, so the reader returns "%".
    EXPECT_EQ(SerializeInLabelAnsiString(f), u"%");
  }

  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"short length", std::string("\x03\0", 2)},
      {"text cut off", std::string("\x05\0\0\0" "A\0B\0", 8)},
      {"odd byte count", std::string("\x01\0\0\0" "A", 5)},
      {"huge length", std::string("\xFF\xFF\xFF\x7F" "AB", 6)},
      {"length past the end", std::string("\x00\x10\0\0" "AB", 6)},
  };
  for (const Case& c : cases) {
    dir.write(c.name, c.bytes);
    File f = File::open(dir.file(c.name), OpenMode::Read);
    Text text = u"unchanged";
    // Every case has fewer bytes than its length field needs. readLabel reports false and leaves
    // the target untouched, and after rewinding, SerializeInLabel gives "%" rather than a partial
    // label.
    EXPECT_FALSE(readLabel(f, text)) << c.name;
    EXPECT_EQ(text, u"unchanged");
    f.seek(0);
    EXPECT_EQ(SerializeInLabel(f), u"%") << c.name;
  }
}

}  // namespace
