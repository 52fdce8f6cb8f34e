// Each kind of object others point at is removed, then the workspace is
// saved: nothing may read a removed object (the test programs also run under
// AddressSanitizer), and the file lists only what is left.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dictionary/dictionary_support.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb::testing {
namespace {

class RemovalSaveTest : public DictionaryTest {};

TEST_F(RemovalSaveTest, EveryKindOfRemovalThenASave) {
  struct Case {
    const char* name;
    std::function<void(DictWorkspace&)> remove;
    const char* entities;
    const char* variables;
  };
  const Case cases[] = {
      // PERSON turned virtual: the dwelling finds its variables; SEX is the
      // person's code variable and the dwelling's weight.
      {"variable of a virtual child, removed through the parent",
       [](DictWorkspace& ws) { ASSERT_TRUE(ws.retrieveEntity(u"DWELLING")->removeVariable(u"SEX")); }, "4", "7"},
      {"entity with the variables others point at",
       [](DictWorkspace& ws) { ws.retrieveEntity(u"DWELLING")->deleteChild(u"PERSON", true); }, "3", "5"},
      {"provider, keeping its variables",
       [](DictWorkspace& ws) { ws.removeDataProviderNoVariables(ws.getDataProvider(0)->getDataProviderId()); }, "4",
       "8"},
      {"provider with its variables",
       [](DictWorkspace& ws) { ws.removeDataProvider(ws.getDataProvider(0)->getDataProviderId()); }, "4", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<DictWorkspace> ws = buildBoundCensus();
    TZpEntity* dwelling = ws->retrieveEntity(u"DWELLING");
    TZpEntity* person = ws->retrieveEntity(u"PERSON");
    TZpVariable* sex = person->retrieveVariable(u"SEX");
    person->setIsVirtual(true);
    person->setCodeVariable(sex);
    dwelling->setWeightVariable(sex);
    c.remove(*ws);

    Text messages;
    const Text file = path("after.dic");
    ASSERT_TRUE(ws->saveDefinition(file, messages)) << toUtf8(ws->getLastError());
    TDerozev saved;
    ASSERT_TRUE(saved.openFile(file));
    EXPECT_EQ(toUtf8(saved.getString(u"General", u"Entities")), c.entities);
    EXPECT_EQ(toUtf8(saved.getString(u"General", u"Variables")), c.variables);
  }
}

}  // namespace
}  // namespace zpdb::testing
