// Qualified names: splitting, resolution and the choice of the deepest entity.
#include <gtest/gtest.h>

#include "model_fixture.hpp"
#include "zpdb/model/names.hpp"

namespace zpdb {
namespace {

using testing::ModelTest;
using testing::TestWorkspace;

// Splitting is at the first dot, with both parts trimmed, so "A.B.C" gives A and B.C. Without a
// dot the whole untrimmed text is the entity and the variable is empty. An empty entity part, as
// in ".AGE", empties the variable too.
TEST(QualifiedNames, Extraction) {
  struct Case {
    const char16_t* name;
    const char16_t* entity;
    const char16_t* variable;
  } const cases[] = {
      {u"PERSON.AGE", u"PERSON", u"AGE"}, {u"  PERSON . AGE  ", u"PERSON", u"AGE"},
      {u"PERSON.", u"PERSON", u""},       {u".AGE", u"", u""},
      {u" AGE ", u" AGE ", u""},          {u"A.B.C", u"A", u"B.C"},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractEntName(c.name), c.entity) << toUtf8(c.name);
    EXPECT_EQ(ExtractVarName(c.name), c.variable) << toUtf8(c.name);
  }
}

// HOUSEHOLD (root) > PERSON (alias PERS) and HOUSEHOLD > DWELLING.
class NameResolutionTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    household = addEntity(ws, nullptr, u"HOUSEHOLD");
    person = addEntity(ws, household, u"PERSON", u"PERS");
    dwelling = addEntity(ws, household, u"DWELLING");
    size = addVariable(*household, u"SIZE");
    age = addVariable(*person, u"AGE", u"EDAD");
    rooms = addVariable(*dwelling, u"ROOMS");
    // A local variable of PERSON that is not in the dictionary.
    auto local = std::make_unique<TZpVariable>(person);
    local->setName(u"Income");
    // The raw pointer is taken before the move, since local is empty once its variable is handed
    // to the list.
    localVar = local.get();
    locals.Add(std::move(local));
  }
 public:  // the case tables name these members
  TestWorkspace ws;
  TZpEntity* household = nullptr;
  TZpEntity* person = nullptr;
  TZpEntity* dwelling = nullptr;
  TZpVariable* size = nullptr;
  TZpVariable* age = nullptr;
  TZpVariable* rooms = nullptr;
  TZpVariable* localVar = nullptr;
  TZpList locals{true};
};

// A record comes back whenever there is an entity part, even an unknown one: NOBODY gives a null
// entity but keeps AGE. Entity and dictionary variable match by name or alias in any case, while
// local variables need the exact case.
TEST_F(NameResolutionTest, GetVarName) {
  struct Case {
    const char16_t* name;
    bool record;
    TZpEntity* NameResolutionTest::*entity;
    TZpVariable* NameResolutionTest::*variable;
    const char16_t* varName;
  } const cases[] = {
      {u"person.age", true, &NameResolutionTest::person, &NameResolutionTest::age, u"age"},
      {u"Pers.Edad", true, &NameResolutionTest::person, &NameResolutionTest::age, u"Edad"},
      {u"PERSON.", true, &NameResolutionTest::person, nullptr, u""},
      {u"NOBODY.AGE", true, nullptr, nullptr, u"AGE"},
      {u"PERSON.Income", true, &NameResolutionTest::person, &NameResolutionTest::localVar, u"Income"},
      {u"PERSON.INCOME", true, &NameResolutionTest::person, nullptr, u"INCOME"},  // locals: exact case
      {u"person.Income", true, &NameResolutionTest::person, nullptr, u"Income"},
      {u".AGE", false, nullptr, nullptr, u""},
      {u"AGE", false, nullptr, nullptr, u""},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TZpVarNameRecord> r = GetVarName(&ws, c.name, &locals);
    ASSERT_EQ(r != nullptr, c.record) << toUtf8(c.name);
    if (!r) continue;
    // A null member pointer in the table stands for an expected null result.
    EXPECT_EQ(r->entity, c.entity ? this->*c.entity : nullptr) << toUtf8(c.name);
    EXPECT_EQ(r->variable, c.variable ? this->*c.variable : nullptr) << toUtf8(c.name);
    EXPECT_EQ(r->varName, c.varName) << toUtf8(c.name);
  }
}

TEST_F(NameResolutionTest, WorkspaceRetrieval) {
  // The text is trimmed and the entity is found through its alias; the variable part need not
  // exist.
  EXPECT_EQ(ws.retrieveVariableEntity(u"  pers.x "), person);
  EXPECT_EQ(ws.retrieveVariableEntity(u".x"), nullptr);
  EXPECT_EQ(ws.retrieveVariableEntity(u"   "), nullptr);
  EXPECT_EQ(ws.retrieveVariable(u"  PERSON.AGE  ", nullptr), age);
  // Local variables are searched only when a list is passed, and only under an entity that exists
  // in the workspace. Their names compare exactly, while the entity part does not.
  EXPECT_EQ(ws.retrieveVariable(u"person.Income", &locals), localVar);  // entity part in any case
  EXPECT_EQ(ws.retrieveVariable(u"person.income", &locals), nullptr);
  EXPECT_EQ(ws.retrieveVariable(u"PERSON.Income", nullptr), nullptr);
  EXPECT_EQ(ws.retrieveVariable(u"GHOST.Income", &locals), nullptr);  // entity must exist
  EXPECT_EQ(TZpWorkspace::getVariableFromLocalVariables(&locals, u"Person.Income"), localVar);

  TZpList entities(false);
  entities.Add(household);
  entities.Add(person);
  // Lookup in a plain list compares names exactly.
  EXPECT_EQ(TZpWorkspace::getEntityFromList(&entities, u"PERSON"), person);
  EXPECT_EQ(TZpWorkspace::getEntityFromList(&entities, u"person"), nullptr);
  EXPECT_EQ(TZpWorkspace::getEntityFromList(&entities, u""), nullptr);
  // The check passes only for a name that is neither the name nor the alias of a listed entity,
  // and never for an empty one.
  EXPECT_FALSE(TZpWorkspace::checkEntityFromList(&entities, u"PERS"));  // another's alias
  EXPECT_FALSE(TZpWorkspace::checkEntityFromList(&entities, u"HOUSEHOLD"));
  EXPECT_FALSE(TZpWorkspace::checkEntityFromList(&entities, u""));
  EXPECT_TRUE(TZpWorkspace::checkEntityFromList(&entities, u"DWELLING"));
}

TEST_F(NameResolutionTest, CompareEntitiesChoosesTheDeepest) {
  auto pick = [&](std::unique_ptr<TZpVarNameRecord> r) { return r ? r->variable : nullptr; };
  // The variable of the deeper entity wins whichever order the names come in; equal names give
  // that variable.
  EXPECT_EQ(pick(CompareEntities(&ws, u"HOUSEHOLD.SIZE", u"PERSON.AGE")), age);
  EXPECT_EQ(pick(CompareEntities(&ws, u"PERSON.AGE", u"HOUSEHOLD.SIZE")), age);
  EXPECT_EQ(pick(CompareEntities(&ws, u"HOUSEHOLD.SIZE", u"HOUSEHOLD.SIZE")), size);
  EXPECT_EQ(pick(CompareEntities(&ws, u"HOUSEHOLD.SIZE", u"PERSON.AGE", u"HOUSEHOLD.SIZE")), age);
  EXPECT_EQ(pick(CompareEntities(&ws, u"HOUSEHOLD.SIZE", u"HOUSEHOLD.SIZE", u"HOUSEHOLD.SIZE",
                                 u"PERSON.EDAD", u"HOUSEHOLD.SIZE")),
            age);
  // Different branches: the two-name form keeps the second name.
  EXPECT_EQ(pick(CompareEntities(&ws, u"PERSON.AGE", u"DWELLING.ROOMS")), rooms);
  // A name without a dot anywhere in the call makes the whole result null, even after valid names.
  EXPECT_EQ(CompareEntities(&ws, u"PERSON.AGE", u"NODOT"), nullptr);
  EXPECT_EQ(CompareEntities(&ws, u"NODOT", u"PERSON.AGE", u"HOUSEHOLD.SIZE", u"PERSON.AGE"), nullptr);
}

}  // namespace
}  // namespace zpdb
