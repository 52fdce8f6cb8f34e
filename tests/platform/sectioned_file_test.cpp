/*
 * Tests TDerozev, which parses INI-style text into named sections, each held as a
 * TDerozevStringList of key=value lines, together with that list's typed reads and writes. Text
 * comes in through parseText or openFile, lookups by section and key ignore letter case, and
 * writes either replace the first line of a key in place or append a new line. updateFile writes
 * every section back to the file name given at construction. A refused parse or write leaves the
 * earlier state untouched and sets getErrorMessage, which names the file and, for parse errors,
 * the 1-based line.
 */
#include "zpdb/platform/sectioned_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/faulty_file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

TEST(SectionedFile, ReadsTheSyntax) {
  // Built without a file name; parse errors from it are not checked here.
  TDerozev file;
  // The text mixes CR LF, lone LF and lone CR line ends, and has a line before any header, so
  // every ending and that stray line are exercised.
  ASSERT_TRUE(file.parseText(
      u"before any section\r\n"
      u"[General]\r\n"
      u"; a comment\n"
      u"  Name  =  Census 2020  \r"
      u"\r\n"
      u"Empty=\r\n"
      u"Formula=a=b\r\n"
      u"raw line\r\n"
      u"[ Entity1 ] ; trailing comment\r\n"
      u"Name=HOUSEHOLD"));
  // The line before the first header does not count as a section, so there are two: General and
  // Entity1.
  ASSERT_EQ(file.getSectionCount(), 2);
  // Index 1 is the second section. The spaces inside the brackets and the comment after the
  // closing bracket are dropped, giving "Entity1".
  EXPECT_EQ(file.getSectionName(1), u"Entity1");
  // Section lookup ignores letter case, so "GENERAL" finds "[General]".
  const TDerozevStringList* general = file.getSection(u"GENERAL");
  ASSERT_NE(general, nullptr);
  // The key lookup ignores case, and the spaces around key and value are trimmed: "  Name  =
  // Census 2020  " reads "Census 2020", with its inner space kept.
  EXPECT_EQ(general->getString(u"name"), u"Census 2020");
  EXPECT_EQ(general->getString(u"Empty", u"dflt"), u"");  // present but empty: not the default
  EXPECT_EQ(general->getString(u"Absent", u"dflt"), u"dflt");
  // A line is split at its first "=" only, so "Formula=a=b" reads "a=b".
  EXPECT_EQ(general->getString(u"Formula"), u"a=b");
  // Index 3 shows that the comment line and the empty line are not stored: only Name, Empty and
  // Formula come before the raw line, which is kept as an entry of its own.
  EXPECT_EQ(general->IndexOf(u"raw line"), 3);
  // The file-level getString takes a section and a key, and both are matched ignoring case.
  EXPECT_EQ(file.getString(u"entity1", u"NAME"), u"HOUSEHOLD");
  // An unknown section gives nullptr, not an empty section.
  EXPECT_EQ(file.getSection(u"Missing"), nullptr);
}

TEST(SectionedFile, NumberedKeysAreReadAndWrittenAsEachKeyAlone) {
  TDerozev file;
  ASSERT_TRUE(file.parseText(
      u"[Field1]\r\n"
      u"VL2=second\r\n"
      u"  vl1 =  first  \r\n"
      u"VL2=a later VL2 is ignored\r\n"
      u"VL03=leading zero: another key\r\n"
      u"VL4\r\n"
      u"VL5x=not a number\r\n"
      u"VL=no number\r\n"
      u"VL6=past the last one asked for\r\n"
      u"VL0=before the first one asked for\r\n"
      u"VL99999999999999999999=too long\r\n"
      u"Name=OCC\r\n"));
  const TDerozevStringList& section = *file.getSection(u"Field1");
  // Of all the VL lines, only "  vl1 =" and the first VL2 qualify for 1 to 5. The later VL2 loses
  // to the first, VL03 is a different key, VL4 has no "=", VL5x and the bare VL are not numbers,
  // VL6 and VL0 lie outside the range, and the 20-digit key is not read.
  const std::map<long long, Text> values = section.getNumbered(u"VL", 1, 5);
  EXPECT_EQ(values, (std::map<long long, Text>{{1, u"first"}, {2, u"second"}}));
  // Each of VL1 to VL5 must read the same through getString as through the map, so the two readers
  // agree on which lines are keys.
  for (int i = 1; i <= 5; ++i) {
    const auto found = values.find(i);
    EXPECT_EQ(found == values.end() ? Text() : found->second, section.getString(u"VL" + ToString(i))) << i;
  }
  // A range of 0 to 0 picks up VL0 alone.
  EXPECT_EQ(section.getNumbered(u"VL", 0, 0), (std::map<long long, Text>{{0, u"before the first one asked for"}}));
  // A first number above the last gives an empty map, not an error.
  EXPECT_TRUE(section.getNumbered(u"VL", 1, 0).empty());

  // Writing replaces the first line of a key in place and appends the others.
  TDerozevStringList written = section;
  TDerozevStringList oneByOne = section;
  const std::vector<Text> labels = {u"one", u"two", u"three"};
  // labels[0] goes to VL1, labels[1] to VL2 and labels[2] to VL3.
  written.writeNumbered(u"VL", 1, labels);
  for (int i = 1; i <= 3; ++i) oneByOne.writeString(u"VL" + ToString(i), labels[static_cast<std::size_t>(i - 1)]);
  // writeNumbered must leave exactly the text of three separate writeString calls.
  EXPECT_EQ(written.getText(), oneByOne.getText());
  // VL2 was the section's first line and is overwritten where it stands. The later duplicate VL2
  // line stays as it was.
  EXPECT_EQ(written.Strings(0), u"VL2=two");
  // The whole line is rewritten with the key as given, so "  vl1 =  first  " becomes "VL1=one".
  EXPECT_EQ(written.Strings(1), u"VL1=one");
  // VL3 did not exist, so it is appended after the last line.
  EXPECT_EQ(written.Strings(written.Count() - 1), u"VL3=three");
  // Only VL3 is new, so the section grows by exactly one line.
  EXPECT_EQ(written.Count(), section.Count() + 1);
}

TEST(SectionedFile, RemovingASectionKeepsTheLaterOnesFoundByName) {
  TDerozev file;
  // Writing to a section that does not exist creates it, so the sections are A to E in this order.
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) file.writeString(name, u"Name", name);
  // Removal matches the name ignoring case and returns whether a section went.
  EXPECT_TRUE(file.removeSection(u"b"));
  // The second removal finds nothing and returns false.
  EXPECT_FALSE(file.removeSection(u"B"));
  EXPECT_EQ(file.getSection(u"B"), nullptr);
  // The remaining sections keep their relative order.
  EXPECT_EQ(file.getSectionNames(), (std::vector<Text>{u"A", u"C", u"D", u"E"}));
  // Every section after the removed one must still be found by name and still hold its own value,
  // not a neighbour's.
  for (const char16_t* name : {u"A", u"C", u"D", u"E"}) {
    ASSERT_NE(file.getSection(name), nullptr) << toUtf8(name);
    EXPECT_EQ(file.getString(name, u"Name"), name);
  }
}

TEST(SectionedFile, MalformedTextIsRefusedWithTheLine) {
  struct Case {
    const char16_t* text;
    const char16_t* message;
  };
  const std::vector<Case> cases = {
      {u"[General]\r\nA=1\r\n[Broken\r\n", u"Line 3 of f.ini: section header without closing bracket"},
      {u"[General] junk\r\n", u"Line 1 of f.ini: section header without closing bracket"},
      {u"[General]\r\n[  ]\r\n", u"Line 2 of f.ini: empty section name"},
      {u"[General]\r\n[general]\r\n", u"Line 2 of f.ini: section general appears twice"},
  };
  for (const Case& c : cases) {
    // The name given here is the one that appears in the messages.
    TDerozev file(u"f.ini");
    // Valid content is loaded first, so the checks below can show it survives the refused parse.
    ASSERT_TRUE(file.parseText(u"[Old]\r\nK=V"));
    EXPECT_FALSE(file.parseText(c.text)) << toUtf8(c.text);
    EXPECT_EQ(file.getErrorMessage(), c.message);
    EXPECT_NE(file.getSection(u"Old"), nullptr);  // a failed read changes nothing
  }
}

TEST(SectionedFile, KeyValueListReadsAndWrites) {
  TDerozevStringList list;
  // Each write of a new key appends a line, so the order is Name, Size, Selectable, RangeMax.
  list.writeString(u"Name", u"AGE");
  list.writeInteger(u"Size", 3);
  list.writeBool(u"Selectable", true);
  list.writeDouble(u"RangeMax", 9.5);
  // Add appends the raw line without looking for an existing key.
  list.Add(u"VL1=1 Male");
  list.writeString(u"NAME", u"SEX");  // replaced in place, not appended
  // A true bool is written as 1 and the double as 9.5. Every line, the last one included, ends
  // with CR LF.
  EXPECT_EQ(list.getText(), u"NAME=SEX\r\nSize=3\r\nSelectable=1\r\nRangeMax=9.5\r\nVL1=1 Male\r\n");
  // The tab form likewise puts a tab after the last line.
  EXPECT_EQ(list.getTabText(), u"NAME=SEX\tSize=3\tSelectable=1\tRangeMax=9.5\tVL1=1 Male\t");
  // The integer read ignores the key's case, like the string reads.
  EXPECT_EQ(list.getInteger(u"size", -1), 3);
  EXPECT_EQ(list.getInteger(u"Name", -1), -1);  // not an integer: the default
  EXPECT_DOUBLE_EQ(list.getDouble(u"RangeMax"), 9.5);
  // removeString returns whether a line was removed, so a second call on the same key returns
  // false.
  EXPECT_TRUE(list.removeString(u"size"));
  EXPECT_FALSE(list.removeString(u"size"));
  EXPECT_FALSE(list.hasKey(u"Size"));

  struct BoolCase {
    const char16_t* value;
    bool expected;
  };
  // With a default of true, "0", "FALSE" and "No" read false, while "1", "yes", "x" and an empty
  // value read true.
  for (const BoolCase& c : std::vector<BoolCase>{{u"", true}, {u"0", false}, {u"FALSE", false},
                                                 {u"No", false}, {u"1", true}, {u"yes", true},
                                                 {u"x", true}}) {
    TDerozevStringList b;
    b.Add(Text(u"Flag=") + c.value);
    EXPECT_EQ(b.getBool(u"flag", true), c.expected) << toUtf8(c.value);
  }
}

TEST(SectionedFile, WriteReadRoundTripThroughAFile) {
  TempDir dir;
  const Text name = dir.text("dict.ini");
  // The value holds a CR LF, a lone LF and a backslash, which must all survive the file.
  const Text documentation = u"First line\r\nSecond \\ line\nThird";
  {
    TDerozev out(name);
    auto entity = std::make_unique<TDerozevStringList>();
    entity->writeString(u"Name", u"PERSON");
    // The escaping keeps the value on one line, so it cannot break the key=value layout of the
    // file.
    entity->writeString(u"Documentation", CambiaSaltoDeLinea(documentation));
    TDerozevStringList* kept = entity.get();
    // On success addSection takes over the list and leaves the unique_ptr empty. kept still points
    // at the list, which the file now holds.
    ASSERT_TRUE(out.addSection(entity, u"Entity1"));
    EXPECT_EQ(entity, nullptr);
    kept->writeString(u"Label", u"Persons");  // a later change shows in the file
    auto again = std::make_unique<TDerozevStringList>();
    EXPECT_FALSE(out.addSection(again, u"ENTITY1"));  // refused: the caller keeps the list
    EXPECT_NE(again, nullptr);
    // The refusal is case-insensitive ("ENTITY1" against "Entity1"), and its message says the
    // section already exists.
    EXPECT_NE(out.getErrorMessage().find(u"already exists"), Text::npos);
    // A name holding "]" is refused through the raw-pointer form too, while again still owns its
    // list.
    EXPECT_FALSE(out.addSection(again.get(), u"Bad]Name"));
    // Writing to the missing General section creates it after Entity1.
    EXPECT_TRUE(out.writeInteger(u"General", u"Entities", 1));
    // A value with a line break cannot forge a section of its own.
    EXPECT_TRUE(out.writeString(u"General", u"Label", u"x\r\n[Evil]\r\nKey=1"));
    // Nothing reaches the disk before this call.
    ASSERT_TRUE(out.updateFile());
  }
  // Sections are written in creation order with CR LF line ends, and the escaped Documentation
  // value begins as plain text.
  EXPECT_EQ(dir.read("dict.ini").substr(0, 40), "[Entity1]\r\nName=PERSON\r\nDocumentation=Fi");
  TDerozev in;
  ASSERT_TRUE(in.openFile(name));
  EXPECT_EQ(in.getSectionNames(), (std::vector<Text>{u"Entity1", u"General"}));
  // After the round trip the lone LF comes back as CR LF, while the CR LF and the backslash come
  // back unchanged.
  EXPECT_EQ(restoreLineBreaks(in.getString(u"Entity1", u"Documentation")),
            u"First line\r\nSecond \\ line\r\nThird");
  EXPECT_EQ(in.getString(u"Entity1", u"Label"), u"Persons");
  EXPECT_EQ(in.getInteger(u"General", u"Entities"), 1);
  // The CR LF inside the Label value was not written as a line of its own, so no Evil section was
  // read.
  EXPECT_EQ(in.getSection(u"Evil"), nullptr);
  EXPECT_EQ(dir.fileCount(), 1);  // no temporary file left
}

TEST(SectionedFile, FailedWriteKeepsThePreviousFile) {
  TempDir dir;
  dir.write("d.ini", "[Old]\r\nK=V\r\n");
  TDerozev out(dir.text("d.ini"));
  // A value of 5000 characters makes the write much larger than the point at which the disk is
  // made to fill.
  out.writeString(u"New", u"Key", Text(5000, u'x'));
  FaultyFileSystem faulty;
  // The faulty file system reports a full disk partway through the write.
  faulty.setDiskFullAfter(100);
  {
    // The faulty file system is used only while scope lives, so the later checks run on the real
    // disk.
    ScopedFileSystem scope(faulty);
    EXPECT_FALSE(out.updateFile());
  }
  // The error message names the file that could not be written.
  EXPECT_NE(out.getErrorMessage().find(u"d.ini"), Text::npos);
  // The old file's bytes are unchanged, and no temporary file is left beside it.
  EXPECT_EQ(dir.read("d.ini"), "[Old]\r\nK=V\r\n");
  EXPECT_EQ(dir.fileCount(), 1);
  // Every file that the failed write opened was closed again.
  EXPECT_EQ(faulty.openFileCount(), 0);

  // openFile with no argument reads the name given to the constructor. A missing file fails, and
  // the message names it.
  TDerozev missing(dir.text("nope.ini"));
  EXPECT_FALSE(missing.openFile());
  EXPECT_NE(missing.getErrorMessage().find(u"nope.ini"), Text::npos);
}

}  // namespace
