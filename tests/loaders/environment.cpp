// The type tables and the loader registry exist for every test of this
// program, with the built-in loaders registered.
#include <gtest/gtest.h>

#include "zpdb/core/startup.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"

namespace {

class CoreWithLoaders : public ::testing::Environment {
 public:
  void SetUp() override {
    zpdb::InitializeStructures();
    zpdb::RegisterBuiltinLoaders();
  }
  void TearDown() override { zpdb::CloseSystemCoreRegistry(); }
};

const ::testing::Environment* const kCore = ::testing::AddGlobalTestEnvironment(new CoreWithLoaders);

}  // namespace
