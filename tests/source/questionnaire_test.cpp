// Questionnaires: the line index and the checking and assembly of
// multi-record questionnaires through the record-type tree.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::testing {
namespace {

using QuestionnaireTest = ImportTest;

void fill(TQuestIndex& index, std::initializer_list<const char16_t*> lines) {
  index.lines->Clear();
  for (const char16_t* line : lines) index.lines->Add(line);
}

TEST_F(QuestionnaireTest, TheIndexFindsLinesByRecordTypeCode) {
  TQuestIndex index;
  index.recordTypeStart = 2;
  index.recordTypeSize = 2;
  EXPECT_EQ(index.countLines(), 0);
  for (int i : {-1, 0, 1}) EXPECT_EQ(index.getRecordValue(i), u"");

  fill(index, {u"x10a", u"x20b", u"x10c", u"x2", u""});
  EXPECT_EQ(index.countLines(), 5);
  EXPECT_EQ(index.getRecordValue(1), u"20");
  EXPECT_EQ(index.getRecordValue(3), u"2");  // the line ends inside the code
  EXPECT_EQ(index.getRecordValue(5), u"");
  EXPECT_EQ(index.countRecords(u"10"), 2);
  EXPECT_EQ(index.countRecords(u"30"), 0);
  EXPECT_EQ(index.getRecordString(u"10"), u"x10a");
  EXPECT_EQ(index.getRecordString(u"10", 1), u"x10c");
  EXPECT_EQ(index.getRecordString(u"10", 2), u"");
  EXPECT_EQ(index.getRecordString(u"30"), u"");
}

// A census layout: a dwelling with households, a mandatory household-conditions
// line per household and persons. The record-type code is column 1; keys are
// the dwelling (2-4), household (5-6) and person (7-8) numbers.
constexpr const char16_t* kCensusLayout =
    u"[General]\nDataSetType=ASCIIM\nFields=4\nRecords=4\nRecTypeStart=1\nRecTypeSize=1\n"
    u"[Field1]\nRecord=COMMON\nName=DW\nStart=2\nSize=3\nType=NUMERIC\n"
    u"[Field2]\nRecord=COMMON\nName=HH\nStart=5\nSize=2\nType=NUMERIC\n"
    u"[Field3]\nRecord=PERSON\nName=PN\nStart=7\nSize=2\nType=NUMERIC\n"
    u"[Field4]\nRecord=PERSON\nName=AGE\nStart=9\nSize=3\nType=NUMERIC\n"
    u"[Record1]\nName=DWELL\nValue=1\nMaxSize=10\nMinNumber=1\nFieldKeys=1\nFieldKey0=DW\n"
    u"[Record2]\nName=HOUSE\nValue=2\nMaxSize=8\nParentRecord=DWELL\nFieldKeys=2\nFieldKey0=DW\nFieldKey1=HH\n"
    u"[Record3]\nName=COND\nValue=3\nMaxSize=9\nMinNumber=1\nParentRecord=HOUSE\nFieldKeys=2\n"
    u"FieldKey0=DW\nFieldKey1=HH\n"
    u"[Record4]\nName=PERSON\nValue=4\nMaxSize=12\nParentRecord=HOUSE\nFieldKeys=3\n"
    u"FieldKey0=DW\nFieldKey1=HH\nFieldKey2=PN\n";

// The questionnaire's levels, a tree of their own over the record types: the
// dwelling line; each household line with its conditions line; each person line.
class CensusQuestionnaireTest : public QuestionnaireTest {
 protected:
  void SetUp() override {
    QuestionnaireTest::SetUp();
    TDerozev layout;
    ASSERT_TRUE(layout.parseText(kCensusLayout));
    Text error;
    provider = readLayoutProvider(layout, error);
    ASSERT_NE(provider, nullptr) << toUtf8(error);
    dwelling = std::make_unique<TZpRecord>(u"QDWELL");
    TZpRecord* house = dwelling->addChild(std::make_unique<TZpRecord>(u"QHOUSE"));
    TZpRecord* person = house->addChild(std::make_unique<TZpRecord>(u"QPERSON"));
    level(*dwelling, {u"DWELL"});
    level(*house, {u"HOUSE", u"COND"});
    level(*person, {u"PERSON"});
    index.recordTypeStart = provider->getRecordTypeStart();
    index.recordTypeSize = provider->getRecordTypeSize();
  }

  // The level opens with the lines of its first record type and assembles all of them.
  void level(TZpRecord& record, std::initializer_list<const char16_t*> parts) {
    record.headRecord = provider->getRecord(*parts.begin());
    for (const char16_t* part : parts) record.addRecordReferenceToList(reference(part));
  }

  std::unique_ptr<TZpRecordReference> reference(const char16_t* recordName) {
    auto ref = std::make_unique<TZpRecordReference>();
    ref->recordName = recordName;
    EXPECT_TRUE(ref->setReferences(provider.get())) << toUtf8(recordName);
    return ref;
  }

  std::unique_ptr<TZpDataProvider> provider;
  std::unique_ptr<TZpRecord> dwelling;
  TQuestIndex index;
};

TEST_F(CensusQuestionnaireTest, AssemblesADwellingWithTwoHouseholds) {
  // Two dwellings, the second without households; a line of an unknown record type is left out.
  fill(index, {u"1001", u"200101", u"300101c", u"40010101034", u"40010102007", u"200102", u"9zzz",
               u"300102c", u"40010201061", u"1002"});
  const Text expected =
      u"1001      \r\n"
      u"200101  300101c  \r\n"
      u"40010101034 \r\n"
      u"40010102007 \r\n"
      u"200102  300102c  \r\n"
      u"40010201061 \r\n"
      u"1002      \r\n";
  EXPECT_EQ(dwelling->checkQuestionnaire(&index), expected);
  EXPECT_EQ(index.errorCode, 0);

  // A household without persons needs none; each keyed assembly starts with the prefix.
  fill(index, {u"1001", u"200101", u"300101c"});
  index.prefix = u">";
  EXPECT_EQ(dwelling->checkQuestionnaire(&index), u">1001      \r\n>200101  300101c  \r\n");
}

TEST_F(CensusQuestionnaireTest, FaultyQuestionnairesFailWithTheirCode) {
  const struct {
    const char* label;
    std::initializer_list<const char16_t*> lines;
    int code;
    const char16_t* message;
  } cases[] = {
      {"missing conditions of the second household",
       {u"1001", u"200101", u"300101c", u"40010101034", u"200102", u"40010201061"},
       TQuestIndex::kMissingRecord,
       u"Missing record COND"},
      {"person twice", {u"1001", u"200101", u"300101c", u"40010101034", u"40010101034"}, TQuestIndex::kDuplicateRecord,
       u"Duplicate record PERSON"},
      {"dwelling twice", {u"1001", u"200101", u"300101c", u"1001"}, TQuestIndex::kDuplicateRecord,
       u"Duplicate record DWELL"},
      {"conditions twice", {u"1001", u"200101", u"300101c", u"300101d"}, TQuestIndex::kDuplicateRecord,
       u"Duplicate record COND"},
  };
  for (const auto& c : cases) {
    fill(index, c.lines);
    EXPECT_EQ(dwelling->checkQuestionnaire(&index), u"") << c.label;
    EXPECT_EQ(index.errorCode, c.code) << c.label;
    EXPECT_EQ(index.errorMessage, c.message) << c.label;
  }
  // A new check starts clean.
  fill(index, {u"1001"});
  EXPECT_EQ(dwelling->checkQuestionnaire(&index), u"1001      \r\n");
  EXPECT_EQ(index.errorCode, 0);
  EXPECT_EQ(index.errorMessage, u"");
}

TEST_F(CensusQuestionnaireTest, AnEmptyOpeningLineIsAnEmptyRecordValue) {
  // Lines too short for the record-type code carry the empty code; an opening
  // record type with that code meets the empty line.
  TZpRecord blank(u"BLANK");
  blank.headRecord = &blank;
  index.recordTypeStart = 2;
  fill(index, {u"", u"x"});
  EXPECT_EQ(blank.checkQuestionnaire(&index), u"");
  EXPECT_EQ(index.errorCode, TQuestIndex::kEmptyRecordValue);
  EXPECT_EQ(index.errorMessage, u"Empty Record Value");
}

TEST_F(CensusQuestionnaireTest, SingleQuestionnairesAssembleWithoutKeys) {
  TZpRecord flat(u"FLAT");
  for (const char16_t* part : {u"DWELL", u"HOUSE", u"COND"}) flat.addRecordReferenceToList(reference(part));
  const struct {
    std::initializer_list<const char16_t*> lines;
    const char16_t* result;
    int code;
  } cases[] = {
      // Each part padded or cut to its width; an absent optional part keeps its width.
      {{u"3xxxxxxxxxxxx", u"1001", u"200101"}, u"1001      200101  3xxxxxxxx", 0},
      {{u"1001", u"3"}, u"1001              3        ", 0},
      {{u"200101", u"3"}, u"", TQuestIndex::kMissingRecord},
      {{u"1001", u"3", u"3"}, u"", TQuestIndex::kDuplicateRecord},
  };
  for (const auto& c : cases) {
    fill(index, c.lines);
    index.errorCode = 0;
    index.prefix = u"ignored";
    EXPECT_EQ(flat.assembleRecord(&index), c.result);
    EXPECT_EQ(index.errorCode, c.code);
  }
}

TEST_F(CensusQuestionnaireTest, MisusedRecordsRaise) {
  fill(index, {u"1001"});
  TZpRecord noHead(u"X");
  EXPECT_THROW(noHead.checkQuestionnaire(&index), ZpErrorManager);
  EXPECT_THROW(dwelling->checkQuestionnaire(nullptr), ZpErrorManager);
  // An item that names a field cannot be assembled.
  auto ref = std::make_unique<TZpRecordReference>();
  ref->setSourceFieldReference(provider.get(), provider->getField(u"AGE"));
  dwelling->addRecordReferenceToList(std::move(ref));
  EXPECT_THROW(dwelling->checkQuestionnaire(&index), ZpErrorManager);
}

}  // namespace
}  // namespace zpdb::testing
