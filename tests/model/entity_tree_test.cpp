// The entity tree: linking, walks, lookups, branches and selection.
#include <gtest/gtest.h>

#include <vector>

#include "model_fixture.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {
namespace {

using testing::ModelTest;
using testing::TestWorkspace;

// A (root) with children B and C; B with child D.
class TreeTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    a = addEntity(ws, nullptr, u"A", u"ALPHA");
    b = addEntity(ws, a, u"B", u"Bravo");
    c = addEntity(ws, a, u"C");
    d = addEntity(ws, b, u"D");
  }

  std::vector<Text> walk(TZpEntity* from, const TZpEntity* stop) const {
    std::vector<Text> names;
    for (TZpEntity* e = from; e != nullptr; e = e->preOrderNext(stop)) names.push_back(e->getName());
    return names;
  }

 public:  // the case tables name these members
  TestWorkspace ws;
  TZpEntity* a = nullptr;
  TZpEntity* b = nullptr;
  TZpEntity* c = nullptr;
  TZpEntity* d = nullptr;
};

TEST_F(TreeTest, PreOrderWalks) {
  EXPECT_EQ(walk(a, nullptr), (std::vector<Text>{u"A", u"B", u"D", u"C"}));
  EXPECT_EQ(d->preOrderNext(), c);
  EXPECT_EQ(walk(b, b), (std::vector<Text>{u"B", u"D"}));  // stops after B's subtree
  EXPECT_EQ(b->preOrderNextBrother(), c);                  // skips B's subtree
  EXPECT_EQ(d->preOrderNextBrother(b), nullptr);
  EXPECT_EQ(c->preOrderNext(), nullptr);

  // Links: parents, brothers, workspace.
  EXPECT_EQ(d->getParent(), b);
  EXPECT_EQ(c->getParent(), a);
  EXPECT_EQ(b->getNextBrother(), c);
  EXPECT_EQ(d->getWorkspace(), &ws);
}

TEST_F(TreeTest, AddedEntitiesTakeFreshNumbers) {
  std::vector<int> numbers;
  for (TZpEntity* e = a; e != nullptr; e = e->preOrderNext())
    if (e != a) numbers.push_back(e->getNumber());
  // B, D, C were numbered by the registry in the order they were added.
  EXPECT_EQ(numbers, (std::vector<int>{0, 2, 1}));
}

TEST_F(TreeTest, RetrieveEntityByNameOrAliasInAnyCase) {
  struct Case {
    const char16_t* name;
    TZpEntity* TreeTest::*expected;
  } const cases[] = {
      {u"a", &TreeTest::a}, {u"alpha", &TreeTest::a}, {u"BRAVO", &TreeTest::b},
      {u"d", &TreeTest::d}, {u"c", &TreeTest::c},
  };
  for (const Case& k : cases) EXPECT_EQ(ws.retrieveEntity(k.name), this->*k.expected) << toUtf8(k.name);
  EXPECT_EQ(ws.retrieveEntity(u"E"), nullptr);
  EXPECT_EQ(ws.retrieveEntity(u""), nullptr);  // C's empty alias does not match
  // From an inner entity the search covers its subtree and its later brothers only.
  EXPECT_EQ(b->retrieveEntity(u"C"), c);
  EXPECT_EQ(c->retrieveEntity(u"D"), nullptr);
  EXPECT_EQ(d->retrieveEntity(u"A"), nullptr);
}

TEST_F(TreeTest, AncestorsAndSameEntity) {
  EXPECT_TRUE(d->isAncestor(a));
  EXPECT_TRUE(d->isAncestor(b));
  EXPECT_FALSE(d->isAncestor(d));
  EXPECT_FALSE(c->isAncestor(b));
  EXPECT_FALSE(a->isAncestor(static_cast<TZpEntity*>(nullptr)));
  EXPECT_TRUE(d->isAncestor(Text(u"A")));
  EXPECT_FALSE(d->isAncestor(Text(u"a")));  // names compare exactly here

  // A virtual entity stands for its nearest real ancestor.
  d->setIsVirtual(true);
  EXPECT_EQ(d->buscaNoVirtual(true), b);
  EXPECT_EQ(b->buscaNoVirtual(true), b);
  EXPECT_EQ(b->buscaNoVirtual(false), a);
  EXPECT_TRUE(d->isSameEntity(b));
  EXPECT_FALSE(d->isSameEntity(c));
}

TEST_F(TreeTest, InsertChildPlacesBeforeTheGivenChild) {
  TZpEntity* first = a->insertChild(b, ws.newEntity());
  first->setName(u"FIRST");
  TZpEntity* middle = a->insertChild(c, ws.newEntity());
  middle->setName(u"MID");
  TZpEntity* last = a->insertChild(nullptr, ws.newEntity());
  last->setName(u"LAST");
  TZpEntity* only = d->insertChild(nullptr, ws.newEntity());
  only->setName(u"ONLY");
  EXPECT_EQ(walk(a, nullptr),
            (std::vector<Text>{u"A", u"FIRST", u"B", u"D", u"ONLY", u"MID", u"C", u"LAST"}));
  EXPECT_EQ(only->getParent(), d);

  // An entity that is not a child is refused and the tree stays as it was.
  EXPECT_THROW(a->insertChild(d, ws.newEntity()), ZpErrorManager);
  EXPECT_EQ(walk(a, nullptr).size(), 8U);
}

TEST_F(TreeTest, DeleteChildUnlinksOnlyDirectChildren) {
  ws.setDirty(false);
  EXPECT_EQ(a->deleteChild(u"D", false), nullptr);  // a grandchild: unchanged
  EXPECT_EQ(a->deleteChild(u"X", true), nullptr);
  EXPECT_EQ(walk(a, nullptr).size(), 4U);
  EXPECT_FALSE(ws.getDirtyFlag());

  std::unique_ptr<TZpEntity> kept = a->deleteChild(u"b", false);
  ASSERT_EQ(kept.get(), b);
  EXPECT_EQ(kept->getNextBrother(), nullptr);
  EXPECT_EQ(kept->getFirstChild(), d);  // the subtree goes with it
  EXPECT_EQ(kept->getParent(), nullptr);  // detached: walks from it stay in its subtree
  EXPECT_EQ(kept->preOrderNext(), d);
  EXPECT_EQ(d->preOrderNext(), nullptr);
  EXPECT_EQ(walk(a, nullptr), (std::vector<Text>{u"A", u"C"}));
  EXPECT_TRUE(ws.getDirtyFlag());

  EXPECT_EQ(a->deleteChild(u"C", true), nullptr);
  EXPECT_EQ(a->getFirstChild(), nullptr);
}

TEST_F(TreeTest, ClearStructureDropsChildrenAndBrothers) {
  b->clearStructure();
  EXPECT_EQ(b->getFirstChild(), nullptr);
  EXPECT_EQ(b->getNextBrother(), nullptr);
  EXPECT_EQ(walk(a, nullptr), (std::vector<Text>{u"A", u"B"}));
}

TEST_F(TreeTest, ChildrenListsAndEntityNames) {
  auto variable = addVariable(*c, u"CODE");
  c->setCodeVariable(variable);
  c->setSelectable(true);
  std::unique_ptr<TStringList> all = a->getChildrenList();
  std::unique_ptr<TStringList> selectable = a->getChildrenList(true);
  ASSERT_EQ(all->Count(), 2);
  EXPECT_EQ(all->Strings(0), u"B");
  EXPECT_EQ(all->Strings(1), u"C");
  ASSERT_EQ(selectable->Count(), 1);
  EXPECT_EQ(selectable->Strings(0), u"C");

  a->setLabel(u"  Country ");
  b->setLabel(u"   ");
  struct Case {
    const char16_t* mode;
    TZpEntity* TreeTest::*entity;
    const char16_t* name;
    const char16_t* parent;
  } const cases[] = {
      {u"NAMES", &TreeTest::b, u"B", u"A"},
      {u"LABELS", &TreeTest::b, u"B", u"Country"},  // blank label: the name
      {u"OTHER", &TreeTest::b, u"B", u"A-Country"},
      {u"LABELS", &TreeTest::a, u"Country", u"(unchanged)"},
  };
  for (const Case& k : cases) {
    Text parent = u"(unchanged)";
    EXPECT_EQ((this->*k.entity)->getEntityName(k.mode, parent), k.name) << toUtf8(k.mode);
    EXPECT_EQ(parent, k.parent) << toUtf8(k.mode);
  }
}

TEST_F(TreeTest, BranchesLevelsAndActivation) {
  b->setBranchNumber(0);
  a->setBranchNumber(0);
  d->setBranchNumber(7);
  d->setLevelNumber(2);
  d->setBranch();  // D is B's first child and B is A's first child
  EXPECT_EQ(b->getBranchNumber(), 7);
  EXPECT_EQ(a->getBranchNumber(), 7);
  EXPECT_EQ(a->getEntityFromBL(7, 2), d);
  EXPECT_EQ(a->getEntityFromBL(7, 9), nullptr);

  c->setBranchNumber(5);
  a->setBranchNumber(0);
  c->setBranch();  // C is not the first child: nothing moves up
  EXPECT_EQ(a->getBranchNumber(), 0);

  addVariable(*d, u"X");
  d->activateBranch();
  ws.referAll();
  EXPECT_TRUE(a->getActive() && b->getActive() && d->getActive());
  EXPECT_FALSE(c->getActive());
  EXPECT_TRUE(d->getVariable(0)->getReferred());
  ws.deReferAll();
  EXPECT_FALSE(a->getActive() || b->getActive() || d->getActive());
  EXPECT_FALSE(d->getVariable(0)->getReferred());

  ws.setSecondary(3);
  EXPECT_EQ(c->getSecondary(), 3);
  EXPECT_EQ(d->getSecondary(), 3);
}

TEST_F(TreeTest, SelectionNeedsACodeVariable) {
  TZpVariable* code = addVariable(*b, u"BCODE");
  TZpVariable* label = addVariable(*b, u"BLABEL", {}, u"REAL");

  b->setSelectable(true);  // no code variable yet: refused
  EXPECT_FALSE(b->getSelectableFlag());
  EXPECT_FALSE(a->isAnySelectable());

  b->setCodeVariable(code);
  b->setLabelVariable(label);
  b->setSelectable(true);
  EXPECT_TRUE(b->getSelectable());
  EXPECT_TRUE(a->isAnySelectable());
  EXPECT_TRUE(a->isAnySelectableUnder());
  EXPECT_FALSE(b->isAnySelectableUnder());

  // Removing the code variable clears the link and with it the selection.
  EXPECT_TRUE(b->removeVariable(u"bcode"));
  EXPECT_EQ(b->getCodeVariable(), nullptr);
  EXPECT_FALSE(b->getSelectable());

  b->setSelectable(false);
  EXPECT_EQ(b->getLabelVariable(), nullptr);

  // The root may be flagged without a code variable, but is only selectable with one.
  a->setSelectable(true);
  EXPECT_TRUE(a->getSelectableFlag());
  EXPECT_FALSE(a->getSelectable());
}

TEST_F(TreeTest, WorkspaceWideNumbering) {
  addVariable(*a, u"A1");
  addVariable(*b, u"B1");
  addVariable(*b, u"B2");
  addVariable(*c, u"C1");
  addVariable(*d, u"D1");
  ws.reNumber();
  struct Case {
    TZpEntity* TreeTest::*entity;
    int number;
    std::vector<int> variables;
  } const cases[] = {
      {&TreeTest::a, 0, {0}}, {&TreeTest::b, 1, {1, 2}}, {&TreeTest::d, 2, {3}}, {&TreeTest::c, 3, {4}},
  };
  for (const Case& k : cases) {
    TZpEntity* e = this->*k.entity;
    EXPECT_EQ(e->getNumber(), k.number) << toUtf8(e->getName());
    EXPECT_EQ(e->getPreOrderIndex(), k.number) << toUtf8(e->getName());
    for (int i = 0; i < e->getCount(); ++i) EXPECT_EQ(e->getVariable(i)->getNumber(), k.variables[i]);
  }
}

TEST_F(TreeTest, ShapeQueries) {
  EXPECT_TRUE(ws.isMultiDisciplinary());
  a->deleteChild(u"C", true);
  EXPECT_FALSE(ws.isMultiDisciplinary());  // A, B, D is a chain

  EXPECT_FALSE(ws.hasAnyEntityWeight());
  d->setWeightVariable(addVariable(*d, u"W", {}, u"REAL"));
  EXPECT_TRUE(ws.hasAnyEntityWeight());

  EXPECT_FALSE(a->isDataBaseCreated());
  for (TZpEntity* e : {a, b, d}) e->setPointerFileName(u"/db/" + e->getName() + u".ptr");
  EXPECT_TRUE(a->isDataBaseCreated());
  d->setPointerFileName(u"");
  EXPECT_FALSE(a->isDataBaseCreated());
}

TEST_F(TreeTest, EntityAliasChecks) {
  EXPECT_TRUE(ws.checkEntityAliasNames());
  EXPECT_TRUE(ws.checkEntityAlias(u"B", u"Bravo"));   // its own alias
  EXPECT_FALSE(ws.checkEntityAlias(u"C", u"Bravo"));  // another entity's alias
  EXPECT_FALSE(ws.checkEntityAlias(u"C", u"D"));      // another entity's name
  EXPECT_TRUE(ws.checkEntityAlias(u"C", u"bravo"));   // exact comparison

  c->setAlias(u"D");  // C comes after D in pre-order
  EXPECT_FALSE(ws.checkEntityAliasNames());
  EXPECT_NE(ws.getLastError().find(u"Entity name or alias D already exists"), Text::npos)
      << toUtf8(ws.getLastError());

  c->setAlias(u"C");  // an alias equal to its own name is no repetition
  EXPECT_TRUE(ws.checkEntityAliasNames());
}

TEST_F(TreeTest, SettersMarkTheWorkspaceDirty) {
  ws.setDirty(false);
  b->setLabel(u"Household");
  EXPECT_TRUE(ws.getDirty());
  ws.setDirty(false);
  b->setLabel(u"Household");  // no change, no mark
  EXPECT_FALSE(ws.getDirty());
  b->setSensitive(true);
  EXPECT_TRUE(ws.getDirty());
}

TEST(EntityLifetime, LongBrotherChainsAreFreedWithoutDeepRecursion) {
  TestWorkspace ws;
  auto root = std::make_unique<TZpEntity>(&ws);
  TZpEntity* first = root->addChild(std::make_unique<TZpEntity>(&ws));
  TZpEntity* last = first;
  for (int i = 0; i < 200000; ++i) {
    auto next = std::make_unique<TZpEntity>(&ws);
    // Linking after the last brother directly keeps the build linear.
    last = last->addBrother(std::move(next));
  }
  EXPECT_EQ(last->getParent(), root.get());
  root.reset();  // must not overflow the stack
}

}  // namespace
}  // namespace zpdb
