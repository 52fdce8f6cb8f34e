// Saving a workspace as a dictionary file and the entity/workspace checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::testing {
namespace {

class DictionaryFileTest : public DictionaryTest {
 protected:
  // Saves ws to out.dic and reopens it with the TDerozev section reader. Each call overwrites the
  // same file, so a second call shows only the second save. messages, when given, receives the
  // save's notes.
  std::unique_ptr<TDerozev> saveAndOpen(TZpWorkspace& ws, Text* messages = nullptr) {
    Text notes;
    EXPECT_TRUE(ws.saveDefinition(path("out.dic"), notes)) << toUtf8(ws.getLastError());
    if (messages != nullptr) *messages = notes;
    auto file = std::make_unique<TDerozev>();
    EXPECT_TRUE(file->openFile(path("out.dic")));
    return file;
  }
};

TEST_F(DictionaryFileTest, SectionsCountsAndDatesInOrder) {
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"HOUSEHOLD");
  TZpEntity* person = addEntity(ws, root, u"PERSON");
  // Three variables on HOUSEHOLD and two on PERSON give Variable1 to Variable5 in tree order.
  for (const char16_t* name : {u"A", u"B", u"C"}) addVariable(*root, name, u"INTEGER", u"PCK", 4);
  for (const char16_t* name : {u"D", u"E"}) addVariable(*person, name, u"STRING", u"CHR", 9);
  // A line break and a backslash, to test how the section file escapes them.
  person->setDocumentation(u"two\r\nlines \\ here");

  const auto owned = saveAndOpen(ws);
  const TDerozev& file = *owned;
  // Each entity section is followed by its own variables, and numbering runs on across entities.
  const std::vector<Text> expected = {u"General",   u"Entity1",   u"Variable1", u"Variable2",
                                      u"Variable3", u"Entity2",   u"Variable4", u"Variable5"};
  EXPECT_EQ(file.getSectionNames(), expected);
  const TDerozevStringList* general = file.getSection(u"General");
  EXPECT_EQ(general->getString(u"Entities"), u"2");
  EXPECT_EQ(general->getString(u"Variables"), u"5");
  EXPECT_EQ(general->getString(u"Datasets"), u"0");
  EXPECT_EQ(general->getString(u"Version"), u"7.0.0.0");
  // The first save writes only Created, and no Updated.
  EXPECT_FALSE(general->hasKey(u"Updated"));
  // Created holds eight characters.
  EXPECT_EQ(general->getString(u"Created").size(), 8u);
  EXPECT_EQ(file.getString(u"Variable4", u"EntName"), u"PERSON");
  EXPECT_EQ(file.getString(u"Entity2", u"Documentation"), u"two\\nlines \\\\ here");
  // A successful save clears the dirty flag.
  EXPECT_FALSE(ws.getDirtyFlag());

  // A second save writes "Updated" just before "Created".
  const auto again = saveAndOpen(ws);
  const TDerozevStringList* second = again->getSection(u"General");
  // IndexOfName is negative when the key is absent, hence the ASSERT before the order check.
  const int updated = second->IndexOfName(u"Updated");
  ASSERT_GE(updated, 0);
  EXPECT_EQ(second->IndexOfName(u"Created"), updated + 1);
}

TEST_F(DictionaryFileTest, DataSetFormatOnlyForRegisteredTypes) {
  struct Case {
    const char16_t* type;
    const char16_t* written;  // null: no key
  };
  // Each provider type is paired with the DataSetFormat value expected for it. A null entry means
  // the type is not registered for a format.
  const Case cases[] = {{u"CSDB", u"CSPro_73"}, {u"CSPRO", u"CSPro_24"}, {u"TESTMULTI", u"TESTMULTI"},
                        {u"ASCIIM", nullptr}};
  DictWorkspace ws;
  addEntity(ws, nullptr, u"ROOT");
  for (const Case& c : cases) {
    auto provider = std::make_unique<TZpDataProvider>();
    provider->setDataProviderType(c.type);
    provider->setDataProviderId(Text(c.type) + u"_ID");
    ws.addDataProvider(std::move(provider));
  }
  const auto owned = saveAndOpen(ws);
  const TDerozev& file = *owned;
  // DataSetN sections follow the order in which providers were added, starting at 1.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const TDerozevStringList* section = file.getSection(u"DataSet" + ToString(i + 1));
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->getString(u"DataSetId"), Text(cases[i].type) + u"_ID");
    if (cases[i].written == nullptr)
      EXPECT_FALSE(section->hasKey(u"DataSetFormat")) << toUtf8(cases[i].type);
    else
      EXPECT_EQ(section->getString(u"DataSetFormat"), cases[i].written);
  }
  // The count covers every provider, including the one written without a format.
  EXPECT_EQ(file.getString(u"General", u"Datasets"), u"4");
}

TEST_F(DictionaryFileTest, UnwritablePathFailsAndLeavesNothing) {
  DictWorkspace ws;
  addEntity(ws, nullptr, u"ROOT");
  // Set so the test can show that a failed save leaves the workspace still marked as changed.
  ws.setDirty(true);
  Text messages;
  const Text target = path("missing_dir/out.dic");
  // The directory does not exist. The save returns false, records an error and creates no file.
  EXPECT_FALSE(ws.saveDefinition(target, messages));
  EXPECT_FALSE(ws.getLastError().empty());
  EXPECT_TRUE(ws.getDirtyFlag());
  EXPECT_FALSE(std::filesystem::exists(toUtf8(target)));
}

TEST_F(DictionaryFileTest, LoadEntityVariablesReadsStoredLabelsInBulk) {
  // A file with a stored label text at offset 5 (after some other bytes).
  const Text file = path("labels.dic");
  {
    // The scope closes the File before the workspace reads it back.
    File out = File::open(toFsPath(file), OpenMode::Write);
    ASSERT_TRUE(out.write(std::string_view("HEAD:")));
    // The label text starts at byte 5, right after the five bytes of "HEAD:".
    ASSERT_TRUE(SerializeOutLabel(out, u"1 Yes\t2 No\t"));
  }
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpVariable* stored = addVariable(*root, u"Q1", u"STRING", u"CHR", 1);
  TZpVariable* loaded = addVariable(*root, u"Q2", u"STRING", u"CHR", 1);
  // Both variables point at the same stored labels. Q2 is flagged as already loaded, so the bulk
  // load must skip it.
  stored->setValueLabelsOffset(5);
  loaded->setValueLabelsOffset(5);
  loaded->setValueLabelsLoaded(true);
  ws.setDictionaryFile(file);
  // Reads the labels at each variable's offset in the dictionary file, but only for variables not
  // yet loaded.
  ws.loadEntityVariables();
  EXPECT_EQ(stored->locateStrValueLabel(u"2"), u"No");
  EXPECT_EQ(loaded->getValueLabelList(), nullptr) << "labels already loaded are left alone";

  ws.setDictionaryFile(path("absent.dic"));
  ws.loadEntityVariables();
  // A missing dictionary file is recorded as the last error.
  EXPECT_FALSE(ws.getLastError().empty());
}

// ----------------------------------------------------------------- checks

struct EntityCheckCase {
  const char* name;
  // The status loadCheckDefinition must return: 0 for clean, 1 for an error, 2 for warnings only.
  std::int16_t expected;
  const char* reportHolds;  // a text the report must contain (null: report empty)
};

class EntityCheckTest : public DictionaryTest, public ::testing::WithParamInterface<EntityCheckCase> {};

// Builds ROOT > A (> B) with one provider; each case changes one thing.
TEST_P(EntityCheckTest, Reports) {
  const EntityCheckCase& c = GetParam();
  const std::string name = c.name;
  DictWorkspace ws;
  auto provider = std::make_unique<TZpDataProvider>();
  provider->setDataProviderId(u"P");
  // An unnamed field in provider P. BCODE, and ACODE in one case, are bound to it so the entity
  // checks have a source to look at.
  TZpSourceField* field = provider->addField(std::make_unique<TZpSourceField>());
  TZpDataProvider* p = provider.get();
  ws.addDataProvider(std::move(provider));
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpEntity* a = addEntity(ws, root, u"A");
  TZpEntity* b = addEntity(ws, a, u"B");
  TZpVariable* code = addVariable(*b, u"BCODE", u"STRING", u"CHR", 3);
  code->setDataProvider(p);
  code->setSourceField(field);
  b->setCodeVariable(code);
  b->setSelectable(true);
  // Entity names of up to 999 characters pass; 1000 is rejected with "greater than 999".
  if (name == "name 999 passes") a->setName(Text(999, u'N'));
  if (name == "name 1000 fails") a->setName(Text(1000, u'N'));
  // A UNICODE code variable on a selectable A must be refused, since code variables have to be
  // STRING.
  if (name == "code variable not string") {
    TZpVariable* acode = addVariable(*a, u"ACODE", u"UNICODE", u"UNI", 3);
    acode->setDataProvider(p);
    acode->setSourceField(field);
    a->setCodeVariable(acode);
    a->setSelectable(true);
  }
  // Only the selection cases keep B selectable under the non-selectable A.
  if (name != "selectable child under non-selectable" && name != "code variable not string") b->setSelectable(false);
  Text report;
  EXPECT_EQ(ws.loadCheckDefinition(report), c.expected) << toUtf8(report);
  if (c.reportHolds == nullptr)
    EXPECT_TRUE(report.empty()) << toUtf8(report);
  else
    EXPECT_NE(toUtf8(report).find(c.reportHolds), std::string::npos) << toUtf8(report);
}

// Each case name becomes the test name. Characters outside letters and digits are replaced by '_',
// because gtest names allow only those and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityCheckTest,
    ::testing::Values(EntityCheckCase{"name 999 passes", 0, nullptr},
                      EntityCheckCase{"name 1000 fails", 1, "greater than 999"},
                      EntityCheckCase{"selectable child under non-selectable", 1, "non selectable entity"},
                      EntityCheckCase{"code variable not string", 1, "must be of string type"}),
    [](const ::testing::TestParamInfo<EntityCheckCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST_F(DictionaryFileTest, NoProviderIsAWarningWithoutEntityChecks) {
  DictWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  // The 1000-character name passes, because no provider means the entity checks are skipped.
  addEntity(ws, root, Text(1000, u'X'));  // would be an error if entities were checked
  Text report;
  // A missing dataset is only a warning, so the status is 2.
  EXPECT_EQ(ws.loadCheckDefinition(report), 2);
  EXPECT_NE(toUtf8(report).find("No dataset defined"), std::string::npos);
  EXPECT_EQ(ws.getName(), u"ROOT") << "an empty name takes the root's";
}

TEST_F(DictionaryFileTest, WorstFindingWinsAcrossChildAndBrother) {
  // Child with a warning (no range) and brother with an error (nameless variable).
  DictWorkspace ws;
  auto provider = std::make_unique<TZpDataProvider>();
  provider->setDataProviderId(u"P");
  TZpDataProvider* p = provider.get();
  ws.addDataProvider(std::move(provider));
  auto field = std::make_unique<TZpSourceField>();
  // The single field F is shared by both variables.
  field->name = u"F";
  TZpSourceField* f = p->addField(std::move(field));
  TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
  TZpEntity* parent = addEntity(ws, root, u"PARENT");
  TZpEntity* child = addEntity(ws, parent, u"CHILD");
  TZpEntity* brother = addEntity(ws, parent, u"BROTHER");
  TZpVariable* warned = addVariable(*child, u"W", u"INTEGER");
  warned->setDataProvider(p);
  warned->setSourceField(f);
  // W gets a missing code but no range, so CHILD carries a warning only.
  warned->setMissingText(u"9");
  f->blankIsNotApplicable = false;
  TZpVariable* nameless = addVariable(*brother, u"???", u"INTEGER");
  nameless->setDataProvider(p);
  nameless->setSourceField(f);

  Text report;
  // With a warning from CHILD and an error from BROTHER, the worse one sets the status to 1, and
  // both entities appear in the report.
  EXPECT_EQ(ws.loadCheckDefinition(report), 1);
  const std::string text = toUtf8(report);
  EXPECT_NE(text.find("Entity CHILD"), std::string::npos);
  EXPECT_NE(text.find("Entity BROTHER"), std::string::npos);
  EXPECT_NE(text.find("Variable without name"), std::string::npos);
  // The default range is now stored: the child alone has nothing left to report.
  Text again;
  // After naming and a missing code, the brother's error is gone. The check started at CHILD still
  // reaches BROTHER, whose range default leaves a warning, so the result is 2.
  brother->setName(u"BROTHER");
  nameless->setName(u"NAMED");
  nameless->setMissingText(u"9");
  EXPECT_EQ(child->loadCheckDefinition(again), 2) << "the brother's range default is still a warning";
}

}  // namespace
}  // namespace zpdb::testing
