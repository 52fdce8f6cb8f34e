// Lookup tables: splitting lines, importing and checking a file, encodings,
// the message cut, the XML description and stale data files.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb::testing {
namespace {

// Copies each string of the list to UTF-8 in order, so that messages can be compared with plain
// std::string vectors.
std::vector<std::string> linesOf(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(toUtf8(list.Strings(i)));
  return out;
}

// Each test writes its data file into a temporary directory, points the lookup at it and runs
// consistencyCheck. The fixture keeps counts and messages across imports within a test, so a loop
// has to clear them itself.
class LookupTest : public ::testing::Test {
 protected:
  // Imports `bytes` in `mode`; the messages and value counts are kept.
  bool import(std::string_view bytes, int separator, int mode = ccCountAndCheck, int maxMessages = 100) {
    // The file, separator and message maximum are set first because consistencyCheck reads them
    // from the lookup.
    lookup.setDataFile(dir.write("table.txt", bytes));
    lookup.setSeparator(separator);
    lookup.setMaxMessages(maxMessages);
    return lookup.consistencyCheck(mode, counts, &messages);
  }
  // Converts the table to a std::map of UTF-8 strings, so comparisons depend only on the key/value
  // content.
  std::map<std::string, std::string> pairs() const {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : lookup.getPairs()) out[toUtf8(k)] = toUtf8(v);
    return out;
  }

  TempDir dir{"zpdb-lookup"};
  TZpLookup lookup;
  std::map<Text, int> counts;
  TStringList messages;
};

// Only the first separator on a line splits it, and later ones stay in the value ("North, East",
// "B;C"). The blank separator swallows a run of blanks, so "01    North Bank" gives "North Bank".
// The tab splits once and keeps the value's leading spaces ("  North"). A trailing colon gives an
// empty value.
TEST_F(LookupTest, SplitsAtTheFirstSeparatorOfEachKind) {
  struct Case {
    int separator;
    const char* line;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {lsComma, "01,North", "01", "North"},
      {lsComma, "01,North, East", "01", "North, East"},
      {lsBlank, "01    North Bank", "01", "North Bank"},
      {lsTab, "01\t  North", "01", "  North"},
      {lsSemicolon, "A;B;C", "A", "B;C"},
      {lsColon, "k:", "k", ""},
      {99, "x y", "x", "y"},  // an unknown code acts as blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Messages accumulate in the fixture, so each case clears them before its check.
    messages.Clear();
    ASSERT_TRUE(import(std::string(c.line) + "\n", c.separator));
    EXPECT_EQ(pairs(), (std::map<std::string, std::string>{{c.key, c.value}}));
    EXPECT_EQ(messages.Count(), 0);
  }
}

TEST_F(LookupTest, CheckReportsNumberedFindingsAndCountsValues) {
  ASSERT_TRUE(import("01,North\n02,South\n003,East\n,West\n01,Again\nno separator\n04,North\n", lsComma));
  EXPECT_EQ(linesOf(messages), (std::vector<std::string>{
                                   "3_Key 003 has a different key size 3 from the first record 2",
                                   "4_Separator , is at the first position, no key seems to exist",
                                   "5_Key 01 already exists",
                                   "6_Separator , does not exist",
                               }));
  EXPECT_EQ(pairs(), (std::map<std::string, std::string>{
                         {"003", "East"}, {"01", "North"}, {"02", "South"}, {"04", "North"}}));
  EXPECT_EQ(counts, (std::map<Text, int>{{u"East", 1}, {u"North", 2}, {u"South", 1}}));
  EXPECT_EQ(lookup.getLineNumber(), 7);
}

// In load-only mode nothing is reported or counted, yet a repeated key "1" still keeps its first
// value "a".
TEST_F(LookupTest, LoadOnlyModeReportsAndCountsNothing) {
  ASSERT_TRUE(import("1 a\n22 b\n1 c\n", lsBlank, ccLoadOnly));
  EXPECT_EQ(messages.Count(), 0);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(pairs(), (std::map<std::string, std::string>{{"1", "a"}, {"22", "b"}}));
}

TEST_F(LookupTest, TableIsInKeyOrderAndKeepsTheFirstOfEqualKeys) {
  // In order, then out of order for some two thousand lines (the table is
  // reserved on the way), with repeated keys before and after the turn.
  std::string bytes = "0001 first\n0001 again\n";
  for (int i = 1999; i >= 2; --i) bytes += std::to_string(1000 + i) + " v" + std::to_string(i) + "\n";
  bytes += "2999 repeated\n0001 late\n";
  ASSERT_TRUE(import(bytes, lsBlank, ccCheckKeys));
  const auto& table = lookup.getPairs();
  ASSERT_EQ(table.size(), 1999u);
  for (std::size_t i = 1; i < table.size(); ++i) ASSERT_LT(table[i - 1].first, table[i].first) << i;
  EXPECT_EQ(table.front().second, u"first");
  EXPECT_EQ(table.back(), (std::pair<Text, Text>{u"2999", u"v1999"}));
  EXPECT_EQ(linesOf(messages), (std::vector<std::string>{"2_Key 0001 already exists", "2001_Key 2999 already exists",
                                                         "2002_Key 0001 already exists"}));
  ASSERT_NE(lookup.findValue(u"1500"), nullptr);
  // Key 1500 comes from i = 500, so its value is "v500"; "0002" was never written and gives
  // nullptr.
  EXPECT_EQ(*lookup.findValue(u"1500"), u"v500");
  EXPECT_EQ(lookup.findValue(u"0002"), nullptr);
}

TEST_F(LookupTest, MessagesAreCutAfterTheMaximum) {
  // Every one of the five lines lacks the comma.
  ASSERT_TRUE(import("a\nb\nc\nd\ne\n", lsComma, ccCheckKeys, 2));
  // With a maximum of 2, two findings are kept and a third line announces the cut. getMessageCount
  // still counts all five findings.
  EXPECT_EQ(linesOf(messages), (std::vector<std::string>{
                                   "1_Separator , does not exist",
                                   "2_Separator , does not exist",
                                   "3_Too many error messages 3, only the first 2 will be shown",
                               }));
  EXPECT_EQ(lookup.getMessageCount(), 5);
  EXPECT_TRUE(lookup.getMessagesCut());
}

TEST_F(LookupTest, ReadsEveryEncodingAndLineEnd) {
  const std::map<std::string, std::string> expected{{"1", "Año"}, {"2", "B"}};
  // The UTF-16 literals contain NUL bytes, so their lengths are given explicitly.
  const std::string utf16le("\xFF\xFE" "1\0 \0A\0\xF1\0o\0\r\0\n\0" "2\0 \0B\0", 22);
  const std::string utf16be("\xFE\xFF" "\0" "1\0 \0A\0\xF1\0o\0\r\0" "2\0 \0B", 20);
  // The five forms are: UTF-8 with CRLF; UTF-8 with a byte-order mark, bare CR and no final line
  // end; a single-byte form where 0xF1 is ñ; UTF-16LE; and UTF-16BE.
  for (const std::string& bytes : {std::string("1 A\xC3\xB1o\r\n2 B\r\n"), std::string("\xEF\xBB\xBF" "1 A\xC3\xB1o\r2 B"),
                                   std::string("1 A\xF1o\n2 B\n"), utf16le, utf16be}) {
    ASSERT_TRUE(import(bytes, lsBlank));
    EXPECT_EQ(pairs(), expected);
  }
}

// A missing file makes importAVL return false with kErrorNoFile and an error text that names the
// file.
TEST_F(LookupTest, MissingFileFailsWithCodeOne) {
  lookup.setDataFile(dir.text("absent.txt"));
  EXPECT_FALSE(lookup.importAVL(counts, &messages));
  EXPECT_EQ(lookup.getErrorCode(), TZpLookup::kErrorNoFile);
  EXPECT_NE(toUtf8(lookup.getErrorText()).find("absent.txt was not found"), std::string::npos);
}

// serializeOutXML writes the data file relative to the lookup's directory as "sub/regions.txt" and
// clears the dirty flag. serializeInXML with the same directory rebuilds the full path.
TEST_F(LookupTest, XmlDescriptionRoundTripsWithARelativeFile) {
  const Text file = dir.write("sub/regions.txt", "1 a\n");
  lookup.setDirectory(dir.text());
  lookup.setIdent(u"REGIONS");
  lookup.setLabel(u"Regions");
  lookup.setDataFile(file);
  lookup.setSeparator(lsSemicolon);
  lookup.setDirty(true);
  pugi::xml_document doc;
  ASSERT_TRUE(lookup.serializeOutXML(doc.append_child("lookup")));
  EXPECT_FALSE(lookup.getDirty());
  EXPECT_STREQ(doc.child("lookup").child("dataFile").text().get(), "sub/regions.txt");

  TZpLookup back;
  back.setDirectory(dir.text());
  ASSERT_TRUE(back.serializeInXML(doc.child("lookup")));
  EXPECT_EQ(back.getIdent(), u"REGIONS");
  EXPECT_EQ(back.getLabel(), u"Regions");
  EXPECT_EQ(back.getDataFile(), file);
  EXPECT_EQ(back.getSeparator(), lsSemicolon);

  // Absent values: empty texts and the blank separator; no file is code 1.
  pugi::xml_document empty;
  TZpLookup none;
  // An element with no children fails to read, leaves the blank separator and reports that no data
  // file was given.
  EXPECT_FALSE(none.serializeInXML(empty.append_child("lookup")));
  EXPECT_EQ(none.getSeparator(), lsBlank);
  EXPECT_EQ(none.getErrorCode(), TZpLookup::kErrorNoFile);
  EXPECT_NE(toUtf8(none.getErrorText()).find("data file not informed"), std::string::npos);
}

// When the described file does not exist, readDescription looks for the same file name in the
// lookup's directory. If found, it takes that file, returns false with kErrorReplacementFound and
// asks a question. If not, the given path stays and the code is kErrorNoFile.
TEST_F(LookupTest, StaleDataFileIsReplacedFromTheDirectoryWithCodeTwo) {
  const Text beside = dir.write("codes.txt", "1 a\n");
  lookup.setDirectory(dir.text());
  EXPECT_FALSE(lookup.readDescription(u"C", {}, u"/gone/away/codes.txt", lsBlank));
  EXPECT_EQ(lookup.getErrorCode(), TZpLookup::kErrorReplacementFound);
  EXPECT_EQ(lookup.getDataFile(), beside);
  EXPECT_NE(toUtf8(lookup.getErrorText()).find("Do you want to use it?"), std::string::npos);

  TZpLookup other;
  other.setDirectory(dir.text());
  EXPECT_FALSE(other.readDescription(u"D", {}, u"/gone/away/other.txt", lsBlank));
  EXPECT_EQ(other.getErrorCode(), TZpLookup::kErrorNoFile);
  EXPECT_EQ(other.getDataFile(), u"/gone/away/other.txt");
}

// A path that does not exist is ignored, and dirty stays false. An existing path is taken. An
// empty argument joins the directory with the current file's name ("/base/" + "new.txt"), and by
// the end the lookup is dirty.
TEST_F(LookupTest, UpdateFileNameTakesOnlyExistingFilesOrTheDirectory) {
  const Text existing = dir.write("new.txt", "");
  lookup.setDirectory(u"/base/");
  lookup.setDataFile(u"/old/table.txt");
  lookup.updateFileName(dir.text("missing.txt"));
  EXPECT_EQ(lookup.getDataFile(), u"/old/table.txt");
  EXPECT_FALSE(lookup.getDirty());
  lookup.updateFileName(existing);
  EXPECT_EQ(lookup.getDataFile(), existing);
  lookup.updateFileName({});
  EXPECT_EQ(lookup.getDataFile(), u"/base/new.txt");
  EXPECT_TRUE(lookup.getDirty());
}

}  // namespace
}  // namespace zpdb::testing
