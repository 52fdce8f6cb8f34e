#pragma once
// Shared set-up of the model tests: the library started in a scratch
// settings directory and a workspace that supplies plain variables.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_dir.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"

namespace zpdb::testing {

class TestWorkspace : public TZpWorkspace {
 public:
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override {
    return std::make_unique<TZpVariable>(entity);
  }
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override { InitSystemCore(fromUtf8(dir_.string()), false); }
  void TearDown() override { CloseSystemCore(); }

  // Adds an entity under `parent` (the root when parent is null).
  TZpEntity* addEntity(TZpWorkspace& ws, TZpEntity* parent, const Text& name, const Text& alias = {}) {
    std::unique_ptr<TZpEntity> e = ws.newEntity();
    e->setName(name);
    e->setAlias(alias);
    return parent == nullptr ? ws.setRootEntity(std::move(e)) : parent->addChild(std::move(e));
  }

  // Adds a variable with a name, an alias and a type.
  TZpVariable* addVariable(TZpEntity& entity, const Text& name, const Text& alias = {},
                           const Text& type = u"INTEGER") {
    auto v = std::make_unique<TZpVariable>(&entity);
    v->setName(name);
    v->setAlias(alias);
    v->setVarType(type);
    return entity.addVariable(std::move(v));
  }

  TempDir temp_{"zpdb-model"};
  std::filesystem::path dir_ = temp_.path();
};

}  // namespace zpdb::testing
