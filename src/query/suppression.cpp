// Cell suppression with its audit (a linear program per suppressed figure and
// direction, GLPK's simplex on one problem per audit, each solve starting from
// the last basis), and the percents a protected table may show.
#include "zpdb/query/suppression.hpp"

#include <glpk.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>

namespace zpdb::query {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One published figure: an inner cell, a margin or a cell of the layers'
// total, with the inner cells it adds up.
struct Figure {
  int layer = 0, row = 0, column = 0;  // layer == layers() for the layers' total
  bool inner = false;
  std::vector<int> adds;     // figure ids of the inner cells it adds up
  std::vector<Cell*> cells;  // where the table shows it (a lone row or column is its own margin)
  double value = 0;
  long long cases = 0;
  bool suppressed = false;
  bool passed = false;  // met the audit; suppressing more only widens its range
};

// The figures of a table and the lines they form.
class Figures {
 public:
  Figures(Table& table, int threshold);
  bool sensitive(const Figure& f) const { return f.cases > 0 && f.cases < threshold_; }
  // The lowest value a suppressed inner cell may take by the published rules:
  // empty cells are always shown, so in unweighted tables a hidden one holds
  // at least one element.
  double lowest(const Figure& f) const { return unweighted_ ? std::clamp(f.value, 0.0, 1.0) : std::min(0.0, f.value); }
  void write() const {
    for (const Figure& f : all)
      for (Cell* c : f.cells) c->suppressed = f.suppressed;
  }

  std::vector<Figure> all;
  std::vector<std::vector<int>> lines;    // figure ids; the last one adds up the others
  std::vector<std::vector<int>> linesOf;  // figure id -> lines holding it

 private:
  int threshold_;
  bool unweighted_;
};

Figures::Figures(Table& table, int threshold) : threshold_(threshold), unweighted_(table.weight.empty()) {
  const int rows = table.rows(), cols = table.columns(), layers = table.layers();
  const int slices = layers > 1 ? layers + 1 : layers;
  // A margin over a single row or column is that row or column.
  auto canonical = [&](int s, int r, int c) {
    if (r == rows && rows == 1) r = 0;
    if (c == cols && cols == 1) c = 0;
    return (static_cast<std::size_t>(s) * (rows + 1) + static_cast<std::size_t>(r)) * (cols + 1) + static_cast<std::size_t>(c);
  };
  std::vector<int> idOf(static_cast<std::size_t>(slices) * (rows + 1) * (cols + 1), -1);
  for (int s = 0; s < slices; ++s)
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= cols; ++c) {
        const std::size_t at = (static_cast<std::size_t>(r)) * (cols + 1) + static_cast<std::size_t>(c);
        Cell* cell = s < layers ? &table.withTotals[static_cast<std::size_t>(s) * (rows + 1) * (cols + 1) + at]
                                : &table.layerTotals[at];
        int& id = idOf[canonical(s, r, c)];
        if (id < 0) {
          id = static_cast<int>(all.size());
          Figure f;
          f.layer = s;
          f.row = r == rows && rows == 1 ? 0 : r;
          f.column = c == cols && cols == 1 ? 0 : c;
          f.inner = s < layers && f.row < rows && f.column < cols;
          f.value = cell->sum;
          f.cases = cell->cases;
          all.push_back(std::move(f));
        }
        Figure& f = all[static_cast<std::size_t>(id)];
        f.cells.push_back(cell);
        f.suppressed = f.suppressed || cell->suppressed;
      }
  auto figure = [&](int s, int r, int c) { return idOf[canonical(s, r, c)]; };
  for (Figure& f : all) {
    const bool allLayers = f.layer == layers, allRows = f.row == rows, allCols = f.column == cols;
    for (int l = allLayers ? 0 : f.layer; l < (allLayers ? layers : f.layer + 1); ++l)
      for (int r = allRows ? 0 : f.row; r < (allRows ? rows : f.row + 1); ++r)
        for (int c = allCols ? 0 : f.column; c < (allCols ? cols : f.column + 1); ++c) f.adds.push_back(figure(l, r, c));
  }
  // Rows and columns of each layer and of the layers' total, and the lines across the layers.
  for (int s = 0; s < slices; ++s) {
    if (cols > 1)
      for (int r = 0; r <= (rows == 1 ? 0 : rows); ++r) {
        std::vector<int> line;
        for (int c = 0; c <= cols; ++c) line.push_back(figure(s, r, c));
        lines.push_back(std::move(line));
      }
    if (rows > 1)
      for (int c = 0; c <= (cols == 1 ? 0 : cols); ++c) {
        std::vector<int> line;
        for (int r = 0; r <= rows; ++r) line.push_back(figure(s, r, c));
        lines.push_back(std::move(line));
      }
  }
  if (layers > 1)
    for (int r = 0; r <= (rows == 1 ? 0 : rows); ++r)
      for (int c = 0; c <= (cols == 1 ? 0 : cols); ++c) {
        std::vector<int> line;
        for (int l = 0; l <= layers; ++l) line.push_back(figure(l, r, c));
        lines.push_back(std::move(line));
      }
  linesOf.resize(all.size());
  for (std::size_t n = 0; n < lines.size(); ++n)
    for (int id : lines[n]) linesOf[static_cast<std::size_t>(id)].push_back(static_cast<int>(n));
}

// The cheap first pass: a line with a single suppressed figure gets a second
// one, its smallest non-empty figure shown (the line's total when there is
// none), until no line has a single one.
void applyLineRule(Figures& fs) {
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::vector<int>& line : fs.lines) {
      int hidden = 0;
      for (int id : line) hidden += fs.all[static_cast<std::size_t>(id)].suppressed ? 1 : 0;
      if (hidden != 1) continue;
      Figure* pick = nullptr;
      for (std::size_t n = 0; n + 1 < line.size(); ++n) {
        Figure& f = fs.all[static_cast<std::size_t>(line[n])];
        if (!f.suppressed && f.cases > 0 && (pick == nullptr || f.cases < pick->cases)) pick = &f;
      }
      Figure& total = fs.all[static_cast<std::size_t>(line.back())];
      if (pick == nullptr && !total.suppressed) pick = &total;
      if (pick == nullptr) continue;
      pick->suppressed = true;
      changed = true;
    }
  }
}

struct ProblemDeleter {
  void operator()(glp_prob* p) const { glp_delete_prob(p); }
};

// The values the suppressed figures can take given every figure shown: one
// variable per suppressed inner cell, one equation per figure shown that adds
// up at least one of them.
class Audit {
 public:
  explicit Audit(const Figures& fs);
  // Lowest and highest value of a figure, and the lowest the rules allow
  // (`floor`). A solver failure reads as a pinned value, so it only ever
  // leads to more suppression.
  void range(const Figure& f, double& low, double& high, double& floor);

 private:
  bool solve(int direction, double& value);
  const Figures& fs_;
  std::unique_ptr<glp_prob, ProblemDeleter> lp_;
  std::vector<int> column_;  // figure id -> column of the program, 0 when shown
  std::vector<int> objective_;
  glp_smcp parm_{};
};

Audit::Audit(const Figures& fs) : fs_(fs), lp_(glp_create_prob()), column_(fs.all.size(), 0) {
  glp_init_smcp(&parm_);
  parm_.msg_lev = GLP_MSG_OFF;
  int columns = 0;
  for (std::size_t id = 0; id < fs.all.size(); ++id)
    if (fs.all[id].inner && fs.all[id].suppressed) column_[id] = ++columns;
  if (columns == 0) return;
  glp_add_cols(lp_.get(), columns);
  for (std::size_t id = 0; id < fs.all.size(); ++id)
    if (column_[id] > 0) glp_set_col_bnds(lp_.get(), column_[id], GLP_LO, fs.lowest(fs.all[id]), 0);
  std::vector<int> index{0};  // the solver counts from 1
  std::vector<double> ones{0};
  for (const Figure& f : fs.all) {
    if (f.suppressed) continue;
    index.resize(1);
    double rest = f.value;
    for (int id : f.adds) {
      if (const int c = column_[static_cast<std::size_t>(id)]; c > 0) index.push_back(c);
      else rest -= fs.all[static_cast<std::size_t>(id)].value;
    }
    if (index.size() == 1) continue;
    ones.assign(index.size(), 1.0);
    const int row = glp_add_rows(lp_.get(), 1);
    glp_set_row_bnds(lp_.get(), row, GLP_FX, rest, rest);
    glp_set_mat_row(lp_.get(), row, static_cast<int>(index.size()) - 1, index.data(), ones.data());
  }
  glp_std_basis(lp_.get());
}

bool Audit::solve(int direction, double& value) {
  glp_set_obj_dir(lp_.get(), direction);
  int rc = glp_simplex(lp_.get(), &parm_);
  if (rc == GLP_EBADB || rc == GLP_ESING || rc == GLP_ECOND) {
    glp_std_basis(lp_.get());
    rc = glp_simplex(lp_.get(), &parm_);
  }
  if (rc != 0) return false;
  const int status = glp_get_status(lp_.get());
  if (status == GLP_UNBND) {
    value = direction == GLP_MIN ? -kInfinity : kInfinity;
    return true;
  }
  if (status != GLP_OPT) return false;
  value = glp_get_obj_val(lp_.get());
  return true;
}

void Audit::range(const Figure& f, double& low, double& high, double& floor) {
  double shown = 0, least = 0;
  std::vector<int> mine;
  for (int id : f.adds) {
    const Figure& x = fs_.all[static_cast<std::size_t>(id)];
    if (const int c = column_[static_cast<std::size_t>(id)]; c > 0) {
      mine.push_back(c);
      least += fs_.lowest(x);
    } else {
      shown += x.value;
    }
  }
  floor = shown + least;
  low = high = shown;
  if (mine.empty()) return;
  if (glp_get_num_rows(lp_.get()) == 0) {  // nothing shown ties them
    low = floor;
    high = kInfinity;
    return;
  }
  for (int c : objective_) glp_set_obj_coef(lp_.get(), c, 0);
  for (int c : mine) glp_set_obj_coef(lp_.get(), c, 1);
  objective_ = mine;
  double lo = 0, hi = 0;
  if (!solve(GLP_MIN, lo) || !solve(GLP_MAX, hi)) {
    low = high = f.value;
    return;
  }
  low = shown + lo;
  high = shown + hi;
}

// Whether what is shown leaves a suppressed figure enough room.
bool enough(const Figures& fs, const Figure& f, double low, double high, double floor, int threshold) {
  const double unit = f.cases > 0 && f.value > 0 ? f.value / static_cast<double>(f.cases) : 1.0;
  const double eps = 1e-6 * std::max(1.0, std::fabs(f.value));
  if (fs.sensitive(f)) return low <= floor + eps && high >= threshold * unit - eps;
  return high - low >= unit - eps;
}

// The figure whose suppression costs least among those that may widen the
// range of `id`: the smallest non-empty one shown in its lines, lines'
// totals last; any non-empty figure shown when its lines have none.
int candidate(const Figures& fs, int id) {
  int best = -1;
  std::pair<bool, long long> bestKey{true, 0};
  auto consider = [&](int other, bool total) {
    const Figure& f = fs.all[static_cast<std::size_t>(other)];
    if (other == id || f.suppressed || f.cases <= 0) return;
    const std::pair<bool, long long> key{total, f.cases};
    if (best < 0 || key < bestKey) {
      best = other;
      bestKey = key;
    }
  };
  for (int n : fs.linesOf[static_cast<std::size_t>(id)]) {
    const std::vector<int>& line = fs.lines[static_cast<std::size_t>(n)];
    for (std::size_t k = 0; k < line.size(); ++k) consider(line[k], k + 1 == line.size());
  }
  if (best < 0)
    for (std::size_t other = 0; other < fs.all.size(); ++other) consider(static_cast<int>(other), !fs.all[other].inner);
  return best;
}

std::size_t layerTotalCells(const Table& t) {
  return t.layers() > 1 ? static_cast<std::size_t>(t.rows() + 1) * static_cast<std::size_t>(t.columns() + 1) : 0;
}

}  // namespace

void addLayerTotals(Table& table) {
  const std::size_t n = layerTotalCells(table);
  table.layerTotals.assign(n, Cell{});
  for (int l = 0; n > 0 && l < table.layers(); ++l)
    for (std::size_t k = 0; k < n; ++k) {
      const Cell& x = table.withTotals[static_cast<std::size_t>(l) * n + k];
      table.layerTotals[k].sum += x.sum;
      table.layerTotals[k].cases += x.cases;
    }
}

void suppressCells(Table& table, int threshold) {
  if (table.layerTotals.size() != layerTotalCells(table)) addLayerTotals(table);
  Figures fs(table, threshold);
  for (Figure& f : fs.all) f.suppressed = f.suppressed || fs.sensitive(f);
  applyLineRule(fs);
  // Suppressing more only widens every range, so a figure that passed once
  // is not audited again.
  for (;;) {
    Audit audit(fs);
    std::vector<int> failing;
    for (std::size_t id = 0; id < fs.all.size(); ++id) {
      Figure& f = fs.all[id];
      if (!f.suppressed || f.passed) continue;
      double low = 0, high = 0, floor = 0;
      audit.range(f, low, high, floor);
      f.passed = enough(fs, f, low, high, floor, threshold);
      if (!f.passed) failing.push_back(static_cast<int>(id));
    }
    if (failing.empty()) break;
    // One more figure per failing one, but one per line a round: a single
    // figure often widens several ranges of its line.
    std::set<int> linesTouched;
    bool added = false;
    for (int id : failing) {
      const std::vector<int>& mine = fs.linesOf[static_cast<std::size_t>(id)];
      if (std::any_of(mine.begin(), mine.end(), [&](int n) { return linesTouched.count(n) > 0; })) continue;
      const int pick = candidate(fs, id);
      if (pick < 0) continue;
      fs.all[static_cast<std::size_t>(pick)].suppressed = true;
      linesTouched.insert(mine.begin(), mine.end());
      for (int n : fs.linesOf[static_cast<std::size_t>(pick)]) linesTouched.insert(n);
      added = true;
    }
    if (!added) break;
    applyLineRule(fs);
  }
  fs.write();
}

std::vector<SuppressedRange> auditSuppression(const Table& table, int threshold) {
  Table copy = table;
  if (copy.layerTotals.size() != layerTotalCells(copy)) addLayerTotals(copy);
  Figures fs(copy, threshold);
  Audit audit(fs);
  std::vector<SuppressedRange> out;
  for (const Figure& f : fs.all) {
    if (!f.suppressed) continue;
    SuppressedRange r;
    r.layer = f.layer;
    r.row = f.row;
    r.column = f.column;
    double floor = 0;
    audit.range(f, r.low, r.high, floor);
    r.sensitive = fs.sensitive(f);
    r.protectedEnough = enough(fs, f, r.low, r.high, floor, threshold);
    out.push_back(r);
  }
  return out;
}

// ---- percents ----

std::optional<double> Table::percent(int layer, int row, int column, PercentOf base) const {
  const Cell& cell = at(layer, row, column);
  const Cell& of = base == PercentOf::Row      ? at(layer, row, columns())
                   : base == PercentOf::Column ? at(layer, rows(), column)
                                               : at(layer, rows(), columns());
  if (cell.suppressed || of.suppressed || of.sum == 0) return std::nullopt;
  return 100.0 * cell.sum / of.sum;
}

std::optional<double> Table::cumulativePercent(int row) const {
  if (dimensions.size() != 1 || row < 0 || row >= rows()) return std::nullopt;
  const auto& categories = dimensions[0].categories;
  const Cell& total = at(0, rows(), 0);
  if (total.suppressed || total.sum == 0 || categories[static_cast<std::size_t>(row)].state != ValueState::Valid)
    return std::nullopt;
  double sum = 0;
  for (int r = 0; r <= row; ++r) {
    const Cell& cell = at(0, r, 0);
    if (cell.suppressed) return std::nullopt;
    if (categories[static_cast<std::size_t>(r)].state == ValueState::Valid) sum += cell.sum;
  }
  return 100.0 * sum / total.sum;
}

std::optional<double> Table::validPercent(int row) const {
  if (dimensions.size() != 1 || row < 0 || row >= rows()) return std::nullopt;
  const auto& categories = dimensions[0].categories;
  const Cell& cell = at(0, row, 0);
  if (cell.suppressed || categories[static_cast<std::size_t>(row)].state != ValueState::Valid) return std::nullopt;
  // The base is the total less the missing and not-applicable rows: published
  // only when each of those figures is shown.
  const Cell& total = at(0, rows(), 0);
  if (total.suppressed) return std::nullopt;
  double base = 0;
  for (int r = 0; r < rows(); ++r) {
    const Cell& other = at(0, r, 0);
    if (categories[static_cast<std::size_t>(r)].state == ValueState::Valid) base += other.sum;
    else if (other.suppressed) return std::nullopt;
  }
  if (!(base > 0)) return std::nullopt;
  return 100.0 * cell.sum / base;
}

}  // namespace zpdb::query
