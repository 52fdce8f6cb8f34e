// The type tables and the loader registry exist for every test of this
// program, with test loaders registered under three type names.
#include <gtest/gtest.h>

#include "dictionary/test_loader.hpp"
#include "zpdb/core/startup.hpp"

namespace {

class CoreTables : public ::testing::Environment {
 public:
  void SetUp() override {
    zpdb::InitializeStructures();
    zpdb::testing_support::registerClauseTestLoader(u"TESTMULTI", true);
    zpdb::testing_support::registerClauseTestLoader(u"CSPRO", false);
    zpdb::testing_support::registerClauseTestLoader(u"CSDB", true);
  }
  void TearDown() override { zpdb::CloseSystemCoreRegistry(); }
};

const ::testing::Environment* const kCoreTables = ::testing::AddGlobalTestEnvironment(new CoreTables);

}  // namespace
