/*
 * Tests the Text conversions: UTF-8 round trips, bytes that are not valid UTF-8 read as
 * Windows-1252, 8-bit conversion with "?" for unmappable characters, and decodeTextFile, which
 * picks the encoding from a byte order mark and falls back to 8-bit text.
 */
#include "zpdb/platform/text.hpp"

#include <gtest/gtest.h>

using namespace zpdb;

TEST(Text, Utf8RoundTripAndInvalidBytesFallBackToCp1252) {
  const std::string utf8 = "Aña \xE2\x82\xAC \xF0\x9F\x98\x80";  // ñ, euro sign, emoji
  EXPECT_EQ(toUtf8(fromUtf8(utf8)), utf8);
  EXPECT_EQ(fromUtf8("\x80"), Text(1, u'\u20AC'));  // lone byte read as cp1252
}

TEST(Text, AnsiRoundTripAndUnmappable) {
  EXPECT_EQ(toAnsi(u"caf\u00E9 \u20AC"), "caf\xE9 \x80");
  EXPECT_EQ(fromAnsi("caf\xE9 \x80"), u"caf\u00E9 \u20AC");
  EXPECT_EQ(toAnsi(u"\u4E2D"), "?");
}

TEST(Text, DecodeTextFileByByteOrderMark) {
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "ab"), u"ab");
  EXPECT_EQ(decodeTextFile(std::string("\xFF\xFE" "a\0b\0", 6)), u"ab");
  EXPECT_EQ(decodeTextFile(std::string("\xFE\xFF\0a\0b", 6)), u"ab");
  EXPECT_EQ(decodeTextFile("Cura\xE7" "ao"), u"Cura\u00E7ao");
}
