#pragma once
// Registration of the zpdb commands; each command lives in its own file.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace zpdb {
class TZpSourceField;
class TZpWorkspace;
}  // namespace zpdb

namespace zpdb::cli {

// Exit statuses shared by all commands.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitWarnings = 2;
constexpr int kExitUsage = 64;

// Each register function adds one subcommand whose callback stores its exit
// status in `status`.
// (command registrations)
void registerInfo(CLI::App& app, int& status);
void registerCheck(CLI::App& app, int& status);
void registerSave(CLI::App& app, int& status);
void registerExport(CLI::App& app, int& status);
void registerRelocate(CLI::App& app, int& status);
// Saves, reads back and checks the demo dictionary and prints its storage plan.
int runDictionaryDemo(zpdb::TZpWorkspace& workspace);
void registerDump(CLI::App& app, int& status);
void registerDemo(CLI::App& app, int& status);
void registerConvert(CLI::App& app, int& status);
void registerBuild(CLI::App& app, int& status);
void registerNew(CLI::App& app, int& status);
// zpdb info on a database folder (src/cli/info_database.cpp).
int runDatabaseInfo(const std::string& dir, bool asJson);
void registerSource(CLI::App& app, int& status);
// The range and absent-value codes `zpdb new` proposes for a whole-number
// source field its source leaves open (new.cpp).
void proposeRange(TZpSourceField& f, bool fixedColumns);
// `zpdb source add`, a subcommand of `zpdb source`.
void registerSourceAdd(CLI::App& source, int& status);
void registerScan(CLI::App& app, int& status);
void registerLookup(CLI::App& app, int& status);
// The name of a lookup separator code, as --separator takes it (src/cli/lookup.cpp).
const char* separatorName(int code);
void registerFreq(CLI::App& app, int& status);
void registerTable(CLI::App& app, int& status);
void registerArea(CLI::App& app, int& status);
void registerSettings(CLI::App& app, int& status);
// The data export shares the export command: its options, whether they (or a
// database folder as first argument) ask for it, and the run.
struct DataExportOptions;
std::shared_ptr<DataExportOptions> addDataExportOptions(CLI::App* cmd);
bool isDataExport(const DataExportOptions& options, const std::string& firstArgument);
int runDataExport(const DataExportOptions& options, const std::string& database, const std::string& extra);
// Converts an example layout to a CSPro dictionary and back (part of zpdb demo).
int runConversionDemo();

}  // namespace zpdb::cli
