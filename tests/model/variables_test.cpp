// Variables of an entity: lookup, adding, removing and naming.
#include <gtest/gtest.h>

#include "model_fixture.hpp"
#include "zpdb/core/identifiers.hpp"
#include "zpdb/core/number_registry.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb {
namespace {

using testing::ModelTest;
using testing::TestWorkspace;

// Every test starts from a PERSON root in a fresh workspace, with AGE (alias EDAD) at index 0 and
// SEX at index 1.
class EntityVariablesTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    person = addEntity(ws, nullptr, u"PERSON");
    age = addVariable(*person, u"AGE", u"EDAD");
    sex = addVariable(*person, u"SEX");
  }
  TestWorkspace ws;
  TZpEntity* person = nullptr;
  TZpVariable* age = nullptr;
  TZpVariable* sex = nullptr;
};

// An index lookup matches a name or an alias in any case and gives -1 when nothing matches.
// getVariable instead throws for an index outside 0 to count-1, with section "Entity", number 211
// and the bad index as text; with a count of 2, both -1 and 2 are rejected.
TEST_F(EntityVariablesTest, LookupByNameOrAliasInAnyCase) {
  struct Case {
    const char16_t* name;
    int index;
  } const cases[] = {{u"AGE", 0}, {u"age", 0}, {u"edad", 0}, {u"Sex", 1}, {u"", -1}, {u"WEIGHT", -1}};
  for (const Case& c : cases) EXPECT_EQ(person->getVariableIndex(c.name), c.index) << toUtf8(c.name);
  EXPECT_EQ(person->retrieveVariable(u"Edad"), age);
  EXPECT_EQ(person->retrieveVariable(u""), nullptr);
  EXPECT_EQ(person->getVariable(1), sex);
  EXPECT_EQ(person->getCount(), 2);
  for (int bad : {-1, 2}) {
    try {
      person->getVariable(bad);
      ADD_FAILURE() << "index " << bad << " accepted";
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getSection(), "Entity");
      EXPECT_EQ(e.getNumber(), 211);
      EXPECT_EQ(e.getParameter(), fromUtf8(std::to_string(bad)));
    }
  }
}

// retrieveVariable also searches virtual child entities, so LINE under the virtual ROSTER is found
// from PERSON. It does not search the non-virtual CHILD, and one child does not find its sibling's
// variables.
TEST_F(EntityVariablesTest, VariablesOfVirtualSubEntitiesAreFound) {
  TZpEntity* roster = addEntity(ws, person, u"ROSTER");
  TZpEntity* real = addEntity(ws, person, u"CHILD");
  roster->setIsVirtual(true);
  TZpVariable* line = addVariable(*roster, u"LINE");
  addVariable(*real, u"GRADE");
  EXPECT_EQ(person->retrieveVariable(u"line"), line);
  EXPECT_EQ(person->retrieveVariable(u"GRADE"), nullptr);  // CHILD is not virtual
  EXPECT_EQ(real->retrieveVariable(u"LINE"), nullptr);     // ROSTER is not below CHILD
}

// addOneVariable gives the new variable the first free Var<n> name, a tag one above AGE's 4, the
// entity link and a workspace number that differs from the other new variable's number.
TEST_F(EntityVariablesTest, AddOneVariableNamesNumbersAndTags) {
  age->setTag(4);
  TZpVariable* v = person->addOneVariable();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getName(), u"Var0");
  EXPECT_EQ(v->getTag(), 5);
  EXPECT_EQ(v->getEntity(), person);
  EXPECT_TRUE(NumberIsSet(v->getNumber()));
  TZpVariable* w = person->addOneVariable();
  EXPECT_EQ(w->getName(), u"Var1");
  EXPECT_NE(w->getNumber(), v->getNumber());
  EXPECT_EQ(person->getCount(), 4);

  // The base workspace supplies no variables.
  TZpWorkspace plain;
  auto lone = std::make_unique<TZpEntity>(&plain);
  EXPECT_EQ(lone->addOneVariable(), nullptr);
  EXPECT_EQ(lone->getCount(), 0);
}

// The unique_ptr overload returns 1 when the new name equals an existing name or alias, 2 when the
// new alias does, and 0 when the variable is added. The comparison is case-sensitive, so "age" is
// accepted. Ownership moves only on success, so after a clash the caller still holds the variable.
TEST_F(EntityVariablesTest, AddOneVariableReportsExactClashes) {
  struct Case {
    const char16_t* name;
    const char16_t* alias;
    int result;
  } const cases[] = {
      {u"AGE", u"", 1}, {u"EDAD", u"", 1}, {u"X", u"SEX", 2}, {u"X", u"EDAD", 2},
      {u"age", u"", 0},  // comparisons are exact here
  };
  for (const Case& c : cases) {
    auto v = std::make_unique<TZpVariable>();
    v->setName(c.name);
    v->setAlias(c.alias);
    const int result = person->addOneVariable(v);
    EXPECT_EQ(result, c.result) << toUtf8(c.name);
    EXPECT_EQ(v == nullptr, result == 0) << "taken only when added";
  }
  // The accepted "age" sits at index 2 and is bound to PERSON.
  EXPECT_EQ(person->getVariable(2)->getEntity(), person);
}

TEST_F(EntityVariablesTest, RemovalFormsAndLinks) {
  person->setCodeVariable(sex);
  person->setWeightVariable(nullptr);
  ws.setDirty(false);
  // Removing a name that is not there returns false and leaves the dirty flag clear, while a real
  // removal raises it.
  EXPECT_FALSE(person->removeVariable(u"NOPE"));
  EXPECT_FALSE(ws.getDirtyFlag());

  // The NoDelete form finds the variable by its alias in any case and hands back ownership, so the
  // same object can be added again later.
  std::unique_ptr<TZpVariable> detached = person->removeVariableFromListNoDelete(u"edad");
  ASSERT_EQ(detached.get(), age);
  EXPECT_EQ(person->getCount(), 1);
  EXPECT_TRUE(ws.getDirtyFlag());

  // Removals that destroy the variable clear every link to it, the weight link included.
  person->setWeightVariable(sex);
  EXPECT_TRUE(person->removeVariableFromList(u"SEX"));
  EXPECT_EQ(person->getCodeVariable(), nullptr);
  EXPECT_EQ(person->getWeightVariable(), nullptr);

  // The detached AGE is added back, then removeVariable destroys it and clears the weight link
  // that pointed at it.
  person->addVariable(std::move(detached));
  person->setWeightVariable(age);
  EXPECT_TRUE(person->removeVariable(u"AGE"));
  EXPECT_EQ(person->getWeightVariable(), nullptr);
}

// setVariables takes the items even from a non-owning list, and afterwards the entity's list owns
// them; the former variables are destroyed, so the code link to AGE is cleared.
TEST_F(EntityVariablesTest, SetVariablesTakesTheItems) {
  TZpList list(false);  // a non-owning list: the entity takes the items
  auto owned = std::make_unique<TZpVariable>(person);
  TZpVariable* extra = owned.get();
  extra->setName(u"EXTRA");
  list.Add(std::move(owned));
  person->setCodeVariable(age);
  person->setVariables(std::move(list));
  EXPECT_EQ(person->getCount(), 1);
  EXPECT_TRUE(person->getVariables().OwnsObjects());
  EXPECT_EQ(person->retrieveVariable(u"EXTRA"), extra);
  EXPECT_EQ(person->getCodeVariable(), nullptr);  // AGE is gone
}

// checkAlias is true only when neither the name nor the alias matches, in any case, a name or
// alias of the entity. The variable whose number equals ignore is skipped, so AGE, number 10, can
// keep its own name and alias.
TEST_F(EntityVariablesTest, CheckAliasRules) {
  struct Case {
    const char16_t* name;
    const char16_t* alias;
    int ignore;
    bool free;
  } const cases[] = {
      {u"age", u"", kNoVariableNumber, false},     // (a) name
      {u"Edad", u"", kNoVariableNumber, false},    // (b) the variable's alias
      {u"NEW", u"sex", kNoVariableNumber, false},  // (c) alias = a name
      {u"NEW", u"EDAD", kNoVariableNumber, false}, // (d) alias = an alias
      {u"NEW", u"", kNoVariableNumber, true},
      {u"AGE", u"EDAD", 10, true},  // AGE carries the ignore number
  };
  age->setNumber(10);
  sex->setNumber(11);
  for (const Case& c : cases)
    EXPECT_EQ(person->checkAlias(c.name, c.alias, c.ignore), c.free) << toUtf8(c.name) << "/" << toUtf8(c.alias);

  // checkExistence applies the same clash rules to a whole variable: it is true only when both its
  // name and its alias are free.
  TZpVariable probe;
  probe.setName(u"sex");
  EXPECT_FALSE(person->checkExistence(&probe));
  probe.setName(u"INCOME");
  probe.setAlias(u"age");
  EXPECT_FALSE(person->checkExistence(&probe));
  probe.setAlias(u"");
  EXPECT_TRUE(person->checkExistence(&probe));
}

// getNewVariableName returns the lowest free Var<n>, filling gaps: with Var0 and Var2 present it
// gives Var1, and a var1 that differs only in case does not take that slot.
TEST_F(EntityVariablesTest, NewNamesFillGaps) {
  TZpEntity* empty = addEntity(ws, person, u"EMPTY");
  EXPECT_EQ(empty->getNewVariableName(), u"Var0");
  addVariable(*empty, u"Var0");
  addVariable(*empty, u"Var2");
  EXPECT_EQ(empty->getNewVariableName(), u"Var1");
  addVariable(*empty, u"var1");  // names compare exactly
  EXPECT_EQ(empty->getNewVariableName(), u"Var1");

  // A free name is returned unchanged; otherwise the lowest free number is appended, so with AGE
  // and AGE1 taken the result is AGE2.
  EXPECT_EQ(person->findAvailableVariableName(u"INCOME"), u"INCOME");
  addVariable(*person, u"AGE1");
  EXPECT_EQ(person->findAvailableVariableName(u"AGE"), u"AGE2");

  // With every variable untagged the next tag is 1; once one variable carries 9, it becomes 10.
  EXPECT_EQ(empty->nextAvailableTag(), 1);  // untagged variables only
  empty->getVariable(1)->setTag(9);
  EXPECT_EQ(empty->nextAvailableTag(), 10);
}

// getValidVariableName turns spaces and non-ASCII letters into underscores, puts an underscore
// before a leading digit or a keyword, and keeps characters such as @. It then makes the name
// unique against names and aliases in any case by appending a number: "my var" becomes my_var,
// which exists, so it gives my_var1, and "age" clashes with AGE and gives age1.
TEST_F(EntityVariablesTest, ValidNamesAreRepaired) {
  addVariable(*person, u"my_var");
  struct Case {
    const char16_t* name;
    const char16_t* expected;
  } const cases[] = {
      {u"INCOME", u"INCOME"},  {u"my var", u"my_var1"}, {u"your var", u"your_var"},
      {u"9lives", u"_9lives"}, {u"age", u"age1"},       {u"edad", u"edad1"},
      {u"if", u"_if"},         {u"", u"_"},             {u"a@b", u"a@b"},
      {u"ca\u00F1a", u"ca_a"}, {u"S EX", u"S_EX"},
  };
  for (const Case& c : cases) EXPECT_EQ(person->getValidVariableName(c.name), c.expected) << toUtf8(c.name);
  // With AGE1 now present, age1 is taken as well, so the next free name is age2.
  addVariable(*person, u"AGE1");
  EXPECT_EQ(person->getValidVariableName(u"age"), u"age2");
  // Both problems: a repaired name that is free is returned at once.
  EXPECT_EQ(person->generateAcceptableName(u"s~x", 3), u"s_x");
  EXPECT_EQ(person->generateAcceptableName(u"my~var", 3), u"my_var1");
}

}  // namespace
}  // namespace zpdb
