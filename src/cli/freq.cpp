// zpdb freq DBDIR VAR...: one frequency table per variable of a built database.
#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/model/entity.hpp"

namespace zpdb::cli {
namespace {

// Holds the parsed command line; registerFreq keeps it in a shared pointer so the callback can
// still read it after registration returns. The recodes stay raw VAR=SPEC strings until runFreq
// splits them, and noPercent only affects text output, because the CSV and JSON forms always carry
// the percent columns.
struct FreqArgs {
  QueryOptions q;
  std::vector<std::string> variables;
  std::vector<std::string> recodes;  // VAR=SPEC
  bool noPercent = false;
};

// Anything that is neither Missing nor NotApplicable is reported as "valid". This text fills the
// CSV state column and the JSON state field.
const char* stateName(ValueState s) {
  return s == ValueState::Missing ? "missing" : s == ValueState::NotApplicable ? "notappl" : "valid";
}

// One row of a frequency table, ready to print; the table says which percents may be shown.
struct FreqRow {
  // Points into the table that freqRows was given, so a row is only usable while that table is
  // alive and unchanged.
  const query::Category* category;
  const query::Cell* cell;
  std::optional<double> percent;
  std::optional<double> valid;
  std::optional<double> cumulative;
};

// Makes one row per category of the first dimension, for r from 0 to t.rows() - 1. Each row reads
// the cell at (0, r, 0) and asks the table for three percents, and the table leaves any of them
// empty where it may not be shown. The total cell sits one past the last category and is not
// included here.
std::vector<FreqRow> freqRows(const query::Table& t) {
  std::vector<FreqRow> rows;
  for (int r = 0; r < t.rows(); ++r)
    rows.push_back({&t.dimensions[0].categories[static_cast<std::size_t>(r)], &t.at(0, r, 0),
                    t.percent(0, r, 0, query::Table::PercentOf::Total), t.validPercent(r), t.cumulativePercent(r)});
  return rows;
}

// The value column is at least 5 wide, the length of "value", and widens to the longest category
// text in the chosen label mode. For example, "2 Female" makes it 8. The count header reads
// "weighted" whenever the table has a weight.
void printText(const query::Table& t, LabelMode mode, bool percent) {
  const std::vector<FreqRow> rows = freqRows(t);
  std::size_t width = 5;
  for (const FreqRow& r : rows) width = std::max(width, categoryText(*r.category, mode).size());
  fmt::print("{} ({})\n", toUtf8(t.dimensions[0].name), tableContext(t));
  fmt::print("{:<{}}  {:>12}", "value", width, t.weight.empty() ? "count" : "weighted");
  if (percent) fmt::print("  {:>7}  {:>7}  {:>7}", "percent", "valid", "cum.");
  fmt::print("\n");
  for (const FreqRow& r : rows) {
    fmt::print("{:<{}}  {:>12}", categoryText(*r.category, mode), width,
               r.cell->suppressed ? "x" : countText(r.cell->sum));
    if (percent) {
      // Whenever the table gives no percent of total, an "x" is printed in its place.
      fmt::print("  {:>7}", r.percent ? fmt::format("{:.1f}", *r.percent) : "x");
      // Blank for missing and not-applicable rows, "x" where it would reveal a suppressed figure.
      const bool validRow = r.category->state == ValueState::Valid;
      fmt::print("  {:>7}", r.valid ? fmt::format("{:.1f}", *r.valid) : validRow ? "x" : "");
      // A cumulative percent that the table leaves empty prints blank rather than "x".
      fmt::print("  {:>7}", r.cumulative ? fmt::format("{:.1f}", *r.cumulative) : "");
    }
    fmt::print("\n");
  }
  // The total is read at row index t.rows(), one past the categories that freqRows covers.
  const query::Cell& total = t.at(0, t.rows(), 0);
  fmt::print("{:<{}}  {:>12}", "total", width, total.suppressed ? "x" : countText(total.sum));
  // The total's percent is fixed at 100.0 unless its count is suppressed.
  if (percent) fmt::print("  {:>7}", total.suppressed ? "x" : "100.0");
  fmt::print("\n");
  if (const std::string note = suppressionNote(t); !note.empty()) fmt::print("{}\n", note);
}

// Only the first table prints the header, so several variables run together into one CSV. The
// variable name on every row tells the tables apart. The universe text follows the cumulative
// value with no separator, so it has to supply the commas for the area and where columns.
void printCsv(const query::Table& t, bool first) {
  if (first) fmt::print("variable,code,label,state,count,percent,valid_percent,cumulative,area,where\n");
  // Only the code and the label go through csvQuoted; the variable name is written as it is.
  const auto quoted = csvQuoted;
  const std::string universe = universeCells(t);
  for (const FreqRow& r : freqRows(t)) {
    const bool validRow = r.category->state == ValueState::Valid;
    fmt::print("{},{},{},{},{},{},{},{}{}\n", toUtf8(t.dimensions[0].name), quoted(toUtf8(r.category->text)),
               quoted(toUtf8(r.category->label)), stateName(r.category->state),
               r.cell->suppressed ? "x" : countText(r.cell->sum),
               r.percent ? fmt::format("{:.4f}", *r.percent) : "x",
               r.valid ? fmt::format("{:.4f}", *r.valid) : validRow ? "x" : "",
               r.cumulative ? fmt::format("{:.4f}", *r.cumulative) : "", universe);
  }
}

// A count in JSON: a whole number when unweighted, else the weighted sum.
nlohmann::json countJson(const query::Table& t, const query::Cell& cell) {
  return t.weight.empty() ? nlohmann::json(cell.cases) : nlohmann::json(cell.sum);
}

// In JSON, a suppressed count becomes null instead of "x", and any percent the table withholds is
// also null. The "suppressed" flag is what separates a hidden figure from one that was never
// defined. The weight is null when the table has none.
nlohmann::json toJson(const query::Table& t) {
  nlohmann::json j;
  j["variable"] = toUtf8(t.dimensions[0].name);
  // t.counted is dereferenced here, so every table reaching toJson must have its counted entity
  // set.
  j["counted"] = toUtf8(t.counted->getName());
  j["weight"] = t.weight.empty() ? nlohmann::json() : nlohmann::json(toUtf8(t.weight));
  addUniverse(t, j);
  j["threshold"] = t.threshold;
  nlohmann::json rows = nlohmann::json::array();
  for (const FreqRow& r : freqRows(t)) {
    nlohmann::json row{{"code", toUtf8(r.category->text)},
                       {"label", toUtf8(r.category->label)},
                       {"state", stateName(r.category->state)},
                       {"suppressed", r.cell->suppressed}};
    row["count"] = r.cell->suppressed ? nlohmann::json() : countJson(t, *r.cell);
    row["percent"] = r.percent ? nlohmann::json(*r.percent) : nlohmann::json();
    row["valid_percent"] = r.valid ? nlohmann::json(*r.valid) : nlohmann::json();
    row["cumulative"] = r.cumulative ? nlohmann::json(*r.cumulative) : nlohmann::json();
    rows.push_back(std::move(row));
  }
  j["rows"] = std::move(rows);
  const query::Cell& total = t.at(0, t.rows(), 0);
  // Like each row, the total is null when suppressed.
  j["total"] = total.suppressed ? nlohmann::json() : countJson(t, total);
  return j;
}

// Every table is built before anything is printed, so an error on a later variable returns before
// any earlier table has been written.
int runFreq(const FreqArgs& a) {
  PhaseTimer timer("freq");
  CoreSession session;
  timer.mark("library start");
  query::Database db;
  if (!openDatabase("freq", a.q.database, db)) return kExitError;
  timer.mark("open");
  std::vector<query::Table> tables;
  std::vector<std::pair<Text, Text>> recodes;
  for (const std::string& r : a.recodes)
    if (!splitRecodeOption("freq", r, recodes.emplace_back())) return kExitUsage;
  // Each table takes the recodes of its own variable; a recode of no table is an error.
  std::vector<const TZpVariable*> recoded;
  // Each recode must name a variable that exists and was asked for; for example, "freq DB SEX AGE
  // --recode INCOME=..." fails. Since every recode that passes is pushed, recoded stays the same
  // length and order as recodes.
  for (const auto& [name, spec] : recodes) {
    const TZpVariable* v = db.findVariable(name);
    if (v == nullptr) return queryError("freq", u"--recode: " + db.lastError());
    bool asked = false;
    // Variables are compared by resolved pointer, so "PERSON.SEX" and "SEX" match when they
    // resolve to the same variable. An asked name that does not resolve gives nullptr, and that
    // never equals the non-null v.
    for (const std::string& var : a.variables) asked = asked || db.findVariable(fromUtf8(var)) == v;
    if (!asked) return queryError("freq", u"--recode: " + name + u" is not one of the variables asked for; add it");
    recoded.push_back(v);
  }
  for (const std::string& name : a.variables) {
    query::TableRequest request = requestFrom(a.q);
    request.variables = {fromUtf8(name)};
    const TZpVariable* variable = db.findVariable(request.variables[0]);
    // Index i pairs each recode with its resolved variable. Every recode for this variable goes to
    // this table. A name that fails to resolve matches none, and prepare then reports the error.
    for (std::size_t i = 0; i < recodes.size(); ++i)
      if (recoded[i] == variable) request.recodes.push_back(recodes[i]);
    query::Tabulator tab(db);
    tab.measureTimes(timer.on());
    // The slot is added before prepare so that run can fill tables.back() in place.
    tables.emplace_back();
    if (!tab.prepare(request)) return queryError("freq", tab.lastError(), db);
    timer.mark("prepare");
    if (!tab.run(tables.back())) return queryError("freq", tab.lastError());
    timer.mark("run");
    timer.add("of which read and decode", tab.times().read);
    timer.add("select and count", tab.times().count);
  }
  const LabelMode mode = labelMode(a.q.labels);
  // JSON takes precedence over CSV when both options are given.
  if (a.q.json) {
    nlohmann::json all = nlohmann::json::array();
    for (const query::Table& t : tables) all.push_back(toJson(t));
    fmt::print("{}\n", all.dump(2));
  } else {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (a.q.csv) {
        printCsv(tables[i], i == 0);
      } else {
        // A blank line separates consecutive text tables.
        if (i > 0) fmt::print("\n");
        printText(tables[i], mode, !a.noPercent);
      }
    }
  }
  // Flushing before the last mark makes the "output" phase include writing the buffered text.
  std::fflush(stdout);
  timer.mark("output");
  return kExitOk;
}

}  // namespace

// The shared args outlive this function inside the callback. status is written by reference, and
// an exception from runFreq becomes a query error exit.
void registerFreq(CLI::App& app, int& status) {
  auto args = std::make_shared<FreqArgs>();
  CLI::App* cmd = app.add_subcommand("freq", "Frequency tables of variables of a built database");
  addQueryOptions(cmd, args->q, true, true);
  cmd->add_option("VAR", args->variables, "Variables (ENTITY.VAR, or a name one entity alone has)")->required();
  cmd->add_option("--recode", args->recodes, kRecodeHelp);
  cmd->add_flag("--no-percent", args->noPercent, "Leave out the percent columns");
  cmd->callback([args, &status] {
    try {
      status = runFreq(*args);
    } catch (const std::exception& e) {
      status = queryError("freq", fromUtf8(e.what()));
    }
  });
}

}  // namespace zpdb::cli
