#pragma once
// Shared pieces of the dBASE, SPSS and Stata loader tests: the corpus of real
// files, the registered loader in a known state, and a walk that collects
// what a loader gives for its fields record by record. The program's test
// environment starts the library and registers the built-in loaders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loader_support.hpp"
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
  const std::filesystem::path path = corpus(folder) / name;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << "corpus file missing: " << path;
  return fromUtf8(path.string());
}

class FileLoaderTest : public ::testing::Test {
 protected:
  // The registered loader of `type` (a shared instance), with the choices a
  // test may have changed put back: bad records go on, no error handler, no
  // field selection, the code page or encoding the file declares.
  template <class Loader>
  Loader* builtinLoader(TextView type) {
    auto* loader = dynamic_cast<Loader*>(GetDataClassLoader(type));
    EXPECT_NE(loader, nullptr) << toUtf8(type);
    if (loader == nullptr) return nullptr;
    loader->closeSource();
    loader->setStopOnBadRecord(false);
    loader->OnError = nullptr;
    loader->clearSelectedFields();
    if constexpr (requires { loader->setCodePage(Text()); }) loader->setCodePage(Text());
    if constexpr (requires { loader->setEncoding(Text()); }) loader->setEncoding(Text());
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

// One value a record must show.
struct ValueCheck {
  std::size_t record;  // 0-based
  const char* field;   // UTF-8
  const char* shown;   // UTF-8, as `shown` gives it
};

inline void expectValues(const std::vector<Row>& rows, const std::vector<ValueCheck>& checks, const std::string& file) {
  for (const ValueCheck& v : checks) {
    ASSERT_LT(v.record, rows.size()) << file;
    const auto found = rows[v.record].find(fromUtf8(v.field));
    ASSERT_NE(found, rows[v.record].end()) << file << " " << v.field;
    EXPECT_EQ(utf8(found->second), v.shown) << file << " record " << v.record << " " << v.field;
  }
}

}  // namespace zpdb::testing
