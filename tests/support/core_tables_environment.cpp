// The type tables and the loader registry exist for every test of this program.
#include <gtest/gtest.h>

#include "zpdb/core/startup.hpp"

namespace {

class CoreTables : public ::testing::Environment {
 public:
  void SetUp() override { zpdb::InitializeStructures(); }
  void TearDown() override { zpdb::CloseSystemCoreRegistry(); }
};

const ::testing::Environment* const kCoreTables = ::testing::AddGlobalTestEnvironment(new CoreTables);

}  // namespace
