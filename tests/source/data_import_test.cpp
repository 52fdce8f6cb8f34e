// TDataImport: the field list, source names, derived variable names and events.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb::testing {
namespace {

using DataImportTest = ImportTest;

// Lookup by name is case-sensitive. A second field with the same name takes that name over, while
// both fields keep their positions.
TEST_F(DataImportTest, FieldsAreIndexedByExactNameAndByPosition) {
  TestLoader loader(u"T");
  TestField* age = loader.addTestField(u"AGE", gftInteger, 3);
  TestField* again = loader.addTestField(u"AGE", gftInteger, 2);
  EXPECT_EQ(loader.getFieldCount(), 2);
  EXPECT_EQ(loader.fieldByName(u"AGE"), again);  // the later field takes the name
  EXPECT_EQ(loader.fieldByName(u"age"), nullptr);
  EXPECT_EQ(loader.getField(0), age);
  // Positions past the end, and negative positions, yield null rather than throwing.
  EXPECT_EQ(loader.getField(2), nullptr);
  EXPECT_EQ(loader.getField(-1), nullptr);

  loader.setAllRefered(true);
  EXPECT_TRUE(age->referred && again->referred);
  // Opening the import empties the field list, so fields added before it are gone.
  loader.openDataImport();
  EXPECT_EQ(loader.getFieldCount(), 0);
  EXPECT_EQ(loader.fieldByName(u"AGE"), nullptr);
}

// The names come back in insertion order; the source is opened once and is closed again
// afterwards.
TEST_F(DataImportTest, SelectLayoutSourceListsFieldNamesAndClosesTheSource) {
  TestLoader loader(u"T");
  loader.addTestField(u"A", gftString, 1);
  loader.addTestField(u"B", gftString, 1);
  const auto names = loader.selectLayoutSource();
  ASSERT_EQ(names->Count(), 2);
  EXPECT_EQ(names->Strings(1), u"B");
  EXPECT_EQ(loader.opens, 1);
  EXPECT_FALSE(loader.open);
}

// Inputs go in order through one loader, so later names are numbered against earlier ones;
// warnings is the number of warnings expected.
struct NameCase {
  const char* label;
  std::vector<Text> inputs;
  std::vector<Text> expected;
  int warnings;
};

class VarNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(VarNameTest, DerivesValidUniqueNames) {
  TestLoader loader(u"T");
  std::vector<Text> warnings;
  loader.OnWarning = [&](const Text& text) { warnings.push_back(text); };
  loader.varNumbers = std::make_unique<TStringList>(true);
  std::vector<Text> names;
  for (Text name : GetParam().inputs) {
    // checkValidVarName rewrites the name in place.
    loader.checkValidVarName(name);
    names.push_back(name);
  }
  EXPECT_EQ(names, GetParam().expected);
  EXPECT_EQ(static_cast<int>(warnings.size()), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VarNameTest,
    ::testing::Values(NameCase{"firstCharNotALetter", {u"9AB"}, {u"S9AB"}, 1},
                      NameCase{"repeatedShortName", {u"AGE", u"age", u"AGE"}, {u"AGE", u"age2", u"AGE3"}, 0},
                      NameCase{"longNameTwice", {u"LONGNAMEX", u"LONGNAMEX"}, {u"LONGNA01", u"LONGNA02"}, 2},
                      NameCase{"eightCharsRepeated", {u"ABCDEFGH", u"ABCDEFGH"}, {u"ABCDEFGH", u"ABCDEF01"}, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Both texts are fixed verbatim and carry warning number 0, whatever the cause.
TEST_F(DataImportTest, WarningTextsCarryTheOldAndNewNames) {
  TestLoader loader(u"T");
  std::vector<Text> warnings;
  loader.OnWarning = [&](const Text& text) { warnings.push_back(text); };
  loader.varNumbers = std::make_unique<TStringList>(true);
  Text name = u"9AB";
  loader.checkValidVarName(name);
  Text longName = u"POPULATION";
  loader.checkValidVarName(longName);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], u"Warning 0: 9AB must be started with a letter. Variable name changed to S9AB");
  EXPECT_EQ(warnings[1],
            u"Warning 0: POPULATION Longitud de la variable mayor a 8 caracteres. Nombre de la variable truncado a : "
            u"POPULA01");
}

// The first name is QUESTI01. At 100 the counter needs three digits, so the stem shrinks to QUEST
// and the name stays eight characters.
TEST_F(DataImportTest, ManyLongNamesWithOneStemStayWithinEightCharacters) {
  TestLoader loader(u"T");
  loader.varNumbers = std::make_unique<TStringList>(true);
  std::vector<Text> seen;
  for (int i = 0; i < 120; ++i) {
    Text name = u"QUESTIONNAIRE";
    loader.checkValidVarName(name);
    EXPECT_LE(name.size(), 8u) << toUtf8(name);
    seen.push_back(name);
  }
  EXPECT_EQ(seen[98], u"QUESTI99");
  EXPECT_EQ(seen[99], u"QUEST100");
  // After sorting, adjacent_find finding no equal neighbours proves all 120 names are distinct.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Without varNumbers there is nothing to count repeats in, and the call throws.
TEST_F(DataImportTest, NumberingNeedsTheExportList) {
  TestLoader loader(u"T");
  Text name = u"AGE";
  EXPECT_THROW(loader.checkValidVarName(name), ZpErrorManager);
}

TEST_F(DataImportTest, EventsAreFormattedAndOptional) {
  TestLoader loader(u"T");
  // Events with no handler attached are silently dropped.
  loader.Fire_ErrorEvent(3);  // no handler: nothing happens
  Text error, warning;
  loader.OnError = [&](const Text& text) { error = text; };
  loader.OnWarning = [&](const Text& text) { warning = text; };
  loader.Fire_ErrorEvent(42);
  loader.Fire_WarningEvent(7, u"careful");
  EXPECT_EQ(error, u"Error 42");
  EXPECT_EQ(warning, u"Warning 7: careful");
}

// setSourceName must come before setDataSourceName, because a stale data path is looked up beside
// the layout.
TEST_F(DataImportTest, SourceNamesAreExpandedAndStaleDataPathsFoundBesideTheLayout) {
  TempDir dir;
  const Text layout = dir.write("census/layout.ddf", "[General]\r\n");
  const Text data = dir.write("census/data.txt", "x");
  TestLoader loader(u"T");

  loader.setSourceName(dir.text("missing.ddf"));
  // A layout file that does not exist is not recorded, so the name reads back empty.
  EXPECT_EQ(loader.getSourceName(), u"");
  loader.setSourceName(layout);
  EXPECT_EQ(loader.getSourceName(), layout);

  loader.setDataSourceName(data);
  EXPECT_EQ(loader.getDataSourceName(), data);
  // This path does not exist, but a file with its name sits beside the layout, so the name is
  // redirected there.
  loader.setDataSourceName(u"C:\\OLD\\PLACE\\data.txt");  // recorded on another machine
  EXPECT_EQ(loader.getDataSourceName(), data);
  loader.setDataSourceName(dir.text("elsewhere/none.txt"));  // nowhere: the expanded name stays
  EXPECT_EQ(loader.getDataSourceName(), dir.text("elsewhere/none.txt"));
}

}  // namespace
}  // namespace zpdb::testing
