// A whole build: dictionary, plan, run into a new folder, export dictionary
// and report, then the folder takes the place of the database.
#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "zpdb/build/build.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::build {

namespace {

namespace fs = std::filesystem;

class BuildWorkspace : public TZpWorkspace {
 public:
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override { return std::make_unique<TZpVariable>(entity); }
};

// A fresh folder beside `target` (same file system, so the final rename is atomic).
fs::path temporaryBeside(const fs::path& target) {
  const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  const std::string base = "." + target.filename().string() + ".building-";
  for (int n = 0;; ++n) {
    fs::path candidate = parent / (base + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec) return {};
  }
}

// File names inside the database folder: relative, so the folder can move.
void nameFiles(TZpWorkspace& ws, const fs::path& dir, bool relative) {
  int entity = 0;
  int variable = 0;
  auto place = [&](const std::string& name) {
    return relative ? fromUtf8(name) : fromUtf8((dir / name).string());
  };
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    e->setPointerFileName(place("e" + std::to_string(++entity) + ".ptr"));
    for (TZpBaseObject* item : e->getVariables())
      static_cast<TZpVariable*>(item)->setDataFileName(place("v" + std::to_string(++variable) + ".rbf"));
  }
}

// Moves the finished folder into place; an earlier database is removed only
// once the new one is there.
bool publish(const fs::path& built, const fs::path& target, Text& error) {
  std::error_code ec;
  fs::path old;
  if (fs::exists(target, ec)) {
    old = target;
    old += ".old-" + std::to_string(std::time(nullptr));
    fs::rename(target, old, ec);
    if (ec) {
      error = fromUtf8(target.string() + ": " + ec.message());
      return false;
    }
  }
  fs::rename(built, target, ec);
  if (ec) {
    error = fromUtf8(target.string() + ": " + ec.message());
    if (!old.empty()) fs::rename(old, target, ec);  // put the earlier database back
    return false;
  }
  if (!old.empty()) fs::remove_all(old, ec);
  return true;
}

}  // namespace

BuildReport buildDatabase(const Text& dictionaryFile, const Text& databaseDir, const BuildOptions& options) {
  BuildReport report;
  BuildWorkspace ws;
  const DictionaryReadResult read = readDictionaryFile(dictionaryFile, ws);
  if (!read.ok()) {
    report.error = read.problems.empty() ? MLDBGetMessage("Build.dictionary.unreadable", u"Cannot read [%1]",
                                                          dictionaryFile)
                                         : describeProblem(read.problems.front());
    return report;
  }
  Text messages;
  if (ws.loadCheckDefinition(messages) == 1) {
    report.error = MLDBGetMessage("Build.dictionary.check", u"The dictionary has errors: [%1]", messages);
    return report;
  }
  for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      Text warnings;
      v->setLoadParametersC12(warnings);
    }
  BuildPlan plan;
  std::vector<Text> problems;
  if (!makeBuildPlan(ws, plan, problems)) {
    for (const Text& p : problems) report.error += (report.error.empty() ? Text() : Text(u"\n")) + p;
    return report;
  }

  const fs::path target = toFsPath(databaseDir);
  const fs::path temp = temporaryBeside(target);
  if (temp.empty()) {
    report.error = MLDBGetMessage("Build.folder.create", u"Cannot create a folder beside [%1]", databaseDir);
    return report;
  }
  nameFiles(ws, temp, false);
  report = runBuild(plan, options);
  std::error_code ec;
  if (report.ok) {
    // The export dictionary names the files relative to itself.
    nameFiles(ws, temp, true);
    for (TZpEntity* e = ws.getRootEntity(); e != nullptr; e = e->preOrderNext())
      if (e->getCodeVariable() != nullptr) e->getCodeVariable()->setReferred(true);
    std::ofstream(temp / "e1.ptr", std::ios::binary).flush();  // the root's one element needs no entries
    const Text exportName = fromUtf8((temp / toFsPath(kExportDictionaryName)).string());
    if (!ws.buildNewExportFile(exportName)) {
      report.ok = false;
      report.error = ws.getLastError();
    }
  }
  if (report.ok) {
    std::ofstream out(temp / toFsPath(kReportName), std::ios::binary);
    out << reportJson(report, dictionaryFile);
    out.flush();
    if (!out) {
      report.ok = false;
      report.error = MLDBGetMessage("Build.report.write", u"Cannot write the build report");
    }
  }
  Text error;
  if (report.ok && !publish(temp, target, error)) {
    report.ok = false;
    report.error = error;
  }
  if (!report.ok) fs::remove_all(temp, ec);
  return report;
}

std::string reportJson(const BuildReport& report, const Text& dictionaryFile) {
  using nlohmann::ordered_json;
  ordered_json j;
  j["ok"] = report.ok;
  j["dictionary"] = toUtf8(dictionaryFile);
  const std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  j["built"] = when;
  j["seconds"] = report.seconds;
  j["records"] = report.records;
  j["questionnaires"] = report.questionnaires;
  j["sorted_input"] = report.sorted;
  j["skipped_questionnaires"] = report.skipped;
  j["problems"] = report.issueCount;
  ordered_json issues = ordered_json::array();
  for (const BuildIssue& i : report.issues) {
    ordered_json item{{"record", i.record}, {"reason", toUtf8(i.reason)}};
    if (i.otherRecord > 0) item["first_record"] = i.otherRecord;
    issues.push_back(item);
  }
  j["problem_list"] = issues;
  ordered_json entities = ordered_json::array();
  for (const EntityCount& e : report.entities) entities.push_back({{"entity", toUtf8(e.name)}, {"elements", e.elements}});
  j["entities"] = entities;
  ordered_json variables = ordered_json::array();
  for (const VariableCount& v : report.variables)
    variables.push_back({{"entity", toUtf8(v.entity)},
                         {"variable", toUtf8(v.name)},
                         {"format", toUtf8(v.format)},
                         {"width", v.width},
                         {"valid", v.valid},
                         {"missing", v.missing},
                         {"not_applicable", v.notApplicable}});
  j["variables"] = variables;
  return j.dump(2) + "\n";
}

}  // namespace zpdb::build
