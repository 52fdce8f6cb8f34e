// zpdb export DICT OUT: writes the export file of a dictionary (the file that
// opens a built database). With a database folder or the data-export options
// it exports data instead (export_data.cpp).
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
  CLI::App* cmd = app.add_subcommand("export", "Write the export file of a dictionary, or export data of a database");
  cmd->add_option("DICT", *file, "Dictionary file (or database folder for a data export)")->required();
  cmd->add_option("OUT", *out, "Export file to write");
  auto data = addDataExportOptions(cmd);
  cmd->callback([file, out, data, &status] {
    try {
      if (isDataExport(*data, *file)) {
        status = runDataExport(*data, *file, *out);
        return;
      }
      if (out->empty()) {
        std::cerr << "zpdb export: OUT is required\n";
        status = kExitUsage;
        return;
      }
      status = runExport(*file, *out);
    } catch (const std::exception& e) {
      std::cerr << "zpdb export: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
