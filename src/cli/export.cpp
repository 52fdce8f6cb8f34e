// zpdb export DICT OUT: writes the export file of a dictionary (the file that
// opens a built database).
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"

namespace zpdb::cli {
namespace {

int runExport(const std::string& file, const std::string& out) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("export", file, ws)) return kExitError;
  if (!outputIsSafe("export", file, out, false, ws)) return kExitError;
  if (!definitionsAreUsable("export", file, ws)) return kExitError;
  // Variables of a load dictionary are all part of the database it builds.
  ws.referAll();
  if (!ws.buildNewExportFile(fromUtf8(out))) {
    reportWriteFailure("export", out, ws.getLastError());
    return kExitError;
  }
  fmt::print("{} written\n", out);
  return kExitOk;
}

}  // namespace

void registerExport(CLI::App& app, int& status) {
  auto file = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("export", "Write the export file of a dictionary");
  cmd->add_option("DICT", *file, "Dictionary file")->required();
  cmd->add_option("OUT", *out, "Export file to write")->required();
  cmd->callback([file, out, &status] {
    try {
      status = runExport(*file, *out);
    } catch (const std::exception& e) {
      std::cerr << "zpdb export: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
