// Building a data provider from a whole layout description file.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "import_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::testing {
namespace {

using LayoutReaderTest = ImportTest;

// Dwelling, household and person records keyed by their numbers, a room
// record listed before the household but placed after it by "BrotherRecord",
// and fields whose blank rules differ.
constexpr const char* kCensusLayout =
    "; census 2020\r\n"
    "[General]\r\nDataSetType=ASCIIM\r\nFields=5\r\nRecords=4\r\nRecTypeStart=1\r\nRecTypeSize=1\r\n"
    "[Field1]\r\nDataSetId=CENSUS\r\nRecord=COMMON\r\nName=DW\r\nStart=2\r\nSize=3\r\nType=NUMERIC\r\n"
    "[Field2]\r\nRecord=COMMON\r\nName=HH\r\nStart=5\r\nSize=2\r\nType=NUMERIC\r\n"
    "[Field3]\r\nRecord=PERSON\r\nName=PN\r\nStart=7\r\nSize=2\r\nType=NUMERIC\r\n"
    "[Field4]\r\nRecord=PERSON\r\nName=AGE\r\nStart=9\r\nSize=3\r\nType=NUMERIC\r\nMissing=/999\r\n"
    "[Field5]\r\nRecord=HOUSE\r\nName=TENURE\r\nStart=7\r\nSize=1\r\nNotApplicable=/\r\n"
    "[Record1]\r\nName=DWELL\r\nLabel=Dwelling\r\nValue=1\r\nMaxSize=20\r\nMinNumber=1\r\nMaxNumber=1\r\n"
    "FieldKeys=1\r\nFieldKey0=DW\r\n"
    "[Record2]\r\nName=ROOM\r\nValue=5\r\nParentRecord=DWELL\r\n"
    "[Record3]\r\nName=HOUSE\r\nLabel=Household\r\nValue=2\r\nParentRecord=DWELL\r\nBrotherRecord=ROOM\r\n"
    "FieldKeys=2\r\nFieldKey0=DW\r\nFieldKey1=HH\r\n"
    "[Record4]\r\nName=PERSON\r\nValue=3\r\nMaxSize=11\r\nParentRecord=HOUSE\r\nFieldKeys=3\r\n"
    "FieldKey0=DW\r\nFieldKey1=HH\r\nFieldKey2=PN\r\n";

// Joins the provider's field names in its field order, each followed by a space. The list holds
// base objects, so each item is cast to a source field.
Text fieldNames(const TZpDataProvider& provider) {
  Text names;
  for (const TZpBaseObject* item : *provider.getFields()) names += static_cast<const TZpSourceField*>(item)->name + u" ";
  return names;
}

// Walks the records in pre-order from `from`, each name followed by a space. The root's empty name
// gives the leading space.
Text walk(const TZpRecord* from) {
  Text names;
  for (const TZpRecord* r = from; r != nullptr; r = r->preOrderNext()) names += r->name + u" ";
  return names;
}

TEST_F(LayoutReaderTest, BuildsAMultiRecordProvider) {
  TempDir dir;
  const Text path = dir.write("census.ddf", kCensusLayout);
  // The error starts out non-empty, so the empty check below shows that a successful read clears
  // it.
  Text error = u"stale";
  const auto provider = readLayoutProvider(path, error);
  ASSERT_NE(provider, nullptr) << toUtf8(error);
  EXPECT_EQ(error, u"");
  EXPECT_EQ(provider->getDataProviderType(), u"ASCIIM");
  EXPECT_EQ(provider->getDataProviderTypeIndex(), dpAsciiM);
  EXPECT_EQ(provider->getDataProviderId(), u"CENSUS");
  EXPECT_EQ(provider->getRecordTypeStart(), 1);
  EXPECT_EQ(provider->getRecordTypeSize(), 1);
  EXPECT_EQ(provider->getLayoutFileName(), path);
  EXPECT_FALSE(provider->getDirty());

  // Fields keep the order of their sections, Field1 to Field5.
  EXPECT_EQ(fieldNames(*provider), u"DW HH PN AGE TENURE ");
  // AGE's "/999" loses its mark and makes its blanks missing. TENURE has no Type, so it is a
  // string, and its bare "/" leaves blanks not applicable.
  EXPECT_EQ(provider->getField(u"AGE")->missing, u"999");
  EXPECT_FALSE(provider->getField(u"AGE")->blankIsNotApplicable);
  EXPECT_TRUE(provider->getField(u"TENURE")->blankIsNotApplicable);
  EXPECT_TRUE(provider->getField(u"TENURE")->isString());

  const TZpRecord* root = provider->getRootRecord();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, u"");
  // ROOM is section Record2, ahead of HOUSE, but HOUSE names ROOM as its brother. The walk
  // therefore shows ROOM after HOUSE and its child PERSON.
  EXPECT_EQ(walk(root), u" DWELL HOUSE PERSON ROOM ");
  const TZpRecord* dwelling = provider->getRecord(u"DWELL");
  const TZpRecord* house = provider->getRecord(u"HOUSE");
  const TZpRecord* person = provider->getRecord(u"PERSON");
  EXPECT_EQ(dwelling->getParent(), root);
  EXPECT_EQ(house->getParent(), dwelling);
  EXPECT_EQ(house->getBrother(), provider->getRecord(u"ROOM"));
  EXPECT_EQ(person->getParent(), house);
  EXPECT_EQ(dwelling->label, u"Dwelling");
  EXPECT_EQ(dwelling->maxSize, 20);
  EXPECT_EQ(dwelling->minNumber, 1);
  EXPECT_EQ(dwelling->maxNumber, 1);
  EXPECT_EQ(person->maxSize, 11);
  ASSERT_EQ(person->keyFields.size(), 3u);
  EXPECT_EQ(person->keyFields[0], provider->getField(u"DW"));
  EXPECT_EQ(person->keyFields[2], provider->getField(u"PN"));
  // In "30010203042" column 1 holds the record type "3". DW (columns 2 to 4) is "001", HH (5 to 6)
  // is "02" and PN (7 to 8) is "03". They join into "0010203", and the parent key drops the last
  // key field, giving "00102".
  EXPECT_EQ(person->getKeyValue(u"30010203042"), u"0010203");
  EXPECT_EQ(person->getParentKeyValue(u"30010203042"), u"00102");

  // Record numbers follow the record sections from 0 and name the current record type.
  EXPECT_EQ(dwelling->number, 0);
  EXPECT_EQ(house->number, 2);
  // Type "3" belongs to PERSON, whose number is 3. Type "5" belongs to ROOM, from section Record2,
  // so the answer is "1": the result is the record's number, not its code.
  provider->setCurrentLine(u"30010203042");
  EXPECT_EQ(provider->getRecordType(), u"3");
  provider->setCurrentLine(u"5001");
  EXPECT_EQ(provider->getRecordType(), u"1");
}

TEST_F(LayoutReaderTest, ExportedRecordSectionsRebuildTheSameTree) {
  TDerozev original;
  ASSERT_TRUE(original.parseText(fromUtf8(kCensusLayout)));
  Text error;
  const auto provider = readLayoutProvider(original, error);
  ASSERT_NE(provider, nullptr) << toUtf8(error);

  // The general and field sections as they were; the record sections as exported, in pre-order.
  TDerozev exported;
  for (const Text& section : original.getSectionNames()) {
    // This is a prefix test on the section name: every Record section is left out and rewritten
    // from the tree.
    if (section.rfind(u"Record", 0) == 0) continue;
    ASSERT_TRUE(exported.writeSection(section, *original.getSection(section)));
  }
  int number = 0;
  // The records are numbered from 1 in pre-order: DWELL 1, HOUSE 2, PERSON 3, ROOM 4. That is why
  // Record2 below is HOUSE and Record3 is PERSON.
  for (TZpRecord* r = provider->getRootRecord()->getFirstChild(); r != nullptr; r = r->preOrderNext())
    ASSERT_TRUE(r->exportToDDF(&exported, ++number)) << toUtf8(r->errorText);
  EXPECT_EQ(exported.getString(u"Record2", u"ParentRecord"), u"DWELL");
  EXPECT_EQ(exported.getString(u"Record2", u"BrotherRecord"), u"ROOM");
  EXPECT_EQ(exported.getString(u"Record3", u"FieldKey2"), u"PN");

  const auto copy = readLayoutProvider(exported, error);
  ASSERT_NE(copy, nullptr) << toUtf8(error);
  // The renumbered sections must rebuild the same pre-order.
  EXPECT_EQ(walk(copy->getRootRecord()), walk(provider->getRootRecord()));
  for (const TZpRecord* r = provider->getRootRecord()->getFirstChild(); r != nullptr; r = r->preOrderNext()) {
    const TZpRecord* twin = copy->getRecord(r->name);
    ASSERT_NE(twin, nullptr);
    // The two trees are separate objects, so parents are compared by name.
    EXPECT_EQ(twin->getParent()->name, r->getParent()->name);
    EXPECT_EQ(twin->value, r->value);
    EXPECT_EQ(twin->maxSize, r->maxSize);
    EXPECT_EQ(twin->minNumber, r->minNumber);
    ASSERT_EQ(twin->keyFields.size(), r->keyFields.size());
    for (std::size_t k = 0; k < r->keyFields.size(); ++k) EXPECT_EQ(twin->keyFields[k]->name, r->keyFields[k]->name);
  }
}

// A whole provider written back as a layout: every field with its type,
// decimals, labels, codes and blank rule, and the record tree.
TEST_F(LayoutReaderTest, WrittenLayoutReadsBackToTheSameProvider) {
  TDerozev original;
  ASSERT_TRUE(original.parseText(fromUtf8(std::string(kCensusLayout) +
                                          "[Field6]\r\nRecord=PERSON\r\nName=INCOME\r\nStart=12\r\nSize=7\r\n"
                                          "Type=NUMERIC\r\nDecimals=2\r\nLabel=Income\r\nValueLabels=2\r\n"
                                          "VL1=0 None\r\nVL2=9999999 Refused\r\nRangeMin=0\r\nRangeMax=99999.99\r\n"
                                          "NotApplicable=8888888\r\n")));
  // General still says Fields=5, so the count is raised to cover the appended Field6 section.
  original.writeInteger(u"General", u"Fields", 6);
  Text error;
  const auto provider = readLayoutProvider(original, error);
  ASSERT_NE(provider, nullptr) << toUtf8(error);
  TDerozev written;
  ASSERT_TRUE(writeLayoutSections(*provider, written, error)) << toUtf8(error);
  // AGE's blank rule is written back as a leading mark on its missing code.
  EXPECT_EQ(written.getString(u"Field4", u"Missing"), u"/999");  // blanks count as missing
  // INCOME is REAL in memory but is written as NUMERIC with its decimals. TENURE is written as
  // STRING.
  EXPECT_EQ(written.getString(u"Field6", u"Type"), u"NUMERIC");
  EXPECT_EQ(written.getString(u"Field6", u"Decimals"), u"2");
  EXPECT_EQ(written.getString(u"Field5", u"Type"), u"STRING");
  const auto copy = readLayoutProvider(written, error);
  ASSERT_NE(copy, nullptr) << toUtf8(error);

  EXPECT_EQ(copy->getDataProviderType(), u"ASCIIM");
  EXPECT_EQ(copy->getRecordTypeStart(), 1);
  EXPECT_EQ(copy->getRecordTypeSize(), 1);
  EXPECT_EQ(fieldNames(*copy), u"DW HH PN AGE TENURE INCOME ");
  // name, record, start, size, type, decimals, labels, missing, not applicable, blanks not applicable, range
  using Row = std::tuple<Text, Text, int, int, Text, int, Text, Text, Text, bool, Text, Text>;
  const std::vector<Row> expected{
      {u"DW", u"COMMON", 2, 3, u"INTEGER", 0, u"", u"", u"", true, u"", u""},
      {u"HH", u"COMMON", 5, 2, u"INTEGER", 0, u"", u"", u"", true, u"", u""},
      {u"PN", u"PERSON", 7, 2, u"INTEGER", 0, u"", u"", u"", true, u"", u""},
      {u"AGE", u"PERSON", 9, 3, u"INTEGER", 0, u"", u"999", u"", false, u"", u""},
      {u"TENURE", u"HOUSE", 7, 1, u"STRING", 0, u"", u"", u"", true, u"", u""},
      {u"INCOME", u"PERSON", 12, 7, u"REAL", 2, u"0 None\t9999999 Refused\t", u"", u"8888888", true, u"0", u"99999.99"},
  };
  std::vector<Row> read;
  for (const TZpBaseObject* item : *copy->getFields()) {
    const auto* f = static_cast<const TZpSourceField*>(item);
    read.emplace_back(f->name, f->record, f->start, f->size, f->getFieldType(), f->decimals, f->valueLabels, f->missing,
                      f->notApplicable, f->blankIsNotApplicable, f->rangeMin, f->rangeMax);
  }
  // One comparison checks every field's twelve values and the field order together.
  EXPECT_EQ(read, expected);
  EXPECT_EQ(copy->getField(u"INCOME")->label, u"Income");
  EXPECT_EQ(walk(copy->getRootRecord()), u" DWELL HOUSE PERSON ROOM ");
  EXPECT_EQ(copy->getRecord(u"HOUSE")->keyFields.size(), 2u);
  EXPECT_EQ(copy->getRecord(u"DWELL")->maxNumber, 1);

  // A field without columns (a source read through a loader) has no layout.
  copy->getField(u"HH")->start = 0;
  TDerozev refused;
  EXPECT_FALSE(writeLayoutSections(*copy, refused, error));
  EXPECT_EQ(error, u"Field HH of source CENSUS has no columns: only a fixed-column source has a layout");
}

TEST_F(LayoutReaderTest, BuildsASingleRecordProvider) {
  TDerozev file;
  ASSERT_TRUE(file.parseText(
      u"[General]\nDataSetType=ASCII1\nFields=2\n"
      u"[Field1]\nName=ID\nStart=1\nSize=5\nType=NUMERIC\nBlank=M\n"
      u"[Field2]\nName=INCOME\nStart=6\nSize=8\nType=NUMERIC\nDecimals=2\nNotApplicable=/0\n"));
  Text error;
  const auto provider = readLayoutProvider(file, error);
  ASSERT_NE(provider, nullptr) << toUtf8(error);
  EXPECT_EQ(provider->getDataProviderType(), u"ASCII1");
  // An ASCII1 layout gives no RecTypeStart, and the provider reports 0.
  EXPECT_EQ(provider->getRecordTypeStart(), 0);
  EXPECT_EQ(fieldNames(*provider), u"ID INCOME ");
  // Blank=M makes ID's blanks missing. INCOME has decimals, so it is REAL, and "/0" leaves the
  // not-applicable code "0".
  EXPECT_FALSE(provider->getField(u"ID")->blankIsNotApplicable);
  EXPECT_EQ(provider->getField(u"INCOME")->getFieldType(), u"REAL");
  EXPECT_EQ(provider->getField(u"INCOME")->notApplicable, u"0");
  ASSERT_NE(provider->getRootRecord(), nullptr);
  // Without record sections the root exists but has no children.
  EXPECT_EQ(provider->getRootRecord()->getFirstChild(), nullptr);
}

TEST_F(LayoutReaderTest, BadLayoutsNameTheSectionAtFault) {
  // General declares one field and two records, so a body with fewer sections fails at the first
  // one it lacks.
  const std::string general = "[General]\nDataSetType=ASCIIM\nFields=1\nRecords=2\nRecTypeStart=1\nRecTypeSize=1\n";
  const std::string field = "[Field1]\nName=DW\nStart=2\nSize=3\n";
  const std::string dwelling = "[Record1]\nName=DWELL\nValue=1\n";
  const struct {
    const char* label;
    std::string text;
    const char16_t* message;
  } cases[] = {
      {"no General", field + dwelling, u"Section General is missing in layout file "},
      {"a field section missing", general + dwelling, u"Error Importing Section Field1"},
      {"a zero start", general + "[Field1]\nName=DW\nStart=0\nSize=3\n" + dwelling,
       u"Error on Start parameter in Section Field1"},
      {"a record section missing", general + field + dwelling, u"Error Importing Record Record2"},
      {"an unknown parent", general + field + dwelling + "[Record2]\nName=HOUSE\nValue=2\nParentRecord=DWELLING\n",
       u"Parent record DWELLING of section Record2 does not exist"},
      {"an unknown brother", general + field + dwelling + "[Record2]\nName=HOUSE\nValue=2\nBrotherRecord=ROOM\n",
       u"Brother record ROOM of section Record2 does not exist"},
      {"an unknown key field", general + field + dwelling + "[Record2]\nName=HOUSE\nFieldKeys=2\nFieldKey0=DW\nFieldKey1=HH\n",
       u"Key field HH of section Record2 does not exist"},
      {"a key field not listed", general + field + dwelling + "[Record2]\nName=HOUSE\nFieldKeys=2\nFieldKey0=DW\n",
       u"Entry FieldKey1 of section Record2 is missing or empty"},
      {"a record named twice", general + field + dwelling + "[Record2]\nName=DWELL\nValue=2\n",
       u"Record DWELL of section Record2 is declared twice"},
      {"parents in a circle",
       general + field + "[Record1]\nName=A\nParentRecord=B\n[Record2]\nName=B\nParentRecord=A\n",
       u"Record A of section Record1 is its own ancestor"},
      {"a brother under another parent",
       general + field + "[Record1]\nName=A\nBrotherRecord=B\n[Record2]\nName=B\nParentRecord=A\n",
       u"Brother record B of section Record1 does not fit the record tree"},
      {"brothers in a circle",
       general + field + "[Record1]\nName=A\nBrotherRecord=B\n[Record2]\nName=B\nBrotherRecord=A\n",
       u"Brother record B of section Record1 does not fit the record tree"},
      {"no record-type position",
       "[General]\nDataSetType=asciim\nFields=1\nRecords=1\nRecTypeStart=1\n" + field + dwelling,
       u"Section General does not give the record-type position (RecTypeStart, RecTypeSize)"},
  };
  // Each case must give no provider and exactly its own message. The "no General" message ends in
  // a space where a file name would stand, because this text has no file.
  for (const auto& c : cases) {
    TDerozev file;
    ASSERT_TRUE(file.parseText(fromUtf8(c.text))) << c.label;
    Text error;
    EXPECT_EQ(readLayoutProvider(file, error), nullptr) << c.label;
    EXPECT_EQ(error, c.message) << c.label;
  }

  TempDir dir;
  Text error;
  // Reading a file that does not exist gives no provider and some error text; the exact text is
  // not checked.
  EXPECT_EQ(readLayoutProvider(dir.text("absent.ddf"), error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zpdb::testing
