// The workspace's data-provider and lookup lists, their error paths, and the
// raw tree-link setters used by readers.
#include <memory>
#include <string>
#include <tuple>

#include "model_fixture.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb::testing {
namespace {

class WorkspaceListsTest : public ModelTest {
 protected:
  // The provider's dirty flag is cleared before the hand-over, so any later dirty state comes only
  // from the test.
  TZpDataProvider* addProvider(TZpWorkspace& ws, const Text& id) {
    auto provider = std::make_unique<TZpDataProvider>();
    provider->setDataProviderId(id);
    provider->setDirty(false);
    TZpDataProvider* raw = provider.get();
    ws.addDataProvider(std::move(provider));
    return raw;
  }

  // Section, number and parameter of the error a call raises.
  template <class Fn>
  static std::tuple<std::string, int, Text> raised(Fn&& fn) {
    try {
      fn();
    } catch (const ZpErrorManager& e) {
      return {e.getSection(), e.getNumber(), e.getParameter()};
    }
    // This is reached only when fn returns normally; "none" with number 0 means no error was
    // thrown.
    return {"none", 0, {}};
  }
};

TEST_F(WorkspaceListsTest, NullItemsAndBadIndexesRaiseWithSectionAndNumber) {
  TestWorkspace ws;
  // Without lists, index lookups answer null rather than raising.
  EXPECT_EQ(ws.getDataProvider(0), nullptr);
  EXPECT_EQ(ws.getLookupIndex(0), nullptr);
  EXPECT_EQ(ws.getDataProvidersCount(), 0);
  EXPECT_FALSE(ws.getDataProvidersStatus());

  using Raised = std::tuple<std::string, int, Text>;
  // A null provider is refused with Workspace error 101, and the count stays 0.
  EXPECT_EQ(raised([&] { ws.addDataProvider(nullptr); }), (Raised{"Workspace", 101, u""}));
  EXPECT_EQ(ws.getDataProvidersCount(), 0);

  addProvider(ws, u"P1");
  // With one provider, index 1 is past the end and -1 is below the start; both raise 211 with the
  // index as text.
  EXPECT_EQ(raised([&] { ws.getDataProvider(1); }), (Raised{"Workspace", 211, u"1"}));
  EXPECT_EQ(raised([&] { ws.getDataProvider(-1); }), (Raised{"Workspace", 211, u"-1"}));
}

// Providers are found by id with a case-sensitive comparison, or by position in the order they
// were added. removeDataProvider also destroys the variables bound to the provider and clears
// links to them such as the code link, while removeDataProviderNoVariables keeps the variables.
TEST_F(WorkspaceListsTest, ProvidersAreFoundByExactIdAndRemovedWithOrWithoutTheirVariables) {
  TestWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"HOUSEHOLD");
  TZpDataProvider* p1 = addProvider(ws, u"P1");
  TZpDataProvider* p2 = addProvider(ws, u"P2");
  addProvider(ws, u"P3");
  EXPECT_TRUE(ws.getDataProvidersStatus());
  EXPECT_EQ(ws.getDataProvider(u"P2"), p2);
  EXPECT_EQ(ws.getDataProvider(u"p2"), nullptr);  // identifiers compare exactly
  EXPECT_EQ(ws.getDataProvider(0), p1);

  TZpVariable* fromP1 = addVariable(*root, u"SIZE");
  fromP1->setDataProvider(p1);
  addVariable(*root, u"ROOMS")->setDataProvider(p2);
  root->setCodeVariable(fromP1);

  ws.removeDataProvider(u"P1");  // drops the variable that came from it
  EXPECT_EQ(ws.getDataProvider(u"P1"), nullptr);
  EXPECT_EQ(root->retrieveVariable(u"SIZE"), nullptr);
  EXPECT_EQ(root->getCodeVariable(), nullptr);
  ASSERT_EQ(root->getCount(), 1);

  ws.removeDataProviderNoVariables(u"P2");  // the variable stays
  EXPECT_EQ(ws.getDataProvidersCount(), 1);
  EXPECT_NE(root->retrieveVariable(u"ROOMS"), nullptr);
}

// getDirty also reports the providers' state, while getDirtyFlag holds only the workspace's own
// flag, which a provider becoming dirty does not set.
TEST_F(WorkspaceListsTest, DirtyProvidersMakeTheWorkspaceDirty) {
  TestWorkspace ws;
  TZpDataProvider* provider = addProvider(ws, u"P1");
  ws.setDirty(false);
  EXPECT_FALSE(ws.getDirty());
  provider->setDirty(true);
  EXPECT_TRUE(ws.getDirty());
  EXPECT_FALSE(ws.getDirtyFlag());
}

// setFirstChild binds every node of the chain it is given, including C, which was linked before B
// joined the tree, to the parent and workspace, so retrieveEntity finds C by name in any case.
// Setting the brother link to null returns the former C, which then no longer appears in the
// workspace lookup.
TEST_F(WorkspaceListsTest, RawLinkSettersBindTheChainAndHandBackTheFormerOne) {
  TestWorkspace ws;
  TZpEntity* root = addEntity(ws, nullptr, u"A");
  auto b = std::make_unique<TZpEntity>();
  b->setName(u"B");
  auto c = std::make_unique<TZpEntity>();
  c->setName(u"C");
  b->setNextBrother(std::move(c));
  EXPECT_EQ(root->setFirstChild(std::move(b)), nullptr);

  TZpEntity* first = root->getFirstChild();
  ASSERT_NE(first, nullptr);
  TZpEntity* second = first->getNextBrother();
  ASSERT_NE(second, nullptr);
  for (TZpEntity* child : {first, second}) {
    EXPECT_EQ(child->getParent(), root);
    EXPECT_EQ(child->getWorkspace(), &ws);
  }
  EXPECT_EQ(ws.retrieveEntity(u"c"), second);

  std::unique_ptr<TZpEntity> former = first->setNextBrother(nullptr);
  ASSERT_NE(former, nullptr);
  EXPECT_EQ(former->getName(), u"C");
  EXPECT_EQ(ws.retrieveEntity(u"C"), nullptr);
}

}  // namespace
}  // namespace zpdb::testing
