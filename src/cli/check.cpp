// zpdb check DICT [--storage]: the definition checks of a dictionary, and with
// --storage the storage format and width each variable would get.
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "zpdb/model/entity.hpp"

namespace zpdb::cli {
namespace {

// Each variable, in pre-order across entities, gets its load parameters set first, which gives the
// storage format and width printed. Its warnings follow its line.
void printStoragePlan(TZpWorkspace& ws) {
  fmt::print("Storage plan:\n");
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      Text warnings;
      v->setLoadParametersC12(warnings);
      fmt::print("  {:<28} {:<8} {:<6} {:>3}\n", toUtf8(e->getName()) + "." + toUtf8(v->getName()),
                 toUtf8(v->getVarType()), toUtf8(v->getStorageFormatName()), v->getStorageWidth());
      if (!warnings.empty()) fmt::print("{}", plainLines(warnings));
    }
}

int runCheck(const std::string& file, bool storage) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("check", file, ws)) return kExitError;
  Text report;
  // Check code 1 maps to exit 1 and code 2 to exit 2. Any other code exits 0.
  const int code = ws.loadCheckDefinition(report);
  if (report.empty())
    fmt::print("{}: no findings\n", file);
  else
    fmt::print("{}", plainLines(report));
  // The storage plan is printed even when the check found errors.
  if (storage) printStoragePlan(ws);
  return code == 1 ? kExitError : code == 2 ? kExitWarnings : kExitOk;
}

}  // namespace

void registerCheck(CLI::App& app, int& status) {
  // The option values live in shared pointers that the callback captures, so they outlive
  // registerCheck.
  auto file = std::make_shared<std::string>();
  auto storage = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("check", "Check a dictionary (exit 0 clean, 1 errors, 2 warnings only)");
  cmd->add_option("DICT", *file, "Dictionary file")->required();
  cmd->add_flag("--storage", *storage, "Also print the storage format and width of every variable");
  cmd->callback([file, storage, &status] {
    try {
      status = runCheck(*file, *storage);
    } catch (const std::exception& e) {
      std::cerr << "zpdb check: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
