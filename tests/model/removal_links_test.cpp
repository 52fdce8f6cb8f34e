// Removing objects that others point at: every link to a removed variable,
// entity or data provider is cleared across the whole tree, and an inserted
// entity is bound like an added one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "model_fixture.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::testing {
namespace {

// HOUSEHOLD > PERSON > (virtual) JOB; each with a code variable, and links
// that cross levels: the household's label is the person's NAME, the
// person's weight is the job's HOURS.
class RemovalLinksTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    household = addEntity(ws, nullptr, u"HOUSEHOLD");
    person = addEntity(ws, household, u"PERSON");
    job = addEntity(ws, person, u"JOB");
    job->setIsVirtual(true);
    hhId = addVariable(*household, u"HHID");
    name = addVariable(*person, u"NAME", {}, u"STRING");
    personId = addVariable(*person, u"PID");
    jobCode = addVariable(*job, u"JOBCODE");
    hours = addVariable(*job, u"HOURS", {}, u"REAL");
    household->setCodeVariable(hhId);
    household->setLabelVariable(name);
    person->setCodeVariable(personId);
    person->setWeightVariable(hours);
    job->setCodeVariable(jobCode);
  }

  // Every code, label and weight link still set in the tree.
  int links() const {
    int count = 0;
    for (TZpEntity* e = household; e != nullptr; e = e->preOrderNext())
      for (TZpVariable* v : {e->getCodeVariable(), e->getLabelVariable(), e->getWeightVariable()})
        if (v != nullptr) ++count;
    return count;
  }

  TestWorkspace ws;
  TZpEntity* household = nullptr;
  TZpEntity* person = nullptr;
  TZpEntity* job = nullptr;
  TZpVariable* hhId = nullptr;
  TZpVariable* name = nullptr;
  TZpVariable* personId = nullptr;
  TZpVariable* jobCode = nullptr;
  TZpVariable* hours = nullptr;
};

TEST_F(RemovalLinksTest, EveryVariableRemoverClearsTheLinksOfTheWholeTree) {
  ASSERT_EQ(links(), 5);
  // The parent finds the virtual child's variable: the child's own code link goes.
  EXPECT_TRUE(person->removeVariable(u"JOBCODE"));
  EXPECT_EQ(job->getCodeVariable(), nullptr);
  // A link from the level above goes with the variable.
  EXPECT_TRUE(person->removeVariableFromList(u"NAME"));
  EXPECT_EQ(household->getLabelVariable(), nullptr);
  // Taken out of the tree without being destroyed: no link keeps pointing at it.
  std::unique_ptr<TZpVariable> taken = job->removeVariableFromListNoDelete(u"HOURS");
  ASSERT_EQ(taken.get(), hours);
  EXPECT_EQ(person->getWeightVariable(), nullptr);
  EXPECT_EQ(links(), 2);

  // Replacing a list destroys the former variables: their links go too.
  household->setLabelVariable(personId);
  person->setVariables(TZpList(true));
  EXPECT_EQ(household->getLabelVariable(), nullptr);
  EXPECT_EQ(person->getCodeVariable(), nullptr);
  EXPECT_EQ(links(), 1);
}

TEST_F(RemovalLinksTest, RemovingAnEntityClearsTheLinksIntoItsSubtree) {
  const std::function<void()> removals[] = {
      [&] { household->deleteChild(u"PERSON", true); },
      [&] { std::unique_ptr<TZpEntity> kept = household->deleteChild(u"PERSON", false); },
      [&] { household->clearStructure(); },
  };
  for (const auto& remove : removals) {
    SetUp();
    remove();
    EXPECT_EQ(household->getLabelVariable(), nullptr);
    EXPECT_EQ(household->getCodeVariable(), hhId);
    EXPECT_EQ(links(), 1);
  }
}

TEST_F(RemovalLinksTest, RemovingAProviderClearsTheVariablesLinksToItAndItsFields) {
  auto provider = std::make_unique<TZpDataProvider>();
  provider->setDataProviderId(u"P1");
  TZpSourceField* field = provider->addField(std::make_unique<TZpSourceField>());
  TZpDataProvider* p1 = provider.get();
  ws.addDataProvider(std::move(provider));
  for (TZpVariable* v : {name, hours}) {
    v->setDataProvider(p1);
    v->setSourceField(field);
  }

  ws.removeDataProviderNoVariables(u"P1");  // the variables stay, unbound
  EXPECT_EQ(ws.getDataProvidersCount(), 0);
  for (TZpVariable* v : {name, hours}) {
    EXPECT_EQ(v->getDataProvider(), nullptr) << toUtf8(v->getName());
    EXPECT_EQ(v->getSourceField(), nullptr) << toUtf8(v->getName());
  }
  EXPECT_EQ(person->retrieveVariable(u"HOURS"), hours);
}

TEST_F(RemovalLinksTest, RemovingAnAbsentLookupLeavesTheDirtyFlag) {
  ws.setDirty(true);
  EXPECT_FALSE(ws.removeLookup(u"NONE"));
  EXPECT_TRUE(ws.getDirtyFlag()) << "unsaved edits must still look unsaved";
  ws.setDirty(false);
  EXPECT_FALSE(ws.removeLookup(u"NONE"));
  EXPECT_FALSE(ws.getDirtyFlag());
}

TEST_F(RemovalLinksTest, AnInsertedEntityIsBoundAndNumberedLikeAnAddedOne) {
  TZpEntity* inserted = household->insertChild(person, std::make_unique<TZpEntity>());
  EXPECT_EQ(inserted->getWorkspace(), &ws);
  EXPECT_GT(inserted->getNumber(), 0);
  EXPECT_NE(inserted->getNumber(), person->getNumber());
  ws.setDirty(false);
  inserted->setName(u"BUILDING");
  EXPECT_TRUE(ws.getDirtyFlag());
  EXPECT_NE(inserted->addOneVariable(), nullptr);
}

}  // namespace
}  // namespace zpdb::testing
