// A whole build: dictionary, plan, run into a new folder, export dictionary
// and report, then the folder takes the place of the database.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <system_error>

#include "zpdb/build/build.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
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

// Names beside a database place NAME: the folder being built
// (`.NAME.building-N`) and, where folders cannot be swapped in one step, the
// earlier database moved aside (`.NAME.old-N`).
std::string siblingPrefix(const fs::path& target, const char* kind) {
  return "." + target.filename().string() + "." + kind + "-";
}

fs::path parentOf(const fs::path& target) {
  return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

// A fresh folder beside `target` (same file system, so the final rename is atomic).
fs::path freshSibling(const fs::path& target, const char* kind) {
  const std::string base = siblingPrefix(target, kind);
  for (int n = 0;; ++n) {
    fs::path candidate = parentOf(target) / (base + std::to_string(n));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec) return {};
  }
}

// One build at a time per place: `.NAME.lock` beside it stays locked while a
// build runs, and the lock goes with the process however it ends (even killed).
class PlaceLock {
 public:
  PlaceLock() = default;
  PlaceLock(const PlaceLock&) = delete;
  PlaceLock& operator=(const PlaceLock&) = delete;
  ~PlaceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  // False with `busy` set when another build holds it; false alone when the
  // lock file cannot be created.
  bool acquire(const fs::path& target, bool& busy) {
    const fs::path file = parentOf(target) / ("." + target.filename().string() + ".lock");
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error_ = std::error_code(errno, std::generic_category());
      return false;
    }
    busy = ::flock(fd_, LOCK_EX | LOCK_NB) != 0;
    return !busy;
  }
  // Why the lock file could not be created.
  const std::error_code& error() const { return error_; }

 private:
  int fd_ = -1;
  std::error_code error_;
};

// Under the lock, whatever a build that died left beside `target` is
// unfinished: its building folders are removed, and an earlier database it
// had moved aside goes back to its place when nothing took that place.
void cleanLeftovers(const fs::path& target) {
  const std::string building = siblingPrefix(target, "building");
  const std::string aside = siblingPrefix(target, "old");
  std::vector<fs::path> leftovers, asides;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(parentOf(target), ec)) {
    const std::string name = item.path().filename().string();
    if (name.rfind(building, 0) == 0) leftovers.push_back(item.path());
    if (name.rfind(aside, 0) == 0) asides.push_back(item.path());
  }
  if (!asides.empty() && !fs::exists(target, ec)) {
    if (!currentFileSystem().rename(asides.front(), target, ec)) leftovers.push_back(asides.front());
    asides.erase(asides.begin());  // at most one: a build moves one database aside at a time
  }
  leftovers.insert(leftovers.end(), asides.begin(), asides.end());
  for (const fs::path& p : leftovers) fs::remove_all(p, ec);
}

// Every file of the finished folder, and the folder itself, on the disk
// before it takes the database's place.
// The disk writes of all files start first, so the disk takes them together
// rather than one file after the other.
bool syncFolder(const fs::path& dir, Text& error) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(dir, ec))
    if (item.is_regular_file(ec)) files.push_back(item.path());
  for (const fs::path& file : files) startWriteback(file);
  for (const fs::path& file : files) {
    Text why;
    if (!syncFile(file, &why)) {
      error = fromFsPath(file) + u": " + why;
      return false;
    }
  }
  if (ec || !currentFileSystem().syncDirectory(dir, ec)) {
    error = fromFsPath(dir) + u": " + systemErrorText(ec);
    return false;
  }
  return true;
}

// Puts the finished folder in place. Where the file system can, the two
// folders swap names in one step, so `target` always names a whole database,
// the earlier one or the new one; elsewhere the earlier one is moved aside
// first (a build that dies in between leaves it there, and the next build
// puts it back). The earlier database is removed only once the new one is there.
bool publish(const fs::path& built, const fs::path& target, Text& error) {
  FileSystem& files = currentFileSystem();
  std::error_code ec;
  const auto failed = [&] {
    error = fromFsPath(target) + u": " + systemErrorText(ec);
    return false;
  };
  fs::path earlier;  // where the earlier database is once the new one is in place
  if (!fs::exists(target, ec)) {
    if (!files.rename(built, target, ec)) return failed();
  } else if (files.exchange(built, target, ec)) {
    earlier = built;
  } else {
    if (ec != std::errc::function_not_supported) return failed();
    earlier = freshSibling(target, "old");  // an empty folder, which a rename may replace
    if (earlier.empty() || !files.rename(target, earlier, ec)) {
      std::error_code ignored;
      if (!earlier.empty()) fs::remove(earlier, ignored);
      return failed();
    }
    if (!files.rename(built, target, ec)) {
      std::error_code ignored;
      files.rename(earlier, target, ignored);  // put the earlier database back
      return failed();
    }
  }
  // The new database is in place from here: a folder sync that fails now
  // cannot undo that, so its error is not reported.
  files.syncDirectory(parentOf(target), ec);
  if (!earlier.empty()) fs::remove_all(earlier, ec);
  return true;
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

  fs::path target = toFsPath(databaseDir);
  if (!target.has_filename()) target = target.parent_path();  // "db/" is the place "db"
  PlaceLock lock;
  bool busy = false;
  if (!lock.acquire(target, busy)) {
    report.error = busy ? MLDBGetMessage("Build.folder.busy", u"[%1] is being built by another process", databaseDir)
                        : MLDBGetMessage("Build.folder.create", u"Cannot create a folder beside [%1]", databaseDir) +
                              u": " + systemErrorText(lock.error());
    return report;
  }
  cleanLeftovers(target);
  const fs::path temp = freshSibling(target, "building");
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
    Text why;
    const Text exportName = fromUtf8((temp / toFsPath(kExportDictionaryName)).string());
    if (!createEmptyFile(temp / "e1.ptr", &why)) {  // the root's one element needs no entries
      report.ok = false;
      report.error = fromFsPath(temp / "e1.ptr") + u": " + why;
    } else if (!ws.buildNewExportFile(exportName)) {
      report.ok = false;
      report.error = ws.getLastError();
    }
  }
  if (report.ok) {
    Text why;
    if (!writeFileAtomically(temp / toFsPath(kReportName), reportJson(report, dictionaryFile), &why)) {
      report.ok = false;
      report.error = MLDBGetMessage("Build.report.write", u"Cannot write the build report: [%1]", why);
    }
  }
  Text error;
  if (report.ok && (!syncFolder(temp, error) || !publish(temp, target, error))) {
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
