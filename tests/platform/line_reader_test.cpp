/*
 * Checks that TUnicodeLineReader detects the encoding from a byte-order mark, splits lines on CR
 * LF, LF or a lone CR, and counts the lines it returns. Each case writes its bytes to the same
 * temporary file, opens a fresh reader and reads every line. A CR LF pair split across the
 * reader's block boundary must still end only one line. A second test covers a file that cannot be
 * opened, and a reader built with 10 meeting a 100-character line; after that failure the reader
 * keeps failing.
 */
#include "zpdb/platform/line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

// Encodes each UTF-16 unit as two bytes, low byte first when little is true. It prefixes the FF FE
// or FE FF mark unless withMark is false, so u"a" little-endian becomes FF FE 61 00.
std::string utf16(TextView text, bool little, bool withMark = true) {
  std::string out = withMark ? (little ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) : std::string();
  for (const char16_t unit : text) {
    const char lo = static_cast<char>(unit & 0xFF);
    const char hi = static_cast<char>(unit >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

struct Case {
  const char* name;
  std::string bytes;
  TUnicodeLineReader::Encoding encoding;
  std::vector<Text> lines;
};

std::vector<Text> readAll(TUnicodeLineReader& reader) {
  std::vector<Text> lines;
  Text line;
  while (reader.readLine(line)) lines.push_back(line);
  return lines;
}

TEST(LineReader, EncodingsAndLineEnds) {
  using E = TUnicodeLineReader::Encoding;
  // 63999 letters plus the CR fill 64000 bytes, so the LF falls in the following block.
  const std::string longLine(63999, 'a');  // its CR ends the first block, the LF starts the next
  // The 2-byte mark plus 31998 two-byte units is 63998 bytes, and the CR unit brings it to 64000.
  const Text longUnits(31998, u'a');       // the same for UTF-16 after the mark
  // The windows-1252 bytes are not valid UTF-8; they are decoded one byte per character while the
  // reported encoding stays Utf8. A trailing CR, or a single leftover byte in UTF-16, adds no
  // extra line.
  const Case cases[] = {
      {"mixed line ends", "a\r\nb\nc\rd", E::Utf8, {u"a", u"b", u"c", u"d"}},
      {"utf-8 with mark, empty line kept", "\xEF\xBB\xBF\xC3\xA9\n\nx\n", E::Utf8, {u"é", u"", u"x"}},
      {"windows-1252 line", "\xE9t\xE9\r\nok", E::Utf8, {u"été", u"ok"}},
      {"utf-16 le", utf16(u"añ\r\nb", true), E::Utf16LE, {u"añ", u"b"}},
      {"utf-16 be, odd last byte ignored", utf16(u"x\ry\n", false) + "\x01", E::Utf16BE, {u"x", u"y"}},
      {"empty file", "", E::Utf8, {}},
      {"only line ends", "\r\n\r\n", E::Utf8, {u"", u""}},
      {"CR LF across blocks", longLine + "\r\nz", E::Utf8, {fromUtf8(longLine), u"z"}},
      {"utf-16 CR LF across blocks", utf16(longUnits + u"\r\nz", true), E::Utf16LE, {longUnits, u"z"}},
      {"CR as the very last byte", "a\r", E::Utf8, {u"a"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f.txt", c.bytes);
    TUnicodeLineReader reader;
    ASSERT_TRUE(reader.open(dir.file("f.txt"))) << toUtf8(reader.errorText());
    EXPECT_EQ(reader.encoding(), c.encoding);
    const std::vector<Text> lines = readAll(reader);
    EXPECT_EQ(lines.size(), c.lines.size());
    EXPECT_TRUE(lines == c.lines);
    EXPECT_FALSE(reader.failed());
    // lineNumber counts the lines handed out, so after the last read it equals the expected number
    // of lines.
    EXPECT_EQ(reader.lineNumber(), static_cast<long long>(c.lines.size()));
  }
}

TEST(LineReader, FailuresAreReported) {
  TempDir dir;
  TUnicodeLineReader missing;
  EXPECT_FALSE(missing.open(dir.file("absent.txt")));
  EXPECT_FALSE(missing.errorText().empty());

  dir.write("long.txt", "ok\n" + std::string(100, 'a') + "\nnever");
  TUnicodeLineReader reader(10);
  ASSERT_TRUE(reader.open(dir.file("long.txt")));
  Text line;
  ASSERT_TRUE(reader.readLine(line));
  EXPECT_EQ(line, u"ok");
  EXPECT_FALSE(reader.readLine(line));
  EXPECT_TRUE(reader.failed());
  EXPECT_NE(reader.errorText().find(u"line 2"), Text::npos) << toUtf8(reader.errorText());
  EXPECT_FALSE(reader.readLine(line));  // stays failed
}

}  // namespace
