#pragma once
// Shared pieces of the dBASE, SPSS and Stata loader tests: the corpus of real
// files, the type tables with a fresh loader registry, and a walk that
// collects what a loader gives for its fields record by record.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {

// A corpus file; the test fails (never skips) when the corpus is not there.
inline Text corpusFile(const std::string& folder, const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(ZPDB_CORPUS_DIR) / folder / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << "corpus file missing: " << path;
  return fromUtf8(path.string());
}

class FileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { InitializeStructures(); }
  void TearDown() override { CloseSystemCoreRegistry(); }

  // The built-in loader of `type`, registered as the library's users register it.
  template <class Loader>
  Loader* builtinLoader(TextView type) {
    RegisterBuiltinLoaders();
    auto* loader = dynamic_cast<Loader*>(GetDataClassLoader(type));
    EXPECT_NE(loader, nullptr) << toUtf8(type);
    return loader;
  }
};

// One record as the loader shows it: field name -> getAsString (missing values
// shown as "<missing>", blank ones as "<blank>").
using Row = std::map<Text, Text>;

inline Text shown(TGenericField& field) {
  if (field.isMissing()) return u"<missing>";
  if (field.isNotApplicable()) return u"<na>";
  if (field.isBlank()) return u"<blank>";
  return field.getAsString();
}

// Every record of an open loader, from moveFirst to isEof.
inline std::vector<Row> walk(TDataImport& loader) {
  std::vector<Row> rows;
  for (loader.moveFirst(); !loader.isEof(); loader.moveNext()) {
    Row row;
    for (int i = 0; i < loader.getFieldCount(); ++i) row[loader.getField(i)->name] = shown(*loader.getField(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

inline std::string utf8(const Text& text) { return toUtf8(text); }

}  // namespace zpdb::testing
