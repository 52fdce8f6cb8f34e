#pragma once
// Helpers of the loader tests: the corpus, and a walk over a loader's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zpdb/core/loader_registry.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {

namespace fs = std::filesystem;

// The corpus folder of a format; a test that needs it fails when it is absent.
inline fs::path corpus(const std::string& folder) { return fs::path(ZPDB_CORPUS_DIR) / folder; }

#define REQUIRE_CORPUS_FILE(path) \
  ASSERT_TRUE(std::filesystem::is_regular_file(path)) << "corpus file missing: " << (path)

// The registered loader of `type`, pointed at `data` (and `description`) with
// its dictionary loaded and its source opened; null (with a failure) otherwise.
inline TSourceLoader* openRegistered(const std::string& type, const fs::path& data, const fs::path& description = {}) {
  auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(fromUtf8(type)));
  EXPECT_NE(loader, nullptr);
  if (loader == nullptr) return nullptr;
  loader->setStopOnBadRecord(false);
  loader->OnError = nullptr;
  loader->clearSelectedFields();
  loader->setSourceName(description.empty() ? Text() : fromUtf8(description.string()));
  loader->setDataSourceName(fromUtf8(data.string()));
  if (!loader->loadDictionary() || !loader->openSource()) {
    ADD_FAILURE() << toUtf8(loader->lastError());
    return nullptr;
  }
  return loader;
}

// Records per group name ("" for single-record sources) over a whole walk.
inline std::map<std::string, long long> countByGroup(TDataImport& loader) {
  std::map<std::string, long long> counts;
  for (loader.moveFirst(); !loader.isEof(); loader.moveNext()) ++counts[toUtf8(loader.getRecordTypeCurrent())];
  return counts;
}

// The lines of a text file read with the standard library (an independent
// reader): the byte-order mark and line ends removed, empty lines dropped.
inline std::vector<std::string> plainLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace zpdb::testing
