// The zpdb command: one small file per command, registered here.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>

#include "cli/commands.hpp"
#include "cli/settings.hpp"

namespace {
// CLI11's get_subcommand throws OptionNotFound for a name that is not registered. Catching it
// turns the lookup into a yes-or-no test.
bool isCommand(const CLI::App& app, const std::string& word) {
  try {
    app.get_subcommand(word);
    return true;
  } catch (const CLI::OptionNotFound&) {
    return false;
  }
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"zpdb: hierarchical census and survey databases"};
  app.set_version_flag("--version", std::string("zpdb ") + ZPDB_VERSION);
  app.require_subcommand(1);
  // Global options may follow the command word too (zpdb build ... --settings FILE).
  app.fallthrough();
  // The callback runs chooseSettingsFile with the FILE given, during parsing.
  app.add_option_function<std::string>("--settings", zpdb::cli::chooseSettingsFile, zpdb::cli::settingsOptionHelp())
      ->type_name("FILE");
  // Passed by reference to every register function. The chosen subcommand's callback overwrites
  // it, and main returns it only when parsing succeeds.
  int status = zpdb::cli::kExitOk;
  // (register commands)
  zpdb::cli::registerInfo(app, status);
  zpdb::cli::registerCheck(app, status);
  zpdb::cli::registerSave(app, status);
  zpdb::cli::registerExport(app, status);
  zpdb::cli::registerRelocate(app, status);
  zpdb::cli::registerDump(app, status);
  zpdb::cli::registerDemo(app, status);
  zpdb::cli::registerConvert(app, status);
  zpdb::cli::registerBuild(app, status);
  zpdb::cli::registerNew(app, status);
  zpdb::cli::registerSource(app, status);
  zpdb::cli::registerScan(app, status);
  zpdb::cli::registerLookup(app, status);
  zpdb::cli::registerFreq(app, status);
  zpdb::cli::registerTable(app, status);
  zpdb::cli::registerArea(app, status);
  zpdb::cli::registerSettings(app, status);
  // An unknown command word would otherwise be reported as a missing command.
  if (argc > 1 && argv[1][0] != '-' && !isCommand(app, argv[1])) {
    // Only argv[1] is tested, and only when it does not start with '-'. A line starting with an
    // option, such as "zpdb --settings F build", goes straight to the parser.
    std::cerr << "zpdb: unknown command '" << argv[1] << "'\nRun with --help for the list of commands.\n";
    return zpdb::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit() prints the help, the version or the parse error and returns its code. Zero comes
    // from --help or --version and maps to kExitOk; every other code maps to kExitUsage.
    const int rc = app.exit(e);
    return rc == 0 ? zpdb::cli::kExitOk : zpdb::cli::kExitUsage;
  } catch (const std::exception& e) {
    // Catches other exceptions thrown during parsing, such as those from option functions or from
    // callbacks that do not catch their own.
    std::cerr << "zpdb: " << e.what() << "\n";
    return zpdb::cli::kExitError;
  } catch (...) {
    std::cerr << "zpdb: internal error\n";
    return zpdb::cli::kExitError;
  }
  return status;
}
