// The dictionary step of zpdb demo: the example dictionary is saved, read
// back, checked, and its storage plan printed.
#include <fmt/core.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"

namespace zpdb::cli {
namespace {

// A scratch directory removed when the step ends.
class ScratchDir {
 public:
  // The throwing form of create_directories is used, so a failure leaves runDictionaryDemo as an
  // exception, which registerDemo's catch reports.
  ScratchDir()
      : path_(std::filesystem::temp_directory_path() / ("zpdb_demo_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  // Removal errors are ignored, so the destructor never throws.
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted, so only one object ever removes the directory.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

// Saves the workspace to a file, then reads that file into a fresh CliWorkspace. It counts, checks
// and prints the storage plan of what was read, not of the in-memory original.
int runDictionaryDemo(TZpWorkspace& workspace) {
  const ScratchDir scratch;
  const std::string file = (scratch.path() / "census_demo.dic").string();
  Text messages;
  if (!workspace.saveDefinition(fromUtf8(file), messages)) {
    std::cerr << "zpdb demo: " << toUtf8(workspace.getLastError()) << "\n";
    return kExitError;
  }
  fmt::print("\nDictionary file: saved ({} bytes)\n", std::filesystem::file_size(file));
  if (!messages.empty()) fmt::print("{}\n", plainLines(messages));

  CliWorkspace back;
  const DictionaryReadResult result = readDictionaryFile(fromUtf8(file), back);
  for (const DictionaryProblem& problem : result.problems)
    std::cerr << "zpdb demo: " << toUtf8(describeProblem(problem)) << "\n";
  if (!result.ok()) return kExitError;
  int entities = 0;
  int variables = 0;
  // The entity count is advanced in the loop's increment. The variables add up each entity's
  // getCount.
  for (TZpEntity* e = back.getRootEntity(); e != nullptr; e = e->preOrderNext(), ++entities)
    variables += e->getCount();
  fmt::print("Read back: {} entities, {} variables\n", entities, variables);

  Text report;
  const int code = back.loadCheckDefinition(report);
  fmt::print("Check (code {}):\n{}", code, report.empty() ? std::string("  no findings\n") : plainLines(report));

  fmt::print("Storage plan:\n");
  for (TZpEntity* e = back.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      Text warnings;
      // Called before the storage format name and width are read below. Its warnings are dropped.
      v->setLoadParametersC12(warnings);
      fmt::print("  {:<22} {:<8} {:<5} {:>3}\n", toUtf8(e->getName()) + "." + toUtf8(v->getName()),
                 toUtf8(v->getVarType()), toUtf8(v->getStorageFormatName()), v->getStorageWidth());
    }
  return kExitOk;
}

}  // namespace zpdb::cli
