// Replays every saved input of every fuzz target through the target itself:
// tests/fuzz_regressions/<target>/ (inputs that once found a fault) and
// fuzz/seeds/<target>/ (the hand-written seeds). The target sources are the
// fuzz build's own, compiled here without libFuzzer (see fuzz/fuzz_support.hpp);
// a fault shows as a crash, a sanitizer report or a failed check.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.hpp"

namespace zpdb::fuzz {

namespace {
std::map<std::string, TargetFunction>& targets() {
  static std::map<std::string, TargetFunction> registered;
  return registered;
}

std::vector<std::filesystem::path> inputsOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(folder)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}
}  // namespace

bool registerTarget(const char* name, TargetFunction function) {
  return targets().emplace(name, function).second;
}

namespace {

TEST(FuzzReplay, EveryTargetIsRegistered) {
  EXPECT_GE(targets().size(), 15u);
  for (const char* folder : {ZPDB_FUZZ_REGRESSIONS_DIR, ZPDB_FUZZ_SEEDS_DIR}) {
    if (!std::filesystem::is_directory(folder)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_TRUE(!entry.is_directory() || targets().count(entry.path().filename().string()))
          << entry.path() << " names no fuzz target";
  }
}

TEST(FuzzReplay, SavedInputsRunClean) {
  std::size_t replayed = 0;
  for (const auto& [name, function] : targets()) {
    for (const char* folder : {ZPDB_FUZZ_REGRESSIONS_DIR, ZPDB_FUZZ_SEEDS_DIR}) {
      for (const std::filesystem::path& file : inputsOf(std::filesystem::path(folder) / name)) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(function(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++replayed;
      }
    }
  }
  EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace zpdb::fuzz
