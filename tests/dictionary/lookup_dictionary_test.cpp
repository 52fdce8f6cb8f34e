// Lookups and LOOKUP variables through a save and a read of the dictionary
// file, and binding by field name when no provider was recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/source/lookup.hpp"

namespace zpdb::testing {
namespace {

class LookupDictionaryTest : public DictionaryTest {
 protected:
  // The label is always the ident plus " label". The raw pointer is taken before ownership moves
  // to the workspace.
  TZpLookup* addLookup(TZpWorkspace& ws, const Text& ident, const Text& file, int separator) {
    auto lookup = std::make_unique<TZpLookup>();
    lookup->setIdent(ident);
    lookup->setLabel(ident + u" label");
    lookup->setDataFile(file);
    lookup->setSeparator(separator);
    TZpLookup* raw = lookup.get();
    ws.addLookup(std::move(lookup));
    return raw;
  }
};

TEST_F(LookupDictionaryTest, LookupsAndLookupVariablesSurviveSaveAndRead) {
  std::filesystem::create_directories(dir_ / "tables");
  // This table uses CRLF line endings, while names.txt uses LF.
  writeFile(path("tables/regions.txt"), "01,North\r\n02,South\r\n");
  writeFile(path("names.txt"), "1 One\n");
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpEntity* area = addEntity(ws, root, u"AREA");
  addLookup(ws, u"REGIONS", path("tables/regions.txt"), lsComma);
  addLookup(ws, u"NAMES", path("names.txt"), lsBlank);
  // A LOOKUP variable stores its lookup's ident in the field name and is given width 12, which
  // must survive the round trip.
  TZpVariable* name = addVariable(*area, u"REGION_NAME", u"STRING", u"LOOKUP", 12);
  name->setDataProviderType(u"LOOKUP");
  name->setFieldName(u"REGIONS");
  name->setDataFileName(path("tables/regions.txt"));
  area->setCodeVariable(addVariable(*area, u"CODE", u"STRING", u"CHR", 2));
  // The read-back entity must point its label variable at the very variable read back under
  // AREA.REGION_NAME.
  area->setLabelVariable(name);
  area->setSelectable(true);

  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("out.dic"), messages)) << toUtf8(ws.getLastError());
  // No "discarded" note, meaning the save kept the LOOKUP variable.
  EXPECT_EQ(toUtf8(messages).find("discarded"), std::string::npos);
  TDerozev file;
  ASSERT_TRUE(file.openFile(path("out.dic")));
  // The file stores the path relative to the dictionary's folder; reading resolves it back to the
  // full path, as the check on getDataFile shows.
  EXPECT_EQ(file.getString(u"Lookup1", u"DataFile"), u"tables/regions.txt") << "relative to the dictionary";
  EXPECT_EQ(file.getString(u"General", u"Lookups"), u"2");

  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("out.dic"), back);
  for (const DictionaryProblem& p : result.problems) ADD_FAILURE() << toUtf8(describeProblem(p));
  ASSERT_EQ(back.getLookupCount(), 2);
  const struct {
    const char16_t* ident;
    std::string file;
    int separator;
  } expected[] = {{u"REGIONS", "tables/regions.txt", lsComma}, {u"NAMES", "names.txt", lsBlank}};
  for (const auto& e : expected) {
    const TZpLookup* lookup = back.getLookup(e.ident);
    ASSERT_NE(lookup, nullptr) << toUtf8(e.ident);
    EXPECT_EQ(lookup->getLabel(), Text(e.ident) + u" label");
    EXPECT_EQ(lookup->getDataFile(), path(e.file));
    EXPECT_EQ(lookup->getSeparator(), e.separator);
  }
  const TZpVariable* readName = back.retrieveVariable(u"AREA.REGION_NAME", nullptr);
  ASSERT_NE(readName, nullptr) << "the LOOKUP variable is kept";
  // The ident stored as the field name reads back as the lookup name, and the provider type index
  // is dpLookup.
  EXPECT_EQ(readName->getDataProviderTypeIndex(), dpLookup);
  EXPECT_EQ(readName->getLookupName(), u"REGIONS");
  EXPECT_EQ(readName->getDataFileName(), path("tables/regions.txt"));
  EXPECT_EQ(readName->getStorageWidth(), 12);
  EXPECT_EQ(back.retrieveEntity(u"AREA")->getLabelVariable(), readName);
}

TEST_F(LookupDictionaryTest, MissingLookupFileIsKeptAndReportedOrReplacedFromBeside) {
  writeFile(path("moved.txt"), "1 a\n");
  DictWorkspace ws;
  addEntity(ws, nullptr, u"ROOT");
  // GONE's file exists nowhere. MOVED's file name exists beside the dictionary, so reading is
  // expected to replace MOVED's path with that file.
  addLookup(ws, u"GONE", u"/no/such/dir/gone.txt", lsBlank);
  addLookup(ws, u"MOVED", u"/no/such/dir/moved.txt", lsTab);
  Text messages;
  ASSERT_TRUE(ws.saveDefinition(path("out.dic"), messages));

  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("out.dic"), back);
  // One problem per lookup: the first, for Lookup1, reports the file as not found; the second
  // reports the replacement that was found.
  ASSERT_EQ(result.problems.size(), 2u);
  EXPECT_EQ(result.problems[0].section, u"Lookup1");
  EXPECT_NE(toUtf8(result.problems[0].message).find("was not found"), std::string::npos);
  EXPECT_NE(toUtf8(result.problems[1].message).find("found"), std::string::npos);
  ASSERT_EQ(back.getLookupCount(), 2);
  EXPECT_EQ(back.getLookup(u"GONE")->getErrorCode(), TZpLookup::kErrorNoFile);
  EXPECT_EQ(back.getLookup(u"MOVED")->getErrorCode(), TZpLookup::kErrorReplacementFound);
  EXPECT_EQ(back.getLookup(u"MOVED")->getDataFile(), path("moved.txt"));
}

TEST_F(LookupDictionaryTest, LookupVariableWithoutItsTableIsRemovedAtBinding) {
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpVariable* v = addVariable(*root, u"NAME", u"STRING", u"LOOKUP", 5);
  v->setDataProviderType(u"LOOKUP");
  v->setFieldName(u"ABSENT");
  // No lookup named ABSENT exists, so binding fails and removes the variable, and the entity's
  // last error names the missing table.
  EXPECT_FALSE(root->setAllDataProviderFields(std::make_unique<TZpList>(false).get()));
  EXPECT_EQ(root->retrieveVariable(u"NAME"), nullptr);
  EXPECT_NE(toUtf8(root->getLastError()).find("ABSENT"), std::string::npos);
}

TEST_F(LookupDictionaryTest, VariableWithoutRecordedProviderBindsByFieldName) {
  std::unique_ptr<DictWorkspace> census = buildBoundCensus();
  Text messages;
  ASSERT_TRUE(census->saveDefinition(path("c.dic"), messages));
  TDerozev file;
  ASSERT_TRUE(file.openFile(path("c.dic")));
  int edited = 0;
  // For AGE and SEX, FileName is removed, which leaves the reader to bind by field name. SEX's
  // field is also renamed to one no provider has.
  for (const Text& name : file.getSectionNames()) {
    TDerozevStringList* section = file.getSection(name);
    const Text variable = section->getString(u"Name");
    if (variable != u"AGE" && variable != u"SEX") continue;
    if (variable == u"SEX") section->writeString(u"Field", u"NOT_A_FIELD");
    // Only sections whose FileName was actually removed are counted, so the count of 2 confirms
    // that both variables were found.
    if (section->removeString(u"FileName")) ++edited;
  }
  ASSERT_EQ(edited, 2);
  // Writes the edited sections back to c.dic before it is read.
  ASSERT_TRUE(file.updateFile());

  DictWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(path("c.dic"), back);
  const TZpVariable* age = back.retrieveVariable(u"PERSON.AGE", nullptr);
  ASSERT_NE(age, nullptr);
  ASSERT_NE(age->getDataProvider(), nullptr);
  EXPECT_EQ(age->getDataProvider()->getDataProviderId(), u"CENSUS") << "the first provider with the field";
  ASSERT_NE(age->getSourceField(), nullptr);
  EXPECT_EQ(age->getSourceField()->name, u"AGE");
  // A field no provider has is still reported.
  EXPECT_EQ(back.retrieveVariable(u"PERSON.SEX", nullptr), nullptr);
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(toUtf8(result.problems[0].message).find("SEX"), std::string::npos);
}

}  // namespace
}  // namespace zpdb::testing
