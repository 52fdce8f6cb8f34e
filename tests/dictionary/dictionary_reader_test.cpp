// Reading dictionary and export files back: round trips, source bindings and
// malformed files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "dictionary/random_workspace.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"

namespace zpdb::testing {
namespace {

class DictionaryReaderTest : public DictionaryTest {
 protected:
  // save(w), read it back, save again: both files must agree but for "Updated".
  void expectRoundTrip(TZpWorkspace& ws, const std::string& tag) {
    Text messages;
    const Text first = path(tag + "_1.dic");
    const Text second = path(tag + "_2.dic");
    ASSERT_TRUE(ws.saveDefinition(first, messages)) << toUtf8(ws.getLastError());
    DictWorkspace back;
    const DictionaryReadResult result = readDictionaryFile(first, back);
    for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << tag << ": " << toUtf8(describeProblem(p));
    ASSERT_TRUE(back.saveDefinition(second, messages)) << toUtf8(back.getLastError());
    EXPECT_EQ(withoutUpdated(readFile(first)), withoutUpdated(readFile(second))) << tag;
  }
};

TEST_F(DictionaryReaderTest, BoundCensusKeepsEverySourceBinding) {
  std::unique_ptr<DictWorkspace> ws = buildBoundCensus();
  expectRoundTrip(*ws, "census");

  DictWorkspace back;
  // Reads census_1.dic, the first file written by expectRoundTrip above.
  ASSERT_TRUE(readDictionaryFile(path("census_1.dic"), back).ok());
  ASSERT_EQ(back.getDataProvidersCount(), 3);
  // The provider type comes from the layout file, not from the dictionary text.
  EXPECT_EQ(back.getDataProvider(0)->getDataProviderType(), u"ASCIIM") << "type from the layout file";
  EXPECT_EQ(back.getDataProvider(0)->getDataFileName(), fixture("census.dat"));
  struct Expected {
    const char16_t* qualified;
    const char16_t* provider;
    const char16_t* type;
    const char16_t* field;
    const char16_t* record;
    int start;
    int size;
  };
  // One variable per provider type. The record type is empty for SURVEY and SCHOOLS, and start and
  // size are field positions in their layouts.
  const Expected expected[] = {
      {u"DWELLING.ROOMS", u"CENSUS", u"ASCIIM", u"ROOMS", u"HOUSING", 1, 2},
      {u"DWELLING.AREA", u"SURVEY", u"ASCII1", u"AREA", u"", 2, 3},
      {u"PERSON.AGE", u"CENSUS", u"ASCIIM", u"AGE", u"PERSON", 1, 3},
      {u"SCHOOL.PUPILS", u"SCHOOLS", u"DBASE", u"PUPILS", u"", 1, 5},
  };
  for (const Expected& e : expected) {
    const TZpVariable* v = back.retrieveVariable(e.qualified, nullptr);
    ASSERT_NE(v, nullptr) << toUtf8(e.qualified);
    ASSERT_NE(v->getDataProvider(), nullptr) << toUtf8(e.qualified);
    EXPECT_EQ(v->getDataProvider()->getDataProviderId(), e.provider);
    EXPECT_EQ(v->getDataProviderType(), e.type);
    EXPECT_EQ(v->getFieldName(), e.field);
    EXPECT_EQ(v->getRecordType(), e.record);
    EXPECT_EQ(v->getStart(), e.start);
    EXPECT_EQ(v->getExternSize(), e.size);
    // The binding resolves to a field object of the same name, not just to the name as text.
    ASSERT_NE(v->getSourceField(), nullptr);
    EXPECT_EQ(v->getSourceField()->name, e.field);
  }
  const TZpVariable* sex = back.retrieveVariable(u"PERSON.SEX", nullptr);
  EXPECT_EQ(sex->locateIntValueLabel(2), u"Female");
  EXPECT_TRUE(back.retrieveEntity(u"DWELLING")->getSelectable());
  EXPECT_EQ(back.retrieveEntity(u"DWELLING")->getCodeVariable()->getName(), u"DWELLING_ID");
}

TEST_F(DictionaryReaderTest, ExampleDictionaryReadsCleanAndRoundTrips) {
  DictWorkspace ws;
  // The checked-in fixture must read without a single problem.
  const DictionaryReadResult result = readDictionaryFile(fixture("census.dic"), ws);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  EXPECT_FALSE(result.exportFile);
  EXPECT_EQ(ws.getDataProvider(1)->getLayoutFileName(), fixture("survey.ddf"));
  const TZpVariable* area = ws.retrieveVariable(u"DWELLING.AREA", nullptr);
  // AREA is bound to 3 characters of a 4-character field, so it is flagged as partial.
  EXPECT_EQ(area->getExternSize(), 3) << "a part of a 4-character field";
  EXPECT_TRUE(area->getPartialField());
  // Escaped line breaks are read back as CR LF.
  EXPECT_EQ(ws.retrieveEntity(u"COUNTRY")->getDocumentation(), u"Country of the census\r\nfirst level");
  EXPECT_EQ(ws.retrieveVariable(u"PERSON.AGE", nullptr)->getNotApplicableCode(), 998);
  expectRoundTrip(ws, "example");
}

TEST_F(DictionaryReaderTest, ValueLabelsOutsideTheRangeSurviveAReadAndASave) {
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"PERSON");
  TZpVariable* sex = addVariable(*root, u"SEX", u"INTEGER", u"PCK", 4);
  // The range 1 TO 2 leaves the labels for 998 and 999 outside it.
  sex->unpackRANGEClause(u"1 TO 2");
  sex->unpackOPTIONSClause(u"MISSING 999 NOTAPPLICABLE 998");
  sex->setValueLabels(u"1 Male\t2 Female\t998 Not applicable\t999 No answer\t");
  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("labels.dic"), messages));

  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("labels.dic"), back);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  TZpVariable* read = back.retrieveVariable(u"PERSON.SEX", nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->locateIntValueLabel(999), u"No answer");
  EXPECT_EQ(read->locateIntValueLabel(998), u"Not applicable");
  EXPECT_EQ(read->locateIntValueLabel(2), u"Female");
  expectRoundTrip(back, "labels");
  ASSERT_TRUE(back.saveDefinition(path("again.dic"), messages));
  // The fourth label keeps its place and text through read and save.
  EXPECT_NE(readFile(path("again.dic")).find("VL4=999 No answer"), std::string::npos);
}

TEST_F(DictionaryReaderTest, RandomWorkspacesRoundTrip) {
  // Forty seeds. The tag names the seed, so a failure can be rerun with the same generator input.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    RandomWorkspaceGenerator generator(seed, path("data"));
    std::unique_ptr<DictWorkspace> ws = generator.make();
    expectRoundTrip(*ws, "random" + std::to_string(seed));
  }
}

TEST_F(DictionaryReaderTest, RelativeNamesResolveAgainstTheDictionary) {
  std::filesystem::copy_file(fixtureDir() / "survey.ddf", dir_ / "survey.ddf");
  // The layout name is relative, and the data name uses a backslash. The variable's FileName gives
  // the provider id SURVEY.
  writeFile(path("rel.dic"),
            "[General]\r\nEntities=1\r\nVariables=1\r\nDatasets=1\r\nName=REL\r\n"
            "[DataSet1]\r\nFileName=survey.ddf\r\nDataSetId=SURVEY\r\nDataFileName=sub\\survey.dat\r\n"
            "[Entity1]\r\nName=HH\r\nSelectable=0\r\n"
            "[Variable1]\r\nEntName=HH\r\nName=AREA\r\nType=INTEGER\r\nDataSetType=ASCII1\r\nField=AREA\r\n"
            "FileName=SURVEY\r\nStart=1\r\nFieldSize=4\r\n");
  DictWorkspace ws;
  const DictionaryReadResult result = readDictionaryFile(path("rel.dic"), ws);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  const TZpDataProvider* provider = ws.getDataProvider(0);
  // Relative names resolve against the dictionary's directory. The backslash becomes '/', so
  // sub\survey.dat becomes sub/survey.dat.
  EXPECT_EQ(provider->getLayoutFileName(), path("survey.ddf"));
  EXPECT_EQ(provider->getDataFileName(), path("sub/survey.dat"));
  EXPECT_EQ(ws.retrieveVariable(u"HH.AREA", nullptr)->getDataProvider(), provider);
}

TEST_F(DictionaryReaderTest, TreeFollowsChildAndBrotherWhateverTheSectionOrder) {
  // Children appear before their parents. Parent, Child and Brother build AREA > HOUSE, whose
  // first child is ROOM, then ROOM's brother PERSON.
  writeFile(path("order.dic"),
            "[General]\r\nDatasets=0\r\n"
            "[Entity1]\r\nName=PERSON\r\nParent=HOUSE\r\n"
            "[Entity2]\r\nName=ROOM\r\nParent=HOUSE\r\nBrother=PERSON\r\n"
            "[Entity3]\r\nName=HOUSE\r\nParent=AREA\r\nChild=ROOM\r\n"
            "[Entity4]\r\nName=AREA\r\nChild=HOUSE\r\n");
  DictWorkspace ws;
  const DictionaryReadResult result = readDictionaryFile(path("order.dic"), ws);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  std::string preOrder;
  // preOrderNext walks children before brothers, giving AREA HOUSE ROOM PERSON.
  for (const TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) preOrder += toUtf8(e->getName()) + " ";
  EXPECT_EQ(preOrder, "AREA HOUSE ROOM PERSON ");
}

struct MalformedCase {
  const char* name;
  const char* body;  // sections after [General]
  // The section and key that some reported problem must carry, as in Entity2/Parent.
  const char* section;
  const char* key;
};

class MalformedDictionary : public DictionaryTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedDictionary, IsReportedWithSectionAndKey) {
  const MalformedCase& c = GetParam();
  writeFile(path("bad.dic"), std::string("[General]\r\nName=BAD\r\nDatasets=0\r\n") + c.body);
  DictWorkspace ws;
  const DictionaryReadResult result = readDictionaryFile(path("bad.dic"), ws);
  // A readable file counts as opened even when its contents are broken.
  EXPECT_TRUE(result.opened);
  bool found = false;
  // Any problem may match. Problems from follow-on damage are allowed too.
  for (const DictionaryProblem& p : result.problems)
    found = found || (toUtf8(p.section) == c.section && toUtf8(p.key) == c.key);
  std::string all;
  for (const DictionaryProblem& p : result.problems) all += toUtf8(describeProblem(p)) + "\n";
  EXPECT_TRUE(found) << all;
  // What could be read is kept.
  ASSERT_NE(ws.getRootEntity(), nullptr);
  // Every case defines ROOT first, and the reader keeps it despite the later fault.
  EXPECT_EQ(ws.getRootEntity()->getName(), u"ROOT");
}

// The duplicate case differs only in letter case ("root" vs "ROOT"). The label count 99999999999
// does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedDictionary,
    ::testing::Values(
        MalformedCase{"unknown parent", "[Entity1]\r\nName=ROOT\r\n[Entity2]\r\nName=KID\r\nParent=NOBODY\r\n",
                      "Entity2", "Parent"},
        MalformedCase{"duplicate entity", "[Entity1]\r\nName=ROOT\r\n[Entity2]\r\nName=root\r\nParent=ROOT\r\n",
                      "Entity2", "Name"},
        MalformedCase{"variable of unknown entity",
                      "[Entity1]\r\nName=ROOT\r\n[Variable1]\r\nEntName=GHOST\r\nName=V\r\nType=INTEGER\r\n",
                      "Variable1", "EntName"},
        MalformedCase{"bad sensitive number", "[Entity1]\r\nName=ROOT\r\nSensitive=many\r\n", "Entity1",
                      "Sensitive"},
        MalformedCase{"bad range bound",
                      "[Entity1]\r\nName=ROOT\r\n[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=INTEGER\r\n"
                      "DataSetType=PCK\r\nFieldSize=4\r\nRangeMin=one\r\nRangeMax=9\r\n",
                      "Variable1", "RangeMin"},
        MalformedCase{"bad missing code",
                      "[Entity1]\r\nName=ROOT\r\n[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=INTEGER\r\n"
                      "Missing=x\r\n",
                      "Variable1", "Missing"},
        MalformedCase{"zero packed width",
                      "[Entity1]\r\nName=ROOT\r\n[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=INTEGER\r\n"
                      "DataSetType=PCK\r\nFieldSize=0\r\n",
                      "Variable1", "DataSetType"},
        MalformedCase{"unknown code variable", "[Entity1]\r\nName=ROOT\r\nSelectable=1\r\nWeight=W\r\n", "Entity1",
                      "Weight"},
        MalformedCase{"label count too large",
                      "[Entity1]\r\nName=ROOT\r\n[Variable1]\r\nEntName=ROOT\r\nName=V\r\nType=STRING\r\n"
                      "ValueLabels=99999999999\r\n",
                      "Variable1", "ValueLabels"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DictionaryReaderTest, EveryDamagedLineIsSurvived) {
  // Each line of the example in turn gets a bad value or is dropped: the reader
  // never throws and never crashes, and the result saves again.
  const std::string text = readFile(fixture("census.dic"));
  std::vector<std::string> lines;
  // Splits the text at each CR LF, without the terminators.
  for (std::size_t start = 0, end; start < text.size(); start = end + 2) {
    end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
  }
  // The layouts are copied next to damaged.dic so that names relative to the dictionary still
  // resolve there.
  for (const char* layout : {"census.ddf", "survey.ddf", "schools.ddf"})
    std::filesystem::copy_file(fixtureDir() / layout, dir_ / layout);
  // Two runs per line: one replaces the value, one drops the line.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const bool drop : {false, true}) {
      std::string damaged;
      for (std::size_t j = 0; j < lines.size(); ++j) {
        if (j != i)
          damaged += lines[j] + "\r\n";
        else if (!drop && lines[j].find('=') != std::string::npos)
          damaged += lines[j].substr(0, lines[j].find('=') + 1) + "-x@" + "\r\n";
      }
      writeFile(path("damaged.dic"), damaged);
      DictWorkspace ws;
      Text messages;
      // Only throwing counts as failure here. Problems and failed saves are expected for many of
      // the damaged files.
      EXPECT_NO_THROW({
        readDictionaryFile(path("damaged.dic"), ws);
        ws.saveDefinition(path("resaved.dic"), messages);
      }) << "line " << i << (drop ? " dropped" : " damaged");
    }
  }
}

TEST_F(DictionaryReaderTest, MissingFileAndMissingLayoutAreReported) {
  DictWorkspace ws;
  DictionaryReadResult result = readDictionaryFile(path("absent.dic"), ws);
  EXPECT_FALSE(result.opened);
  // A file that cannot be opened gives exactly one problem.
  EXPECT_EQ(result.problems.size(), 1u);

  // A provider whose layout is gone: reported, and no variable is lost to binding.
  std::unique_ptr<DictWorkspace> census = buildBoundCensus();
  Text messages;
  ASSERT_TRUE(census->saveDefinition(path("c.dic"), messages));
  std::string text = readFile(path("c.dic"));
  const std::string layout = toUtf8(fixture("schools.ddf"));
  // Points the SCHOOLS layout at a file that does not exist.
  text.replace(text.find(layout), layout.size(), toUtf8(path("gone.ddf")));
  writeFile(path("c.dic"), text);
  DictWorkspace back;
  result = readDictionaryFile(path("c.dic"), back);
  // The only problem is the third data set's FileName. SCHOOL.PUPILS is kept rather than removed
  // during binding.
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].section, u"DataSet3");
  EXPECT_EQ(result.problems[0].key, u"FileName");
  EXPECT_NE(back.retrieveVariable(u"SCHOOL.PUPILS", nullptr), nullptr);
}

TEST_F(DictionaryReaderTest, ReferFieldsCountsBoundVariables) {
  DictWorkspace ws;
  ASSERT_TRUE(readDictionaryFile(fixture("census.dic"), ws).ok());
  TZpEntity* person = ws.retrieveEntity(u"PERSON");
  addVariable(*person, u"DERIVED", u"INTEGER");  // no source field
  // Marks every PERSON variable as referred, DERIVED included.
  person->markVariablesAsRefered(true);
  for (const TZpBaseObject* item : person->getVariables())
    EXPECT_TRUE(static_cast<const TZpVariable*>(item)->getReferred());
  // Only variables with a source field are counted: the three bound ones, not DERIVED.
  EXPECT_EQ(person->referFields(), 3);
  // Referring a bound variable also marks its source field as used.
  EXPECT_TRUE(ws.retrieveVariable(u"PERSON.AGE", nullptr)->getSourceField()->used);
}

TEST_F(DictionaryReaderTest, BindingRemovesVariablesWhoseFieldIsGone) {
  std::unique_ptr<DictWorkspace> census = buildBoundCensus();
  // Saved with a field name the layout does not have.
  census->retrieveVariable(u"PERSON.AGE", nullptr)->setFieldName(u"NO_SUCH_FIELD");
  Text messages;
  ASSERT_TRUE(census->saveDefinition(path("c.dic"), messages));
  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("c.dic"), back);
  // On read the variable is removed. The first problem names the field, and the last error records
  // the deletion.
  EXPECT_EQ(back.retrieveVariable(u"PERSON.AGE", nullptr), nullptr);
  ASSERT_FALSE(result.problems.empty());
  EXPECT_NE(toUtf8(describeProblem(result.problems[0])).find("NO_SUCH_FIELD"), std::string::npos);
  EXPECT_NE(toUtf8(back.getLastError()).find("Variables having error were deleted"), std::string::npos);
}

}  // namespace
}  // namespace zpdb::testing
