// zpdb export DBDIR --entity ENTITY ... --format csv|sav|dta -o FILE: the data
// of a built database as a CSV, SPSS or Stata file (one row per element). The
// output never replaces a file of the database or one its dictionary names.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/data_export.hpp"

namespace zpdb::cli {

struct DataExportOptions {
  std::string entity;
  std::string vars;  // V1,V2,...
  std::vector<std::string> areas;
  std::string where;
  std::string format;
  std::string output;
  bool codes = false;
};

std::shared_ptr<DataExportOptions> addDataExportOptions(CLI::App* cmd) {
  auto o = std::make_shared<DataExportOptions>();
  cmd->add_option("--entity", o->entity, "Data export: one row per element of this entity");
  cmd->add_option("--vars", o->vars, "Data export: variables V1,V2,... (default: the entity's and its ancestors')");
  cmd->add_option("--area", o->areas, "Data export: only the elements under ENTITY=CODE (repeat for a union)")
      ->allow_extra_args(false);
  cmd->add_option("--where", o->where, "Data export: selection expression");
  cmd->add_option("--format", o->format, "Data export: csv, sav or dta")->check(CLI::IsMember({"csv", "sav", "dta"}));
  cmd->add_option("-o,--output", o->output, "Data export: file to write");
  cmd->add_flag("--codes", o->codes, "Data export (csv): stored codes for missing and not-applicable values, not empty cells");
  return o;
}

bool isDataExport(const DataExportOptions& o, const std::string& firstArgument) {
  std::error_code ec;
  return !o.entity.empty() || !o.format.empty() || !o.output.empty() || o.codes ||
         std::filesystem::is_directory(firstArgument, ec);
}

namespace {

// False (with a message) when the output is the build report beside the
// database's dictionary: the one file of the database the dictionary does
// not name.
bool notTheBuildReport(const std::string& output, const query::Database& db) {
  const std::filesystem::path report = toFsPath(GetFileDir(db.dictionaryFile())) / toFsPath(build::kReportName);
  std::error_code ec;
  if (!std::filesystem::equivalent(output, report, ec)) return true;
  std::cerr << "zpdb export: " << output << ": would overwrite the build report of the database\n";
  return false;
}

}  // namespace

int runDataExport(const DataExportOptions& o, const std::string& database, const std::string& extra) {
  if (!extra.empty() || o.entity.empty() || o.format.empty() || o.output.empty()) {
    std::cerr << "zpdb export: a data export needs DBDIR --entity ENTITY --format csv|sav|dta -o FILE\n";
    return kExitUsage;
  }
  CoreSession session;
  query::Database db;
  if (!openDatabase("export", database, db)) return kExitError;
  if (!outputIsSafe("export", toUtf8(db.dictionaryFile()), o.output, false, db.workspace()) ||
      !notTheBuildReport(o.output, db))
    return kExitError;
  query::ExportRequest request;
  request.entity = fromUtf8(o.entity);
  for (const Text& v : SplitText(fromUtf8(o.vars), u','))
    if (!Trim(v).empty()) request.variables.push_back(Trim(v));
  for (const std::string& a : o.areas) request.areas.push_back(fromUtf8(a));
  request.where = fromUtf8(o.where);
  request.format = o.format == "sav" ? query::ExportFormat::Sav
                   : o.format == "dta" ? query::ExportFormat::Dta : query::ExportFormat::Csv;
  request.output = fromUtf8(o.output);
  request.codes = o.codes;
  long long rows = 0;
  Text error;
  if (!query::exportData(db, request, rows, error)) return queryError("export", error, db);
  std::cerr << "zpdb export: " << rows << " rows written to " << o.output << "\n";
  return kExitOk;
}

}  // namespace zpdb::cli
