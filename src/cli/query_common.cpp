// Shared pieces of the database-reading commands (see the header).
#include "cli/query_common.hpp"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "cli/commands.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/registry.hpp"

namespace zpdb::cli {
namespace {

// std::clock counts the processor time the whole process has used since it started, so the first
// reading in the constructor also covers program loading and start-up; dividing by CLOCKS_PER_SEC
// gives seconds.
double cpuNow() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }
// The steady clock's epoch has no fixed meaning, so only differences between two readings are
// used, as mark does.
double wallNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Timing is decided once, by whether ZPDB_TIMING is set at all, whatever its value; when it is not
// set, mark, add and the destructor do nothing.
PhaseTimer::PhaseTimer(std::string command) : command_(std::move(command)), on_(std::getenv("ZPDB_TIMING") != nullptr) {
  if (!on_) return;
  cpu_ = cpuNow();
  wall_ = wallNow();
  // The first processor reading is reported as it is rather than as a difference, e.g. 0.0123 s
  // gives "before the command 12.3 ms cpu".
  report_ = fmt::format("before the command {:.1f} ms cpu", cpu_ * 1000);
}

void PhaseTimer::mark(const std::string& name) {
  if (!on_) return;
  // Both clocks are read before the report is formatted, so the formatting time falls into the
  // next phase.
  const double cpu = cpuNow(), wall = wallNow();
  report_ += fmt::format(", {} {:.1f} ms cpu {:.1f} ms wall", name, (cpu - cpu_) * 1000, (wall - wall_) * 1000);
  // The new readings become the baseline, so each mark measures only from the previous mark; add
  // leaves the baseline alone, so the next mark still spans the time since the last mark.
  cpu_ = cpu;
  wall_ = wall;
}

void PhaseTimer::add(const std::string& name, double cpuSeconds) {
  if (on_) report_ += fmt::format(", {} {:.1f} ms cpu", name, cpuSeconds * 1000);
}

PhaseTimer::~PhaseTimer() {
  // The whole report is printed as one stderr line when the timer goes out of scope, so an early
  // return still reports the phases marked so far.
  if (on_) std::cerr << "zpdb " << command_ << " timing: " << report_ << "\n";
}

void addQueryOptions(CLI::App* cmd, QueryOptions& o, bool counting, bool output) {
  cmd->add_option("DBDIR", o.database, "Database folder (or its export dictionary)")->required();
  cmd->add_option("--area", o.areas,
                  "Only the elements under ENTITY=CODE, CODE the codes from the top level joined by '.' "
                  "(DISTRICT=07.003); repeat for the union of several areas")
      ->allow_extra_args(false);
  cmd->add_option("--where", o.where, "Selection expression (see docs/query_expressions.md)");
  if (counting) {
    cmd->add_option("--weight", o.weight, "Weight the counts by this variable");
    cmd->add_flag("--unweighted", o.unweighted, "Count elements, even when automatic weighting is on");
    cmd->add_option("--count", o.count, "Entity whose elements are counted (default: the deepest one named)");
  }
  if (output) {
    cmd->add_option("--labels", o.labels, "codes, labels or both (default: labels when the setting tablePresentation.codesAndLabels is on, else both; the setting comes from --settings FILE, ZPDB_SETTINGS or the installed settings.xml: zpdb settings shows which)")
        ->check(CLI::IsMember({"codes", "labels", "both"}));
    auto* json = cmd->add_flag("--json", o.json, "JSON output");
    auto* csv = cmd->add_flag("--csv", o.csv, "CSV output");
    // Giving both --json and --csv is a parse error.
    json->excludes(csv);
  }
}

query::TableRequest requestFrom(const QueryOptions& o) {
  query::TableRequest request;
  // Options left out are empty strings and become empty Text, which the request treats as not
  // given.
  request.where = fromUtf8(o.where);
  for (const std::string& a : o.areas) request.areas.push_back(fromUtf8(a));
  request.weight = fromUtf8(o.weight);
  request.unweighted = o.unweighted;
  request.countEntity = fromUtf8(o.count);
  return request;
}

bool splitRecodeOption(const std::string& command, const std::string& option, std::pair<Text, Text>& out) {
  const std::size_t eq = option.find('=');
  // The split is at the first "=", so the spec may hold more, e.g. "AGE=0-4=1,5-9=2" gives "AGE"
  // and "0-4=1,5-9=2"; "=SPEC" is refused because the variable name would be empty.
  if (eq == std::string::npos || eq == 0) {
    std::cerr << "zpdb " << command << ": --recode " << option
              << ": write VAR=\"LOW-HIGH=CODE,...\" or VAR=@VALUESET\n";
    return false;
  }
  out = {fromUtf8(option.substr(0, eq)), fromUtf8(option.substr(eq + 1))};
  return true;
}

std::string csvQuoted(const std::string& text) {
  std::string out = "\"";
  // Each inner quote is doubled, e.g. a"b becomes "a""b".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

int queryError(const std::string& command, const Text& message) {
  // Standard output is flushed first, so output already printed comes before the error line when
  // both streams go to one terminal.
  std::cout.flush();
  std::cerr << "zpdb " << command << ": " << toUtf8(message) << "\n";
  return kExitError;
}

int queryError(const std::string& command, const Text& message, const query::Database& db) {
  // The hint is added only when the database reports an unknown name; it points to the folder that
  // holds the dictionary file.
  if (!db.unknownName()) return queryError(command, message);
  const std::filesystem::path folder = std::filesystem::path(toUtf8(db.dictionaryFile())).parent_path();
  return queryError(command, message + u" (zpdb info " + fromUtf8(folder.string()) + u" lists the names)");
}

bool openDatabase(const std::string& command, const std::string& path, query::Database& db) {
  if (db.open(fromUtf8(path))) return true;
  queryError(command, db.lastError());
  return false;
}

LabelMode labelMode(const std::string& option) {
  if (option == "codes") return LabelMode::Codes;
  if (option == "labels") return LabelMode::Labels;
  if (option == "both") return LabelMode::Both;
  // Used for an empty option or any other word: with codesAndLabels on the result is Labels,
  // otherwise Both.
  return RcfX().tablePresentation.codesAndLabels ? LabelMode::Labels : LabelMode::Both;
}

std::string categoryText(const query::Category& c, LabelMode mode) {
  // Missing and not-applicable values are checked before the mode, so they show as these words in
  // every mode.
  if (c.state == ValueState::Missing) return "missing";
  if (c.state == ValueState::NotApplicable) return "not applicable";
  const std::string code = toUtf8(c.text), label = toUtf8(c.label);
  // A category without a label shows its code even in the Labels and Both modes.
  if (label.empty() || mode == LabelMode::Codes) return code;
  if (mode == LabelMode::Labels) return label;
  return code + " " + label;
}

std::string countText(double value) {
  // Whole values below 1e15 in size print without decimals, e.g. 12.0 gives "12", 12.5 gives
  // "12.50", and 2e15 gives "2000000000000000.00".
  if (value == std::floor(value) && std::fabs(value) < 1e15) return fmt::format("{:.0f}", value);
  return fmt::format("{:.2f}", value);
}

std::string suppressionNote(const query::Table& t) {
  // A threshold of zero or less means no suppression, so no note is printed.
  if (t.threshold <= 0) return {};
  return fmt::format(
      "x: suppressed (cells of fewer than {} {} elements, and complementary cells or margins that would reveal them)",
      t.threshold, toUtf8(t.counted->getName()));
}

std::string tableContext(const query::Table& t) {
  std::string out = "counted: " + toUtf8(t.counted->getName());
  // An empty weight name means the counts are unweighted.
  out += t.weight.empty() ? ", unweighted" : ", weight " + toUtf8(t.weight);
  // The area and where parts appear only when they are not empty.
  if (const Text areas = query::describeAreas(t.areas); !areas.empty()) out += ", area " + toUtf8(areas);
  if (!t.where.empty()) out += ", where " + toUtf8(t.where);
  return out;
}

std::string universeCells(const query::Table& t) {
  // Both cells are always written, quoted even when empty, e.g. ,"DISTRICT=07.003","" for an area
  // and no selection.
  return "," + csvQuoted(toUtf8(query::describeAreas(t.areas))) + "," + csvQuoted(toUtf8(t.where));
}

void addUniverse(const query::Table& t, nlohmann::json& j) {
  const Text areas = query::describeAreas(t.areas);
  // An empty area or selection becomes JSON null rather than an empty string.
  j["area"] = areas.empty() ? nlohmann::json() : nlohmann::json(toUtf8(areas));
  j["where"] = t.where.empty() ? nlohmann::json() : nlohmann::json(toUtf8(t.where));
}

}  // namespace zpdb::cli
