#pragma once
// Shared pieces of the commands that read a built database (freq, table,
// area, data export): the options they have in common, opening the database
// with one clear error line, and the presentation of codes, labels, counts
// and suppressed cells.
#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zpdb/query/tabulate.hpp"

namespace zpdb::cli {

struct QueryOptions {
  std::string database;
  std::vector<std::string> areas;  // --area, repeatable: their union
  std::string where;
  std::string weight;
  bool unweighted = false;
  std::string count;
  std::string labels;  // codes, labels, both; empty: the presentation setting
  bool json = false;
  bool csv = false;
};

// Adds DBDIR (positional) and --area, --where; with `counting` also --weight,
// --unweighted, --count; with `output` --labels, --json and --csv.
void addQueryOptions(CLI::App* cmd, QueryOptions& options, bool counting, bool output);

// A request with the options every counting command shares (area, where,
// weight, unweighted, counted entity) filled in.
query::TableRequest requestFrom(const QueryOptions& options);
inline constexpr const char* kRecodeHelp =
    "VAR=\"0-4=1,5-9=2,...\" groups values (\"*=N\": all others), or VAR=@VALUESET, a value set of the variable";
// "--recode VAR=SPEC" split at the first "=" (SPEC: the items, or "@" and a
// value set's name); false, after a usage line on stderr, when there is none.
bool splitRecodeOption(const std::string& command, const std::string& option, std::pair<Text, Text>& out);
// A CSV cell in double quotes, inner quotes doubled.
std::string csvQuoted(const std::string& text);

// "zpdb <command>: <message>" on stderr; the error status.
int queryError(const std::string& command, const Text& message);
// The same for a failure of a request on `db`: when it names a variable or
// entity the database does not have, the line adds where the names are listed.
int queryError(const std::string& command, const Text& message, const query::Database& db);

// Opens the database, or prints why not.
bool openDatabase(const std::string& command, const std::string& path, query::Database& db);

// With the environment variable ZPDB_TIMING set, where a command's time goes,
// printed on stderr when it ends: processor and wall milliseconds of each
// phase, and the processor time the process had used before the command began
// (program loading and start-up).
class PhaseTimer {
 public:
  explicit PhaseTimer(std::string command);
  ~PhaseTimer();
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  // Ends the phase that ran since the last mark (or the start) under `name`.
  void mark(const std::string& name);
  // Adds a phase measured elsewhere (processor seconds only).
  void add(const std::string& name, double cpuSeconds);
  bool on() const { return on_; }

 private:
  std::string command_;
  bool on_;
  double cpu_ = 0, wall_ = 0;
  std::string report_;
};

// How codes and labels are shown.
enum class LabelMode { Codes, Labels, Both };
LabelMode labelMode(const std::string& option);
// A category as the label mode asks ("7 Highlands", "Highlands", "7").
std::string categoryText(const query::Category& category, LabelMode mode);
// A count: whole numbers without decimals, others with two.
std::string countText(double value);
// The suppression note printed under a table that has a threshold.
std::string suppressionNote(const query::Table& table);
// Describes weight, areas and selection ("unweighted", "weight HOUSEHOLD.WT";
// "area DISTRICT=07.003, PROVINCE=03"; "where AGE >= 15").
std::string tableContext(const query::Table& table);
// The universe of a table (areas, selection) as two CSV cells after a comma,
// each empty when not given, for the end of every CSV line.
std::string universeCells(const query::Table& table);
// The universe as the JSON keys "area" and "where" (null when not given).
void addUniverse(const query::Table& table, nlohmann::json& out);

}  // namespace zpdb::cli
