// A whole build: dictionary, plan, run into a new folder, export dictionary
// and report, then the folder takes the place of the database.
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "zpdb/platform/registry.hpp"
#include "zpdb/source/data_provider.hpp"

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
// The file is removed when the build ends; a build that finds the file it
// locked no longer at its name (removed by the build before it) locks anew.
class PlaceLock {
 public:
  PlaceLock() = default;
  PlaceLock(const PlaceLock&) = delete;
  PlaceLock& operator=(const PlaceLock&) = delete;
  ~PlaceLock() {
    if (fd_ < 0) return;
    if (held_) ::unlink(file_.c_str());  // while still locked: no one else holds this file
    ::close(fd_);                         // closing releases the lock
  }
  // False with `busy` set when another build holds it; false alone when the
  // lock file cannot be created.
  bool acquire(const fs::path& target, bool& busy) {
    file_ = parentOf(target) / ("." + target.filename().string() + ".lock");
    busy = false;
    for (;;) {
      fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        error_ = std::error_code(errno, std::generic_category());
        return false;
      }
      if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        busy = true;
        return false;
      }
      struct stat locked {}, named {};
      if (::fstat(fd_, &locked) == 0 && ::stat(file_.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
          locked.st_ino == named.st_ino) {
        held_ = true;
        return true;
      }
      ::close(fd_);  // the file was removed after it was opened here: lock the one at the name now
      fd_ = -1;
    }
  }
  // Why the lock file could not be created.
  const std::error_code& error() const { return error_; }

 private:
  fs::path file_;
  int fd_ = -1;
  bool held_ = false;
  std::error_code error_;
};

// The place a build replaces, as it names it: absolute, without "." and ".."
// parts or a final separator ("db/" is the place "db", "." the current
// folder), the links of the folder holding it resolved (not the place itself).
fs::path placeOf(const Text& databaseDir) {
  std::error_code ec;
  fs::path p = fs::absolute(toFsPath(databaseDir), ec).lexically_normal();
  if (ec) p = toFsPath(databaseDir).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  if (!p.has_filename()) return p;  // the root: no name to build beside
  const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
  return ec ? p : folder / p.filename();
}

// Whether `file` is `folder` or lies inside it (links of `file` resolved).
bool isWithin(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(fs::absolute(file, ec), ec);
  if (ec) return false;
  auto at = f.begin();
  for (const fs::path& part : folder) {
    if (at == f.end() || *at != part) return false;
    ++at;
  }
  return true;
}

// Whether the build report in `folder` says the build stored its settings
// there: only then is a settings file in the folder the database's own.
bool reportNamesSettings(const fs::path& folder) {
  constexpr std::uint64_t kLargestReport = 64ULL << 20;
  std::string bytes;
  if (!readWholeFile(folder / toFsPath(kReportName), bytes, nullptr, kLargestReport)) return false;
  const nlohmann::json report = nlohmann::json::parse(bytes, nullptr, false);
  if (!report.is_object()) return false;
  const auto named = report.find("settings");
  return named != report.end() && named->is_string() && named->get<std::string>() == toUtf8(kStoredSettingsName);
}

// The names a build writes into a database folder: the export dictionary,
// the report, pointer files eN.ptr and data files vN.rbf, and the settings
// file when the build stored settings (`settingsStored`).
bool isDatabaseFileName(const std::string& name, bool settingsStored) {
  if (name == "database.zpx" || name == "build-report.json") return true;
  if (settingsStored && name == toUtf8(kStoredSettingsName)) return true;
  const bool pointer = name.front() == 'e' && name.ends_with(".ptr");
  const bool data = name.front() == 'v' && name.ends_with(".rbf");
  if ((!pointer && !data) || name.size() < 6) return false;
  const std::string_view digits = std::string_view(name).substr(1, name.size() - 5);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A file the build reads, which no build may replace.
struct KeptFile {
  fs::path file;
  const char16_t* what;
};

// The dictionary and every file it names as a source.
std::vector<KeptFile> keptFiles(const Text& dictionaryFile, const TZpWorkspace& ws) {
  std::vector<KeptFile> kept{{toFsPath(dictionaryFile), u"the dictionary"}};
  for (int i = 0; i < ws.getDataProvidersCount(); ++i)
    if (const TZpDataProvider* provider = ws.getDataProvider(i)) {
      if (!provider->getDataFileName().empty()) kept.push_back({toFsPath(provider->getDataFileName()), u"the source"});
      if (!provider->getLayoutFileName().empty())
        kept.push_back({toFsPath(provider->getLayoutFileName()), u"the source's layout"});
    }
  return kept;
}

// Why a build may not put a database at `target` (`shown`: the place as the
// user named it); empty when it may. A build replaces the whole folder, so
// the place must be free, an empty folder or a database an earlier build
// wrote (its export dictionary, its report and nothing but the files a build
// writes), and hold none of the files the build reads.
Text placeProblem(const fs::path& target, const Text& shown, const std::vector<KeptFile>& kept) {
  const auto refuse = [&shown](std::string_view key, const char16_t* text, const Text& what = {},
                               const Text& name = {}) { return MLDBGetMessage(key, text, shown, what, name); };
  if (!target.has_filename())
    return refuse("Build.place.root", u"[%1] cannot be replaced by a database: give a new or empty folder");
  for (const KeptFile& k : kept) {
    std::error_code same;
    if (fs::equivalent(k.file, target, same))
      return refuse("Build.place.isInput",
                    u"[%1] is [%2]: a build would replace it; give a new or empty folder for the database",
                    k.what);
    if (isWithin(k.file, target))
      return refuse("Build.place.holdsInput",
                    u"[%1] holds [%2], [%3]: a build replaces the whole folder; give a new or empty folder "
                    u"for the database",
                    fromFsPath(k.file), k.what);
  }
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(target, ec);
  if (status.type() == fs::file_type::not_found) return {};
  if (fs::is_symlink(status))
    return refuse("Build.place.link",
                  u"[%1] is a symbolic link: give the folder it points to, or a new or empty folder");
  if (!fs::is_directory(status))
    return refuse("Build.place.file",
                  u"[%1] is a file, not a folder: give a new or empty folder, or the folder of an earlier build");
  std::vector<std::string> names;
  std::vector<std::string> foreign;
  const bool settingsStored = reportNamesSettings(target);
  for (const auto& item : fs::directory_iterator(target, ec)) {
    const std::string name = item.path().filename().string();
    names.push_back(name);
    std::error_code typeError;
    if (!item.is_regular_file(typeError) || !isDatabaseFileName(name, settingsStored)) foreign.push_back(name);
  }
  if (ec) return fromFsPath(target) + u": " + systemErrorText(ec);
  if (names.empty()) return {};
  std::sort(foreign.begin(), foreign.end());
  const auto has = [&names](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  if (foreign.empty() && has("database.zpx") && has("build-report.json")) return {};
  return refuse("Build.place.foreign",
                u"[%1] holds [%2], which is not a file of a database: a build replaces the whole folder; give a "
                u"new or empty folder, or the folder of an earlier build",
                fromUtf8(foreign.empty() ? names.front() : foreign.front()));
}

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
  if (!options.settings.empty()) {
    std::vector<Text> problems;
    SettingsValues settings;
    if (!ParseSettings(options.settings, Text(kStoredSettingsName), settings, problems) || !problems.empty()) {
      report.error = problems.front();
      return report;
    }
  }
  BuildPlan plan;
  std::vector<Text> problems;
  if (!makeBuildPlan(ws, plan, problems)) {
    for (const Text& p : problems) report.error += (report.error.empty() ? Text() : Text(u"\n")) + p;
    return report;
  }

  const fs::path target = placeOf(databaseDir);
  const std::vector<KeptFile> kept = keptFiles(dictionaryFile, ws);
  if (report.error = placeProblem(target, databaseDir, kept); !report.error.empty()) return report;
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
  if (report.ok && !options.settings.empty()) {
    Text why;
    if (writeFileAtomically(temp / toFsPath(kStoredSettingsName), options.settings, &why)) {
      report.settingsFile = kStoredSettingsName;
    } else {
      report.ok = false;
      report.error = MLDBGetMessage("Build.settings.write", u"Cannot store the settings with the database: [%1]", why);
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
  if (report.ok) error = placeProblem(target, databaseDir, kept);  // what the place holds now, just before
  if (report.ok && (!error.empty() || !syncFolder(temp, error) || !publish(temp, target, error))) {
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
  if (!report.settingsFile.empty()) j["settings"] = toUtf8(report.settingsFile);
  const std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  j["built"] = when;
  j["seconds"] = report.seconds;
  j["records"] = report.records;
  j["records_placed"] = report.placedRecords;
  j["records_blank"] = report.blankRecords;
  j["records_skipped"] = report.skippedRecords;
  j["questionnaires"] = report.questionnaires;
  j["sorted_input"] = report.sorted;
  j["skipped_questionnaires"] = report.skipped;
  j["problems"] = report.issueCount;
  ordered_json issues = ordered_json::array();
  for (const BuildIssue& i : report.issues) {
    ordered_json item{{"record", i.record}, {"reason", toUtf8(i.reason)}};
    if (i.otherRecord > 0) item["first_record"] = i.otherRecord;
    if (!i.source.empty()) item["source"] = toUtf8(i.source);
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
                         {"not_applicable", v.notApplicable},
                         {"out_of_range_or_not_numbers", v.invalid},
                         {"characters_replaced_by_question_mark", v.replacedCharacters}});
  j["variables"] = variables;
  ordered_json lookups = ordered_json::array();
  for (const LookupCount& l : report.lookups) {
    ordered_json codes = ordered_json::array();
    for (const Text& code : l.unmatchedCodes) codes.push_back(toUtf8(code));
    lookups.push_back({{"entity", toUtf8(l.entity)},
                       {"variable", toUtf8(l.variable)},
                       {"lookup", toUtf8(l.lookup)},
                       {"elements", l.elements},
                       {"codes_without_entry", l.unmatched},
                       {"first_codes_without_entry", codes}});
  }
  j["lookups"] = lookups;
  return j.dump(2) + "\n";
}

}  // namespace zpdb::build
