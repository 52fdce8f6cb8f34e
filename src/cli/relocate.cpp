// zpdb relocate DICT NEWDIR [--direct] [-o OUT]: finds the database files of a
// dictionary in a new directory and reports what is missing before and after.
#include <fmt/core.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::cli {
namespace {

bool present(const Text& name) { return !name.empty() && fileExists(toFsPath(name)); }

// "all files present" or "1 pointer file missing, 3 data files missing".
std::string missingInWords(const TZpWorkspace& ws) {
  if (ws.fileExistency() == 0) return "all files present";
  int pointers = 0;
  int data = 0;
  for (const TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    if (!e->getIsVirtual() && !present(e->getPointerFileName())) ++pointers;
    for (const TZpBaseObject* item : e->getVariables())
      if (!present(static_cast<const TZpVariable*>(item)->getDataFileName())) ++data;
  }
  std::string out;
  const auto add = [&out](int count, const char* what) {
    if (count == 0) return;
    if (!out.empty()) out += ", ";
    out += fmt::format("{} {} file{} missing", count, what, count == 1 ? "" : "s");
  };
  add(pointers, "pointer");
  add(data, "data");
  return out;
}

int runRelocate(const std::string& file, const std::string& directory, bool direct, const std::string& out,
                bool outGiven) {
  CoreSession session;
  CliWorkspace ws;
  bool exportFile = false;
  if (!readDictionaryOrReport("relocate", file, ws, &exportFile)) return kExitError;
  std::error_code ec;
  const auto status = std::filesystem::status(directory, ec);
  if (!std::filesystem::is_directory(status)) {
    const char* problem = std::filesystem::exists(status) ? "not a directory"
                          : ec && ec != std::errc::no_such_file_or_directory ? nullptr
                                                                             : "no such directory";
    std::cerr << "zpdb relocate: " << directory << ": " << (problem != nullptr ? problem : ec.message()) << "\n";
    return kExitError;
  }
  // Overwriting the input is allowed only when asked for by naming it with -o;
  // no file the dictionary refers to, before or after relocation, may be.
  const bool writing = !out.empty() || outGiven;
  if (writing && !outputIsSafe("relocate", file, out, true, ws)) return kExitError;
  fmt::print("before: {}\n", missingInWords(ws));
  ws.relocateFile(fromUtf8(directory), direct);
  fmt::print("after:  {}\n", missingInWords(ws));
  if (writing && !outputIsSafe("relocate", file, out, true, ws)) return kExitError;
  if (!writing) {
    fmt::print("(nothing written: give -o OUT to save the relocated dictionary)\n");
    return kExitOk;
  }
  // The output keeps the kind of the input; both are written through a
  // temporary file renamed on success.
  Text messages;
  const bool written = exportFile ? ws.buildNewExportFile(fromUtf8(out)) : ws.saveDefinition(fromUtf8(out), messages);
  if (!written) {
    reportWriteFailure("relocate", out, ws.getLastError());
    return kExitError;
  }
  fmt::print("{} written\n", out);
  return kExitOk;
}

}  // namespace

void registerRelocate(CLI::App& app, int& status) {
  auto file = std::make_shared<std::string>();
  auto directory = std::make_shared<std::string>();
  auto direct = std::make_shared<bool>(false);
  auto out = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("relocate", "Find the files of a moved database in a new directory");
  cmd->add_option("DICT", *file, "Dictionary or export file")->required();
  cmd->add_option("NEWDIR", *directory, "Directory the database files are in now")->required();
  cmd->add_flag("--direct", *direct, "Look only in NEWDIR, for every file, even those still found");
  CLI::Option* output =
      cmd->add_option("-o,--output", *out, "Write the relocated dictionary here (may name DICT itself)");
  cmd->callback([file, directory, direct, out, output, &status] {
    try {
      status = runRelocate(*file, *directory, *direct, *out, output->count() > 0);
    } catch (const std::exception& e) {
      std::cerr << "zpdb relocate: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
