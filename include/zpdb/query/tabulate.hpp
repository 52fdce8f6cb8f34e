#pragma once
// Frequencies and cross-tabulations of a built database.
//
// A request names one to three variables (row, column, layer). The counted
// entity is the one given, else the deepest entity among every variable the
// request names (dimensions, `where` operands, weight); each variable must
// belong to it or to an ancestor. Valid values are categories of their own
// (after an optional recode); missing and not-applicable values form one
// category each, listed after the valid ones.
//
// Weights: the weight variable named in the request, else the counted
// entity's own weight variable when automatic weighting is on; none when the
// request says unweighted. An element whose weight is not valid weighs 0.
//
// Confidentiality: when the safety setting is on (the database's own, where
// its build stored settings: Database::safety) and the counted entity or a
// variable of the request is sensitive, the threshold is the largest of their
// sensitive-case counts, and the table comes out protected
// (suppression.hpp): its suppressed cells, and the percents it may show.
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "zpdb/core/value_label.hpp"
#include "zpdb/query/area.hpp"
#include "zpdb/query/database.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::query {

// A recode "LOW-HIGH=TARGET,VALUE=TARGET,...,*=TARGET" ("LOW TO HIGH" also
// reads; "*" gives the target of values no item holds, which otherwise stay
// as they are). Items are tried in the order written: the first that holds a
// value gives its target (a later "*" adds nothing). Each target's label is
// the text of the items that give it ("*" reads "other").
//
// A recode may also come from one of the variable's value sets ("@NAME" in a
// request): its n entries become the targets 1 to n in their order, each
// labelled with the entry's label (its codes when it has none), and every
// value no entry holds goes to n + 1, labelled "other".
struct Recode {
  struct Item {
    double low = 0, high = 0, target = 0;  // bounds included
  };
  bool parse(const Text& spec, Text& error);
  bool fromValueSet(const TZpValueSet& set, Text& error);
  double apply(double value) const;
  Text labelOf(double target) const;

  std::vector<Item> items;
  bool hasDefault = false;
  double defaultTarget = 0;
  std::vector<std::pair<double, Text>> labels;
};

struct TableRequest {
  std::vector<Text> variables;                  // row, then column, then layer
  // Variable name, recode text: the items, or "@" and the name of one of the
  // variable's value sets.
  std::vector<std::pair<Text, Text>> recodes;
  Text where;
  std::vector<Text> areas;  // ENTITY=CODE each, their union; none for the whole database
  Text weight;       // weight variable name, empty for the default
  bool unweighted = false;
  Text countEntity;  // empty: the deepest entity named
  // Most cells (the categories of the dimensions multiplied): a text or a
  // real by another can multiply past any memory, so a run stops with an
  // error naming the size as soon as the categories met pass this, before
  // counters for them are allocated. A caller may only lower it.
  static constexpr long long kMostCells = 4'000'000;
  long long mostCells = kMostCells;
};

struct Category {
  ValueState state = ValueState::Valid;
  double code = 0;
  Text text;   // text variables: the value; numeric ones: the code as text
  Text label;  // value label, recode label, or the state's name
};

struct Cell {
  double sum = 0;        // weighted count
  long long cases = 0;   // elements
  bool suppressed = false;
};

struct Dimension {
  TZpVariable* variable = nullptr;
  Text name;  // ENTITY.VARIABLE
  bool recoded = false;
  std::vector<Category> categories;
};

struct Table {
  TZpEntity* counted = nullptr;
  std::vector<Dimension> dimensions;  // row, column, layer
  // Cells by layer, row and column with one more row and column for the
  // margins: ((layer * (rows + 1)) + row) * (columns + 1) + column. A margin
  // is suppressed when showing it would reveal a suppressed cell.
  std::vector<Cell> withTotals;
  // With several layers: the table without its layer variable (the sums over
  // the layers), (rows + 1) * (columns + 1) cells laid out like one layer,
  // protected together with the layers; empty with one layer.
  std::vector<Cell> layerTotals;
  Text weight;        // ENTITY.VARIABLE of the weight used, empty when none
  int threshold = 0;  // suppression threshold, 0 when not applied
  std::vector<Area> areas;  // empty for the whole database
  Text where;               // the selection expression as given, empty when none
  int rows() const;
  int columns() const;
  int layers() const;
  // Cell of the table with margins: row == rows() is the total row, column == columns() the total column.
  const Cell& at(int layer, int row, int column) const;

  // Percents that may be published: nothing where the figure would reveal a
  // suppressed cell (the cell or its base is suppressed) or the base is 0.
  enum class PercentOf { Row, Column, Total };
  // The percent of a cell (margins included) in its row, its column or its
  // layer's total.
  std::optional<double> percent(int layer, int row, int column, PercentOf base) const;
  // One-variable tables: the running percent of the total over the valid
  // categories up to `row`; nothing for missing and not-applicable rows and
  // from the first suppressed row on (two running percents would give the
  // suppressed count by difference).
  std::optional<double> cumulativePercent(int row) const;
  // One-variable tables: the percent of the valid values (missing and
  // not-applicable ones left out of the base); nothing for missing and
  // not-applicable rows, for a suppressed cell, and where the base would
  // reveal a suppressed figure (a suppressed missing, not-applicable or total
  // cell) or is 0.
  std::optional<double> validPercent(int row) const;
};

class Tabulator {
 public:
  explicit Tabulator(Database& database);
  ~Tabulator();
  // Resolves names, recodes, weight, area and the where expression; false
  // with lastError() (an unknown variable, a bad area, an expression error).
  bool prepare(const TableRequest& request);
  // The fast path: whole windows through the column readers.
  bool run(Table& out);
  // The reference path: element by element through the pointer files'
  // slot ranges (getStartEndSlot) and single-slot reads.
  bool runBySlots(Table& out);
  const Text& lastError() const { return error_; }
  TZpEntity* counted() const;
  // Processor seconds of the last run: reading and decoding the columns, and
  // selecting and counting the elements; measured only when asked for (a
  // processor clock read per run of elements costs a tenth of a large count).
  struct Times {
    double read = 0;
    double count = 0;
  };
  void measureTimes(bool on) { measure_ = on; }
  const Times& times() const { return times_; }

 private:
  struct State;
  bool fail(const Text& message);
  bool finish(Table& out);
  // The code path of run: false when it does not apply (`used` false) or fails.
  bool countByCodes(const std::vector<SlotRange>& ranges, bool& used);
  // Adds the processor time since `since` to `total` and restarts `since` (when measuring).
  void lap(std::clock_t& since, double& total) const;
  std::unique_ptr<State> s_;
  Database& db_;
  Text error_;
  Times times_;
  bool measure_ = false;
};

}  // namespace zpdb::query
