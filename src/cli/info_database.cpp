// zpdb info DBDIR [--json]: what a built database holds: entities with their
// element counts (from the pointer files), variables with storage format,
// width and value counts, and the source and time of the build. The database
// is opened as the query commands open it: a damaged one is refused alike.
#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/query/database.hpp"

namespace zpdb::cli {

using json = nlohmann::ordered_json;

// Opens the database first, then reads the build report from the database folder. The report is
// parsed with exceptions off, so a missing or unparsable report leaves a non-object value. Built,
// dictionary and records then fall back to empty text or 0, and all value counts become null. The
// text output prints the same JSON object that --json would.
int runDatabaseInfo(const std::string& dir, bool asJson) {
  namespace fs = std::filesystem;
  CoreSession session;
  query::Database db;
  if (!openDatabase("info", dir, db)) return kExitError;
  TZpWorkspace& ws = db.workspace();
  json report;
  std::ifstream in(fs::path(dir) / toUtf8(build::kReportName));
  if (in) report = json::parse(in, nullptr, false);
  // Searches the report's variables list linearly for a matching entity and variable name. It
  // returns the first match, or null when the report has none.
  auto counts = [&](const std::string& entity, const std::string& variable) {
    if (report.is_object() && report.contains("variables"))
      for (const json& v : report["variables"])
        if (v.value("entity", "") == entity && v.value("variable", "") == variable) return v;
    return json();
  };
  json out;
  out["database"] = dir;
  out["built"] = report.is_object() ? report.value("built", "") : "";
  out["dictionary"] = report.is_object() ? report.value("dictionary", "") : "";
  out["records"] = report.is_object() ? report.value("records", 0LL) : 0LL;
  json entities = json::array();
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    json variables = json::array();
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      const json c = counts(toUtf8(e->getName()), toUtf8(v->getName()));
      variables.push_back({{"name", toUtf8(v->getName())},
                           {"type", toUtf8(v->getVarType())},
                           {"format", toUtf8(v->getDataSetType())},
                           {"width", v->getStorageWidth()},
                           {"valid", c.is_object() ? c["valid"] : json()},
                           {"missing", c.is_object() ? c["missing"] : json()},
                           {"not_applicable", c.is_object() ? c["not_applicable"] : json()}});
    }
    // The element count comes from db.population for that entity, not from the report.
    entities.push_back({{"name", toUtf8(e->getName())}, {"elements", db.population(e)}, {"variables", variables}});
  }
  out["entities"] = entities;
  if (asJson) {
    std::cout << out.dump(2) << "\n";
    return kExitOk;
  }
  fmt::print("Database {}\nBuilt {} from {} ({} records)\n", dir, out["built"].get<std::string>(),
             out["dictionary"].get<std::string>(), out["records"].get<long long>());
  for (const json& e : entities) {
    fmt::print("{:<20} {:>10} elements\n", e["name"].get<std::string>(), e["elements"].get<long long>());
    for (const json& v : e["variables"]) {
      // Counts that are null because the report lacks them are printed as "-".
      auto num = [](const json& x) { return x.is_number() ? std::to_string(x.get<long long>()) : std::string("-"); };
      fmt::print("  {:<18} {:<8} {:<4} {:>3}  valid {:>9}  missing {:>7}  n/a {:>7}\n", v["name"].get<std::string>(),
                 v["type"].get<std::string>(), v["format"].get<std::string>(), v["width"].get<int>(), num(v["valid"]),
                 num(v["missing"]), num(v["not_applicable"]));
    }
  }
  return kExitOk;
}

}  // namespace zpdb::cli
