// Layout description files: importing field and record sections, exporting
// record sections in both forms.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::testing {
namespace {

using LayoutFileTest = ImportTest;

// A layout file with one field section holding `keys` (one "Key=Value" per line).
std::unique_ptr<TDerozev> fieldFile(const std::string& keys) {
  // The text is wrapped under a "[Field1]" heading, so import by number 1 or by name "Field1"
  // finds it. A parse failure is reported without ending the test.
  auto file = std::make_unique<TDerozev>();
  EXPECT_TRUE(file->parseText(fromUtf8("[Field1]\n" + keys)));
  return file;
}

// These are the three keys a field import requires: a name, a positive size and a positive start.
// The failure test below rejects each of them when it is missing or not positive.
constexpr const char* kRequired = "Name=AGE\nSize=3\nStart=12\n";

TEST_F(LayoutFileTest, FieldImportTakesEveryKey) {
  const auto file = fieldFile(
      "DataSetId=CENSUS\nDataSetType=ASCIIM\nRecord=PERSON\nName=AGE\nSize=3\nStart=12\n"
      "Label=Age in years\nGroup=Demography\nAlias=EDAD\nDocumentation=Completed years\n"
      "Type=NUMERIC\nDecimals=1\nValueLabels=3\nVL1= 0 Under one \nVL2=\nVL3=99 Unknown\n"
      "NotApplicable=98\nMissing=99\nBlank=N\nRangeMin=0\nRangeMax=97.9\n");
  TZpSourceField field;
  ASSERT_TRUE(field.import(file.get(), 1)) << toUtf8(field.errorText);
  EXPECT_EQ(field.dataSetId, u"CENSUS");
  EXPECT_EQ(field.getDataProviderType(), u"ASCIIM");
  EXPECT_EQ(field.record, u"PERSON");
  EXPECT_EQ(field.name, u"AGE");
  EXPECT_EQ(field.size, 3);
  // The blank value is one space per column: size 3 gives three spaces.
  EXPECT_EQ(field.blankValue, u"   ");
  EXPECT_EQ(field.start, 12);
  EXPECT_EQ(field.label, u"Age in years");
  EXPECT_EQ(field.group, u"Demography");
  EXPECT_EQ(field.alias, u"EDAD");
  EXPECT_EQ(field.documentation, u"Completed years");
  // NUMERIC with non-zero decimals becomes REAL. Without decimals the rules test shows it becomes
  // INTEGER.
  EXPECT_EQ(field.getFieldType(), u"REAL");
  EXPECT_EQ(field.decimals, 1);
  // VL1 to VL3 are trimmed and joined, each followed by a tab. The empty VL2 adds nothing, so the
  // list counts 2.
  EXPECT_EQ(field.valueLabels, u"0 Under one\t99 Unknown\t");  // the empty entry is skipped
  ASSERT_NE(field.getFieldValueLabels(), nullptr);
  EXPECT_EQ(field.getFieldValueLabels()->Count(), 2);
  EXPECT_EQ(field.notApplicable, u"98");
  EXPECT_EQ(field.missing, u"99");
  EXPECT_EQ(field.blankCode, u"N");
  // Blank=N leaves blanks as not applicable. The rules test turns this off only for a Blank value
  // starting with M or m, or for a leading mark on the missing code.
  EXPECT_TRUE(field.blankIsNotApplicable);
  EXPECT_EQ(field.rangeMin, u"0");
  EXPECT_EQ(field.rangeMax, u"97.9");
  // The field starts at column 12 (counted from 1) and is 3 wide. In "12345678901234" columns 12
  // to 14 hold "234".
  EXPECT_EQ(field.getStringValue(u"12345678901234"), u"234");
}

TEST_F(LayoutFileTest, ManyValueLabelsAreReadInNumberOrder) {
  // Written last to first, so the labels' order comes from their numbers.
  constexpr int kLabels = 20000;
  // Labels are written from VL20000 down to VL1, but the expected text runs from 1 upward. The
  // import must therefore follow the label numbers, not the order of the lines.
  std::string keys = std::string(kRequired) + "ValueLabels=" + std::to_string(kLabels) + "\n";
  std::string expected;
  for (int i = kLabels; i >= 1; --i) keys += "VL" + std::to_string(i) + "=" + std::to_string(i) + " Code\n";
  for (int i = 1; i <= kLabels; ++i) expected += std::to_string(i) + " Code\t";
  const auto file = fieldFile(keys);
  TZpSourceField field;
  ASSERT_TRUE(field.import(file.get(), 1)) << toUtf8(field.errorText);
  EXPECT_EQ(field.valueLabels, fromUtf8(expected));
}

TEST_F(LayoutFileTest, FieldTypeAndBlankRules) {
  const struct {
    const char* keys;
    const char16_t* type;
    const char16_t* notApplicable;
    const char16_t* missing;
    // Rules shown by the cases: a leading "/" is stripped from either code, and "/" alone leaves
    // the code empty. A mark on the missing code turns blanks into missing. MissingValue is used
    // only when Missing is empty. A trailing "/" stays part of the code.
    bool blankIsNotApplicable;
  } cases[] = {
      {"", u"STRING", u"", u"", true},
      {"Type=NUMERIC\n", u"INTEGER", u"", u"", true},
      {"Type=NUMERIC\nDecimals=2\n", u"REAL", u"", u"", true},
      {"Type=numeric\nDecimals=2\n", u"STRING", u"", u"", true},  // the type word is exact
      // Layouts converted from CSPro dictionaries write the numeric kind itself.
      {"Type=INTEGER\n", u"INTEGER", u"", u"", true},
      {"Type=REAL\nDecimals=1\n", u"REAL", u"", u"", true},
      {"NotApplicable=/\n", u"STRING", u"", u"", true},
      {"NotApplicable=/98\n", u"STRING", u"98", u"", true},
      {"Missing=/99\n", u"STRING", u"", u"99", false},
      {"Missing=\nMissingValue=99\n", u"STRING", u"", u"99", true},
      {"Missing=97\nMissingValue=99\n", u"STRING", u"", u"97", true},
      {"MissingValue=/99\n", u"STRING", u"", u"99", false},
      // A mark on the missing code and a Blank starting with M win over a mark on the not-applicable code.
      {"NotApplicable=/98\nMissing=/99\n", u"STRING", u"98", u"99", false},
      {"NotApplicable=/98\nBlank=missing\n", u"STRING", u"98", u"", false},
      {"NotApplicable=/98\nBlank=Missing\n", u"STRING", u"98", u"", false},
      {"NotApplicable=/98\nBlank=NotApplicable\n", u"STRING", u"98", u"", true},
      {"Missing=99/\n", u"STRING", u"", u"99/", true},  // only a leading mark counts
  };
  for (const auto& c : cases) {
    const auto file = fieldFile(std::string(kRequired) + c.keys);
    TZpSourceField field;
    // Here the section is found by its name rather than by its number.
    ASSERT_TRUE(field.import(file.get(), u"Field1")) << c.keys;
    EXPECT_EQ(field.getFieldType(), c.type) << c.keys;
    EXPECT_EQ(field.notApplicable, c.notApplicable) << c.keys;
    EXPECT_EQ(field.missing, c.missing) << c.keys;
    EXPECT_EQ(field.blankIsNotApplicable, c.blankIsNotApplicable) << c.keys;
  }
}

TEST_F(LayoutFileTest, FieldImportStopsAtTheFirstBadRequiredKey) {
  const struct {
    const char* keys;
    const char16_t* message;
    const char16_t* name;
    int size;
  } cases[] = {
      {"Size=3\nStart=1\n", u"No Name Declared for Section Field1", u"", 0},
      {"Name=AGE\nStart=1\n", u"Error on Size parameter in Section Field1", u"AGE", 0},
      {"Name=AGE\nSize=0\nStart=1\n", u"Error on Size parameter in Section Field1", u"AGE", 0},
      {"Name=AGE\nSize=-4\nStart=1\n", u"Error on Size parameter in Section Field1", u"AGE", 0},
      {"Name=AGE\nSize=3\n", u"Error on Start parameter in Section Field1", u"AGE", 3},
      {"Name=AGE\nSize=3\nStart=0\n", u"Error on Start parameter in Section Field1", u"AGE", 3},
      {"Name=AGE\nSize=3\nStart=-2\n", u"Error on Start parameter in Section Field1", u"AGE", 3},
  };
  for (const auto& c : cases) {
    // Label is written before the required keys, yet it stays empty. The keys are read in the
    // importer's own order, with Record before Name, Size and Start and Label after them, not in
    // the order of the file.
    const auto file = fieldFile(std::string("Record=PERSON\nLabel=kept out\n") + c.keys);
    TZpSourceField field;
    EXPECT_FALSE(field.import(file.get(), 1)) << c.keys;
    EXPECT_EQ(field.errorText, c.message) << c.keys;
    EXPECT_EQ(field.record, u"PERSON") << c.keys;  // keys read before the failure stay
    EXPECT_EQ(field.name, c.name) << c.keys;
    // The size keeps 0 when it is the failing key, and keeps 3 when Start is the key that fails.
    EXPECT_EQ(field.size, c.size) << c.keys;
    EXPECT_EQ(field.label, u"") << c.keys;  // keys after it are not read
  }
  const auto file = fieldFile(kRequired);
  TZpSourceField field;
  // The file has only Field1, so asking for section 2 fails with a general message.
  EXPECT_FALSE(field.import(file.get(), 2));
  EXPECT_EQ(field.errorText, u"Error Importing Section Field2");
}

TEST_F(LayoutFileTest, RecordSectionsImportAndExport) {
  TDerozev file;
  ASSERT_TRUE(file.parseText(
      u"[Record1]\nName=HOUSE\nLabel=Household\nValue=2\nMaxSize=80\nMaxNumber=9\nMinNumber=1\nParentRecord=DWELL\n"));
  TZpRecord imported;
  ASSERT_TRUE(imported.import(&file, 1));
  EXPECT_EQ(imported.name, u"HOUSE");
  EXPECT_EQ(imported.label, u"Household");
  EXPECT_EQ(imported.value, u"2");
  EXPECT_EQ(imported.maxSize, 80);
  EXPECT_EQ(imported.maxNumber, 9);
  EXPECT_EQ(imported.minNumber, 1);
  // ParentRecord is kept only as text here; no parent is linked.
  EXPECT_EQ(imported.getParent(), nullptr);  // the tree keys are left to the layout reader
  EXPECT_FALSE(imported.import(&file, u"Record7"));
  EXPECT_EQ(imported.errorText, u"Error Importing Record Record7");

  // A dwelling with a household (two key fields) followed by a sibling record.
  TZpSourceField dw, hh;
  dw.name = u"DW";
  hh.name = u"HH";
  TZpRecord root;
  // addChild takes ownership and returns the stored child. The constructor arguments are name,
  // label and record-type value.
  TZpRecord* dwelling = root.addChild(std::make_unique<TZpRecord>(u"DWELL", u"Dwelling", u"1"));
  TZpRecord* house = dwelling->addChild(std::make_unique<TZpRecord>(u"HOUSE", u"", u"2"));
  house->maxSize = 40;
  house->minNumber = 1;
  house->keyFields = {&dw, &hh};
  house->addBrother(std::make_unique<TZpRecord>(u"ROOM", u"Rooms", u"5"));

  TDerozev out;
  // The expected text uses CRLF line endings and writes Label even when it is empty. MaxNumber is
  // left out because it was never set. ParentRecord and BrotherRecord come from the tree, and the
  // key fields are numbered from 0 after their count.
  ASSERT_TRUE(house->exportToDDF(&out, 2));
  EXPECT_EQ(out.toText(),
            u"[Record2]\r\nName=HOUSE\r\nLabel=\r\nValue=2\r\nMaxSize=40\r\nMinNumber=1\r\nParentRecord=DWELL\r\n"
            u"BrotherRecord=ROOM\r\nFieldKeys=2\r\nFieldKey0=DW\r\nFieldKey1=HH\r\n");
  // Writing a section number that already exists fails with a message. Number 0 also fails.
  EXPECT_FALSE(house->exportToDDF(&out, 2));
  EXPECT_EQ(house->errorText, u"Section Record2 already exists");
  EXPECT_FALSE(house->exportToDDF(&out, 0));

  // What is exported imports back.
  TZpRecord copy;
  ASSERT_TRUE(copy.import(&out, 2));
  EXPECT_EQ(copy.name, u"HOUSE");
  EXPECT_EQ(copy.maxSize, 40);
  // MaxNumber was not exported, so it reads back as 0.
  EXPECT_EQ(copy.maxNumber, 0);
  EXPECT_EQ(copy.minNumber, 1);
}

TEST_F(LayoutFileTest, TheShortFormQuotesTheRecordTypeCode) {
  TDerozev out;
  TZpRecord person(u"PERSON", u"Person's record", u"3'");
  TZpRecord same(u"H", u"H", u"2");
  TZpRecord bare(u"X", u"", u"9");
  // Number 0 writes a "[COMMON]" section with an empty Label. Records 1 to 3 get the short form:
  // the record-type code is wrapped in single quotes with inner quotes doubled, so 3' becomes
  // '3'''. The two short-named records get no Name line.
  EXPECT_TRUE(person.exportToIMPS(&out, 0));
  EXPECT_TRUE(person.exportToIMPS(&out, 1));
  EXPECT_TRUE(same.exportToIMPS(&out, 2));
  EXPECT_TRUE(bare.exportToIMPS(&out, 3));
  EXPECT_EQ(out.toText(),
            u"[COMMON]\r\nLabel=\r\n"
            u"[Record1]\r\nName=PERSON\r\nLabel=Person's record\r\nRecordTypeValue='3'''\r\n"
            u"[Record2]\r\nLabel=H\r\nRecordTypeValue='2'\r\n"
            u"[Record3]\r\nLabel=\r\nRecordTypeValue='9'\r\n");
}

}  // namespace
}  // namespace zpdb::testing
