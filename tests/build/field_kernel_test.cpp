// The word-at-a-time scans of the build's field kernels: the ASCII start of a
// line and the characters of UTF-8, on either side of a word's end.
#include <gtest/gtest.h>

#include <string>

#include "build/field_kernel.hpp"

namespace zpdb::build {
namespace {

TEST(FieldKernel, AsciiStartAndCharactersAreCountedAcrossWords) {
  struct Case {
    std::string text;
    std::size_t ascii;       // bytes before the first above 0x7F
    std::size_t characters;  // of the text as UTF-8
  };
  const std::string e = "\xC3\xA9";      // é: two bytes
  const std::string euro = "\xE2\x82\xAC";  // €: three bytes
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {"abcdefgh", 8, 8},
      {e, 0, 1},
      {"abcdefg" + e, 7, 8},     // the letter across the first word's end
      {"abcdefgh" + e, 8, 9},    // the letter starts the second word
      {"abcdefghijklmno" + e + "xyz", 15, 19},
      {euro + euro + euro + "x", 0, 4},  // continuation bytes in both words
      {"ab" + e + e + e + e + e + e + e, 2, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leadingAsciiBytes(c.text), c.ascii);
    EXPECT_EQ(utf8Characters(c.text), c.characters);
  }
}

}  // namespace
}  // namespace zpdb::build
