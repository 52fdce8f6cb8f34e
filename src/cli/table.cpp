// zpdb table DBDIR ROWVAR COLVAR: a cross-tabulation with margins.
#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/registry.hpp"

namespace zpdb::cli {
namespace {

// Filled by the options registered in registerTable and read once by runTable; an empty layer
// means no --layer was given, so the request gets two variables only.
struct TableArgs {
  QueryOptions q;
  std::string row, column, layer;
  std::vector<std::string> recodes;  // VAR=RANGE
  std::string percent;               // row, col, total, none; empty: the percent setting
};

enum class Percent { None, Row, Column, Total };

// Maps --percent to a mode. Any other text, including the empty default, falls back to the
// percentIndicator setting: Total when it is on, else None. The IsMember check on the option lets
// only the four words or the empty string reach here.
Percent percentMode(const std::string& option) {
  if (option == "row") return Percent::Row;
  if (option == "col") return Percent::Column;
  if (option == "total") return Percent::Total;
  if (option == "none") return Percent::None;
  return _RcfGlobals.getPercentIndic() ? Percent::Total : Percent::None;
}

// Percent of a cell in its row, column or the layer's total; negative when not
// shown (the table says which percents would reveal a suppressed cell).
double percentOf(const query::Table& t, int l, int r, int c, Percent mode) {
  using Of = query::Table::PercentOf;
  // -1 is the shared no-percent marker: every caller tests p < 0 to print an empty field or null.
  if (mode == Percent::None) return -1;
  const Of base = mode == Percent::Row ? Of::Row : mode == Percent::Column ? Of::Column : Of::Total;
  // A percent the table declines to give, such as one that would reveal a suppressed cell, is
  // treated like no percent at all.
  return t.percent(l, r, c, base).value_or(-1);
}

std::string cellText(const query::Table& t, int l, int r, int c, Percent mode) {
  const query::Cell& cell = t.at(l, r, c);
  // A suppressed cell prints as x with neither count nor percent, whatever the mode; otherwise the
  // count is followed by the percent to one decimal in parentheses, e.g. 37.5 prints as (37.5).
  if (cell.suppressed) return "x";
  const double p = percentOf(t, l, r, c, mode);
  return p < 0 ? countText(cell.sum) : fmt::format("{} ({:.1f})", countText(cell.sum), p);
}

void printText(const query::Table& t, LabelMode mode, Percent pct) {
  const auto& rows = t.dimensions[0].categories;
  const auto& cols = t.dimensions[1].categories;
  fmt::print("{} by {}", toUtf8(t.dimensions[0].name), toUtf8(t.dimensions[1].name));
  if (t.dimensions.size() > 2) fmt::print(" by {}", toUtf8(t.dimensions[2].name));
  fmt::print(" ({}{})\n", tableContext(t),
             pct == Percent::None ? "" : pct == Percent::Row ? ", row percent" : pct == Percent::Column ? ", column percent" : ", total percent");
  // The label column is at least 5 wide, the width of "total", and grows to the longest row label.
  std::size_t first = 5;
  for (const auto& c : rows) first = std::max(first, categoryText(c, mode).size());
  std::vector<std::size_t> widths;
  // Index c == columns() is the margin column. Each width fits the column's header and every cell
  // of that column in all layers and rows, margins included, so columns line up from one layer
  // block to the next.
  for (int c = 0; c <= t.columns(); ++c) {
    std::size_t w = c < t.columns() ? categoryText(cols[static_cast<std::size_t>(c)], mode).size() : 5;
    for (int l = 0; l < t.layers(); ++l)
      for (int r = 0; r <= t.rows(); ++r) w = std::max(w, cellText(t, l, r, c, pct).size());
    widths.push_back(w);
  }
  for (int l = 0; l < t.layers(); ++l) {
    // A layer heading is printed only when a third dimension exists; blocks after the first are
    // preceded by a blank line.
    if (t.dimensions.size() > 2)
      fmt::print("{}{} = {}\n", l > 0 ? "\n" : "", toUtf8(t.dimensions[2].name),
                 categoryText(t.dimensions[2].categories[static_cast<std::size_t>(l)], mode));
    fmt::print("{:<{}}", "", first);
    for (int c = 0; c <= t.columns(); ++c)
      fmt::print("  {:>{}}", c < t.columns() ? categoryText(cols[static_cast<std::size_t>(c)], mode) : "total",
                 widths[static_cast<std::size_t>(c)]);
    fmt::print("\n");
    // Row index rows() is the margin row, labelled total like the margin column.
    for (int r = 0; r <= t.rows(); ++r) {
      fmt::print("{:<{}}", r < t.rows() ? categoryText(rows[static_cast<std::size_t>(r)], mode) : "total", first);
      for (int c = 0; c <= t.columns(); ++c)
        fmt::print("  {:>{}}", cellText(t, l, r, c, pct), widths[static_cast<std::size_t>(c)]);
      fmt::print("\n");
    }
  }
  // The suppression note comes once, after all layers, and only when suppressionNote returns text.
  if (const std::string note = suppressionNote(t); !note.empty()) fmt::print("{}\n", note);
}

// The category of dimension d at position i, or the margin.
const query::Category* categoryAt(const query::Table& t, std::size_t d, int i) {
  // Null both for a dimension the table lacks (the layer of a two-variable table) and for the
  // margin index; the CSV printer turns null into "total" for codes and an empty label.
  if (d >= t.dimensions.size()) return nullptr;
  const auto& cats = t.dimensions[d].categories;
  return i < static_cast<int>(cats.size()) ? &cats[static_cast<std::size_t>(i)] : nullptr;
}

void printCsv(const query::Table& t, Percent pct) {
  const auto quoted = csvQuoted;
  auto codeOf = [&](const query::Category* c) { return c == nullptr ? std::string("total") : toUtf8(c->text); };
  auto labelOf = [&](const query::Category* c) { return c == nullptr ? std::string() : toUtf8(c->label); };
  // One CSV row per cell, margins included. The layer field is empty without a layer dimension,
  // and the same universe text is appended to every row directly after the percent field.
  fmt::print("layer,row,row_label,column,column_label,count,percent,area,where\n");
  const std::string universe = universeCells(t);
  for (int l = 0; l < t.layers(); ++l)
    for (int r = 0; r <= t.rows(); ++r)
      for (int c = 0; c <= t.columns(); ++c) {
        const query::Cell& cell = t.at(l, r, c);
        const double p = percentOf(t, l, r, c, pct);
        const query::Category* layer = categoryAt(t, 2, l);
        // Suppressed counts print as x and absent percents as an empty field; percents carry four
        // decimals here against one in the text output.
        fmt::print("{},{},{},{},{},{},{}{}\n", layer == nullptr ? "" : quoted(toUtf8(layer->text)),
                   quoted(codeOf(categoryAt(t, 0, r))), quoted(labelOf(categoryAt(t, 0, r))),
                   quoted(codeOf(categoryAt(t, 1, c))), quoted(labelOf(categoryAt(t, 1, c))),
                   cell.suppressed ? "x" : countText(cell.sum), p < 0 ? "" : fmt::format("{:.4f}", p), universe);
      }
}

nlohmann::json toJson(const query::Table& t, Percent pct) {
  nlohmann::json j;
  // Dimension 0 becomes rows, 1 columns, and any further one layers.
  for (std::size_t d = 0; d < t.dimensions.size(); ++d) {
    nlohmann::json cats = nlohmann::json::array();
    for (const auto& c : t.dimensions[d].categories)
      cats.push_back({{"code", toUtf8(c.text)}, {"label", toUtf8(c.label)},
                      {"state", c.state == ValueState::Valid ? "valid" : c.state == ValueState::Missing ? "missing" : "notappl"}});
    j[d == 0 ? "rows" : d == 1 ? "columns" : "layers"] = {{"variable", toUtf8(t.dimensions[d].name)}, {"categories", cats}};
  }
  j["counted"] = toUtf8(t.counted->getName());
  // null when the table is unweighted.
  j["weight"] = t.weight.empty() ? nlohmann::json() : nlohmann::json(toUtf8(t.weight));
  addUniverse(t, j);
  j["threshold"] = t.threshold;
  // cells[layer][row][column], the last row and column being the margins.
  nlohmann::json layers = nlohmann::json::array();
  for (int l = 0; l < t.layers(); ++l) {
    nlohmann::json grid = nlohmann::json::array();
    for (int r = 0; r <= t.rows(); ++r) {
      nlohmann::json line = nlohmann::json::array();
      for (int c = 0; c <= t.columns(); ++c) {
        const query::Cell& cell = t.at(l, r, c);
        const double p = percentOf(t, l, r, c, pct);
        // A suppressed cell keeps its place with a null count; the suppressed flag tells it apart
        // from a cell whose percent alone is null.
        line.push_back({{"count", cell.suppressed ? nlohmann::json() : nlohmann::json(cell.sum)},
                        {"percent", p < 0 ? nlohmann::json() : nlohmann::json(p)},
                        {"suppressed", cell.suppressed}});
      }
      grid.push_back(std::move(line));
    }
    layers.push_back(std::move(grid));
  }
  j["cells"] = std::move(layers);
  return j;
}

// Phases run in a fixed order (session, open, request, prepare, run, print), and each timer mark
// closes the phase before it. Exit codes: kExitError when the database does not open, kExitUsage
// for a bad --recode, and queryError's status when prepare or run fails.
int runTable(const TableArgs& a) {
  PhaseTimer timer("table");
  CoreSession session;
  timer.mark("library start");
  query::Database db;
  if (!openDatabase("table", a.q.database, db)) return kExitError;
  timer.mark("open");
  query::TableRequest request = requestFrom(a.q);
  // Row first, then column, then the optional layer: this order fixes dimensions 0, 1 and 2, which
  // every printer reads by index.
  request.variables = {fromUtf8(a.row), fromUtf8(a.column)};
  if (!a.layer.empty()) request.variables.push_back(fromUtf8(a.layer));
  for (const std::string& r : a.recodes)
    if (!splitRecodeOption("table", r, request.recodes.emplace_back())) return kExitUsage;
  query::Tabulator tab(db);
  tab.measureTimes(timer.on());
  query::Table t;
  // Only prepare failures pass the database to queryError; run failures are reported without it.
  if (!tab.prepare(request)) return queryError("table", tab.lastError(), db);
  timer.mark("prepare");
  if (!tab.run(t)) return queryError("table", tab.lastError());
  timer.mark("run");
  timer.add("of which read and decode", tab.times().read);
  timer.add("select and count", tab.times().count);
  const Percent pct = percentMode(a.percent);
  // JSON takes precedence over CSV when both are set, and text is the default.
  if (a.q.json) fmt::print("{}\n", toJson(t, pct).dump(2));
  else if (a.q.csv) printCsv(t, pct);
  else printText(t, labelMode(a.q.labels), pct);
  // Flushed before the output mark, so the output phase includes the writing itself.
  std::fflush(stdout);
  timer.mark("output");
  return kExitOk;
}

}  // namespace

void registerTable(CLI::App& app, int& status) {
  // The shared pointer keeps the parsed values alive until the callback runs; status is captured
  // by reference and must outlive the parsing of app.
  auto args = std::make_shared<TableArgs>();
  CLI::App* cmd = app.add_subcommand("table", "Cross-tabulation of two variables of a built database");
  addQueryOptions(cmd, args->q, true, true);
  cmd->add_option("ROWVAR", args->row, "Row variable")->required();
  cmd->add_option("COLVAR", args->column, "Column variable")->required();
  cmd->add_option("--layer", args->layer, "Layer variable: one table per value");
  cmd->add_option("--recode", args->recodes, kRecodeHelp);
  cmd->add_option("--percent", args->percent, "row, col, total or none (default: total when the setting percentIndicator is on, else none; the setting comes from --settings FILE, ZPDB_SETTINGS or the installed settings.xml: zpdb settings shows which)")
      ->check(CLI::IsMember({"row", "col", "total", "none"}));
  // Any std::exception raised during the run becomes a query-error status instead of leaving the
  // callback.
  cmd->callback([args, &status] {
    try {
      status = runTable(*args);
    } catch (const std::exception& e) {
      status = queryError("table", fromUtf8(e.what()));
    }
  });
}

}  // namespace zpdb::cli
