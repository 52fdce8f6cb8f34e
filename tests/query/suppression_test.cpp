// Confidentiality: suppression and its audit on tables made by hand (checked
// against an exhaustive search of the integer tables the published figures
// allow), the percents a protected table may show, and a sensitive variable
// of the generated census through the tabulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "query/query_support.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/query/suppression.hpp"
#include "zpdb/query/tabulate.hpp"

namespace zpdb::testing {
namespace {

using query::Table;
using Grid = std::vector<std::vector<long long>>;

// A table from the inner cases of its layers, margins added up (one
// dimension when the rows have a single cell, three with several layers).
Table layeredOf(const std::vector<Grid>& layers) {
  Table t;
  t.dimensions.resize(layers.size() > 1 ? 3 : layers[0][0].size() > 1 ? 2 : 1);
  t.dimensions[0].categories.resize(layers[0].size());
  if (t.dimensions.size() > 1) t.dimensions[1].categories.resize(layers[0][0].size());
  if (t.dimensions.size() > 2) t.dimensions[2].categories.resize(layers.size());
  const int rows = t.rows(), cols = t.columns();
  t.withTotals.assign(layers.size() * static_cast<std::size_t>((rows + 1) * (cols + 1)), {});
  for (std::size_t l = 0; l < layers.size(); ++l)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const long long n = layers[l][static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
        for (auto [rr, cc] : {std::pair{r, c}, {r, cols}, {rows, c}, {rows, cols}}) {
          auto& cell = t.withTotals[l * static_cast<std::size_t>((rows + 1) * (cols + 1)) +
                                    static_cast<std::size_t>(rr * (cols + 1) + cc)];
          cell.cases += n;
          cell.sum += static_cast<double>(n);
        }
      }
  query::addLayerTotals(t);
  return t;
}
Table tableOf(const Grid& inner) { return layeredOf({inner}); }

// "x" for suppressed cells, the count otherwise, margins included.
std::vector<std::string> shown(const Table& t, int layer = 0) {
  std::vector<std::string> out;
  for (int r = 0; r <= t.rows(); ++r) {
    std::string line;
    for (int c = 0; c <= t.columns(); ++c) {
      const query::Cell& cell = t.at(layer, r, c);
      line += (c > 0 ? " " : "") + (cell.suppressed ? std::string("x") : std::to_string(cell.cases));
    }
    out.push_back(line);
  }
  return out;
}

// Rows and columns (margins included) holding exactly one suppressed cell.
int linesWithOneSuppressed(const Table& t, int layer = 0) {
  int lines = 0;
  for (int r = 0; r <= t.rows(); ++r) {
    int n = 0;
    for (int c = 0; c <= t.columns(); ++c) n += t.at(layer, r, c).suppressed ? 1 : 0;
    lines += n == 1 ? 1 : 0;
  }
  for (int c = 0; c <= t.columns(); ++c) {
    int n = 0;
    for (int r = 0; r <= t.rows(); ++r) n += t.at(layer, r, c).suppressed ? 1 : 0;
    lines += n == 1 ? 1 : 0;
  }
  return lines;
}

// The least and greatest value of every suppressed figure over all integer
// tables that agree with the figures shown, suppressed inner cells holding at
// least one element (empty cells are always shown) and at most `cap`; found
// by trying them all, independently of the library's linear programs.
// Figures are keyed by layer (layers() for the layers' total), row, column.
struct Extremes {
  std::map<std::array<int, 3>, std::pair<long long, long long>> range;
  bool complete = true;  // false when the search gave up
};

Extremes searchIntegerTables(const Table& t, long long cap, long long budget = 1'000'000) {
  const int rows = t.rows(), cols = t.columns(), layers = t.layers();
  const int slices = layers > 1 ? layers + 1 : 1;
  auto cellAt = [&](int s, int r, int c) -> const query::Cell& {
    return s < layers ? t.at(s, r, c) : t.layerTotals[static_cast<std::size_t>(r * (cols + 1) + c)];
  };
  struct Inner {
    int l, r, c;
    long long value;
    bool unknown;
  };
  std::vector<Inner> inner;
  for (int l = 0; l < layers; ++l)
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) inner.push_back({l, r, c, t.at(l, r, c).cases, t.at(l, r, c).suppressed});
  struct Sum {
    std::array<int, 3> key;
    bool published;
    long long value;
    std::vector<int> cells;  // inner indices
  };
  std::vector<Sum> sums;
  for (int s = 0; s < slices; ++s)
    for (int r = 0; r <= rows; ++r)
      for (int c = 0; c <= cols; ++c) {
        Sum sum{{s, r, c}, !cellAt(s, r, c).suppressed, cellAt(s, r, c).cases, {}};
        for (std::size_t k = 0; k < inner.size(); ++k)
          if ((s == layers || inner[k].l == s) && (r == rows || inner[k].r == r) && (c == cols || inner[k].c == c))
            sum.cells.push_back(static_cast<int>(k));
        sums.push_back(std::move(sum));
      }
  std::vector<int> unknowns;
  for (std::size_t k = 0; k < inner.size(); ++k)
    if (inner[k].unknown) unknowns.push_back(static_cast<int>(k));
  std::vector<long long> value(inner.size());
  for (std::size_t k = 0; k < inner.size(); ++k) value[k] = inner[k].unknown ? 0 : inner[k].value;
  std::vector<int> order(inner.size(), -1);  // inner index -> position among the unknowns
  for (std::size_t n = 0; n < unknowns.size(); ++n) order[static_cast<std::size_t>(unknowns[n])] = static_cast<int>(n);
  std::vector<int> last(sums.size(), -1);  // position of a sum's last unknown
  std::vector<long long> upper(unknowns.size(), cap);
  for (std::size_t n = 0; n < sums.size(); ++n)
    for (int k : sums[n].cells)
      if (const int pos = order[static_cast<std::size_t>(k)]; pos >= 0) {
        last[n] = std::max(last[n], pos);
        if (sums[n].published) upper[static_cast<std::size_t>(pos)] = std::min(upper[static_cast<std::size_t>(pos)], sums[n].value);
      }
  Extremes out;
  long long nodes = 0;
  // Checks every published sum against the unknowns placed so far (the
  // others count at least one each); exact once all of its are placed.
  auto consistent = [&](std::size_t placed) {
    for (const Sum& s : sums) {
      if (!s.published) continue;
      long long total = 0;
      bool open = false;
      for (int k : s.cells) {
        const int pos = order[static_cast<std::size_t>(k)];
        if (pos >= static_cast<int>(placed)) {
          open = true;
          total += 1;
        } else {
          total += value[static_cast<std::size_t>(k)];
        }
      }
      if (open ? total > s.value : total != s.value) return false;
    }
    return true;
  };
  std::function<void(std::size_t)> place = [&](std::size_t n) {
    if (!out.complete || ++nodes > budget) {
      out.complete = false;
      return;
    }
    if (n == unknowns.size()) {
      for (const Sum& s : sums) {
        if (s.published) continue;
        long long total = 0;
        for (int k : s.cells) total += value[static_cast<std::size_t>(k)];
        auto [it, fresh] = out.range.try_emplace(s.key, total, total);
        it->second.first = std::min(it->second.first, total);
        it->second.second = std::max(it->second.second, total);
      }
      return;
    }
    // The last unknown of a published sum is that sum's remainder; any other
    // is at most the least published sum holding it.
    const int k = unknowns[n];
    long long low = 1, high = upper[n];
    for (const Sum& s : sums)
      if (s.published && last[&s - sums.data()] == static_cast<int>(n)) {
        long long rest = s.value;
        for (int j : s.cells)
          if (j != k) rest -= value[static_cast<std::size_t>(j)];
        low = std::max(low, rest);
        high = std::min(high, rest);
      }
    for (long long v = low; v <= high; ++v) {
      value[static_cast<std::size_t>(k)] = v;
      if (consistent(n + 1)) place(n + 1);
    }
  };
  place(0);
  return out;
}

// Every suppressed figure of the table is protected, by the exhaustive
// search: a sensitive one can hold anything from its least possible value
// up to the threshold, any other is not pinned.
// False when the search gave up (too many tables to try).
bool expectProtectedBySearch(const Table& t, int threshold, const std::string& what, long long cap) {
  const Extremes e = searchIntegerTables(t, cap);
  if (!e.complete) return false;
  for (const auto& [key, range] : e.range) {
    const auto [s, r, c] = key;
    const query::Cell& cell = s < t.layers() ? t.at(s, r, c) : t.layerTotals[static_cast<std::size_t>(r * (t.columns() + 1) + c)];
    long long least = 0;  // the cell's known part plus one for each hidden inner cell
    for (int l = 0; l < t.layers(); ++l)
      for (int rr = 0; rr < t.rows(); ++rr)
        for (int cc = 0; cc < t.columns(); ++cc)
          if ((s == t.layers() || l == s) && (r == t.rows() || rr == r) && (c == t.columns() || cc == c))
            least += t.at(l, rr, cc).suppressed ? 1 : t.at(l, rr, cc).cases;
    if (cell.cases > 0 && cell.cases < threshold) {
      EXPECT_EQ(range.first, least) << what << " sensitive figure " << s << "," << r << "," << c;
      EXPECT_GE(range.second, threshold) << what << " sensitive figure " << s << "," << r << "," << c;
    } else {
      EXPECT_LT(range.first, range.second) << what << " figure " << s << "," << r << "," << c << " pinned";
    }
  }
  return true;
}

TEST(Suppression, NoSuppressedCellCanBeDerivedFromWhatIsShown) {
  struct Case {
    const char* name;
    std::vector<std::vector<long long>> inner;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"one small cell gets a partner in its row and column, then a fourth closes the rectangle",
       {{2, 10, 20}, {15, 12, 30}, {40, 50, 60}},
       {"x x 20 32", "x x 30 57", "40 50 60 150", "57 72 110 239"}},
      {"zeros are neither small nor partners; each line takes its smallest partner",
       {{0, 1, 9}, {5, 7, 9}, {8, 8, 8}},
       {"0 x x 10", "x x 9 21", "x 8 x 24", "13 16 26 55"}},
      {"a row whose only other cells are empty hides its margin, and a second margin hides it",
       {{0, 2, 0}, {9, 9, 9}, {9, 9, 9}},
       {"0 x 0 x", "9 x 9 x", "9 9 9 27", "18 20 18 56"}},
      {"nothing under the threshold: nothing hidden", {{3, 4}, {5, 6}}, {"3 4 7", "5 6 11", "8 10 18"}},
  };
  for (const Case& c : cases) {
    Table t = tableOf(c.inner);
    query::suppressCells(t, 3);
    EXPECT_EQ(shown(t), c.expected) << c.name;
    // No row or column, margins included, holds a single suppressed cell.
    for (int r = 0; r <= t.rows(); ++r) {
      int n = 0;
      for (int col = 0; col <= t.columns(); ++col) n += t.at(0, r, col).suppressed ? 1 : 0;
      EXPECT_NE(n, 1) << c.name << " row " << r;
    }
    for (int col = 0; col <= t.columns(); ++col) {
      int n = 0;
      for (int r = 0; r <= t.rows(); ++r) n += t.at(0, r, col).suppressed ? 1 : 0;
      EXPECT_NE(n, 1) << c.name << " column " << col;
    }
  }
}

TEST(Suppression, FrequencyHidesASecondRowOrTheTotal) {
  Table t = tableOf({{1}, {40}, {30}});
  query::suppressCells(t, 3);
  EXPECT_EQ(shown(t), (std::vector<std::string>{"x x", "40 40", "x x", "71 71"}));
  Table alone = tableOf({{2}});
  query::suppressCells(alone, 3);
  EXPECT_EQ(shown(alone), (std::vector<std::string>{"x x", "x x"}));
}

// A 4x4 table whose small cells the line rule alone hides as below: every
// row and column holds none or at least two, yet row 0's total less its
// shown cell gives the sum of its three hidden ones, and columns 0 and 1
// less row 1 give two of them: (0,2) is 3.
TEST(Suppression, LineRuleAloneLeavesACellTheMarginsGive) {
  const Grid inner{{2, 6, 3, 50}, {7, 1, 40, 40}, {40, 40, 8, 1}, {40, 40, 9, 10}};
  Table lineRule = tableOf(inner);
  for (auto [r, c] : {std::pair{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 2}, {3, 3}})
    lineRule.withTotals[static_cast<std::size_t>(r * 5 + c)].suppressed = true;
  ASSERT_EQ(linesWithOneSuppressed(lineRule), 0);
  const auto leaked = query::auditSuppression(lineRule, 5);
  const auto cell02 = std::find_if(leaked.begin(), leaked.end(), [](const auto& x) { return x.row == 0 && x.column == 2; });
  ASSERT_NE(cell02, leaked.end());
  EXPECT_DOUBLE_EQ(cell02->low, 3);
  EXPECT_DOUBLE_EQ(cell02->high, 3);
  EXPECT_FALSE(cell02->protectedEnough);
  const Extremes search = searchIntegerTables(lineRule, 300);
  ASSERT_TRUE(search.complete);
  EXPECT_EQ(search.range.at({0, 0, 2}), (std::pair<long long, long long>{3, 3}));

  Table t = tableOf(inner);
  query::suppressCells(t, 5);
  EXPECT_EQ(linesWithOneSuppressed(t), 0);
  for (const auto& range : query::auditSuppression(t, 5))
    EXPECT_TRUE(range.protectedEnough) << range.row << "," << range.column << " in [" << range.low << ", " << range.high << "]";
  EXPECT_TRUE(expectProtectedBySearch(t, 5, "4x4", 300));
  EXPECT_TRUE(t.at(0, 0, 2).suppressed);
}

// Each layer alone is safe, but the table without the layer variable gives a
// layer's small cell by difference: (0,0) of the total less (0,0) of layer 1.
TEST(Suppression, LayersAreProtectedTogetherWithTheirTotal) {
  Table t = layeredOf({{{2, 9, 20}, {9, 9, 20}, {20, 20, 20}}, {{30, 30, 30}, {30, 30, 30}, {30, 30, 30}}});
  ASSERT_EQ(t.layers(), 2);
  query::suppressCells(t, 5);
  EXPECT_TRUE(t.at(0, 0, 0).suppressed);
  const query::Cell& total00 = t.layerTotals[0];
  EXPECT_EQ(total00.cases, 32);
  EXPECT_TRUE(total00.suppressed || t.at(1, 0, 0).suppressed) << "the layers' total gives (0,0) of layer 0";
  for (const auto& range : query::auditSuppression(t, 5))
    EXPECT_TRUE(range.protectedEnough) << range.layer << "," << range.row << "," << range.column;
  EXPECT_TRUE(expectProtectedBySearch(t, 5, "layers", 400));
}

// Small random tables, one and two layers: whatever the cells, the search over
// every integer table the published figures allow finds each suppressed cell
// protected.
TEST(Suppression, RandomTablesLeaveEverySuppressedCellRoom) {
  std::mt19937 random(20261214);
  auto count = [&] {
    const int kind = static_cast<int>(random() % 10);
    return kind < 3 ? 0LL : kind < 6 ? static_cast<long long>(1 + random() % 3) : static_cast<long long>(4 + random() % 6);
  };
  int searched = 0, tables = 0, suppressedSome = 0;
  for (int n = 0; n < 120; ++n) {
    const int layers = n % 3 == 2 ? 2 : 1;
    const int rows = layers == 2 ? 2 : 2 + n % 2, cols = layers == 2 ? 2 : 2 + (n / 2) % 2;
    std::vector<Grid> grids(static_cast<std::size_t>(layers), Grid(static_cast<std::size_t>(rows), std::vector<long long>(static_cast<std::size_t>(cols))));
    for (Grid& g : grids)
      for (auto& row : g)
        for (long long& x : row) x = count();
    Table t = layeredOf(grids);
    query::suppressCells(t, 4);
    ++tables;
    bool any = false;
    for (const query::Cell& c : t.withTotals) any = any || c.suppressed;
    suppressedSome += any ? 1 : 0;
    searched += expectProtectedBySearch(t, 4, "table " + std::to_string(n), 15) ? 1 : 0;
  }
  EXPECT_GE(searched, tables * 9 / 10);
  EXPECT_GE(suppressedSome, tables / 2);
}

TEST(Suppression, PercentsThatWouldRevealASuppressedCellAreNotGiven) {
  using Of = Table::PercentOf;
  // Row 0's total is suppressed, cell (1,1) too; (0,0) is shown.
  Table t = tableOf(Grid{{10, 30}, {20, 40}});
  t.withTotals[2].suppressed = true;  // (0, total)
  t.withTotals[4].suppressed = true;  // (1, 1)
  struct Case {
    int row, column;
    Of base;
    std::optional<double> expected;
  };
  const std::vector<Case> cases{
      {0, 0, Of::Row, std::nullopt},      // its row's total is hidden
      {0, 0, Of::Column, 100.0 / 3},      // 10 of 30
      {0, 0, Of::Total, 10.0},            // 10 of 100
      {1, 1, Of::Total, std::nullopt},    // the cell itself is hidden
      {1, 0, Of::Row, 100.0 / 3},         // 20 of 60, both shown
      {2, 0, Of::Column, 100.0},          // a margin in its own column
  };
  for (const Case& c : cases) {
    const std::optional<double> got = t.percent(0, c.row, c.column, c.base);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.row << "," << c.column;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << c.row << "," << c.column;
    }
  }
  Table empty = tableOf(Grid{{0, 0}, {0, 0}});
  EXPECT_FALSE(empty.percent(0, 0, 0, Of::Total).has_value());

  // A frequency: the running percent stops at the first suppressed row and is
  // never given for missing values; the protection comes from the library.
  Table freq = tableOf(Grid{{40}, {50}, {2}, {30}, {18}});
  freq.dimensions[0].categories[4].state = ValueState::Missing;
  query::suppressCells(freq, 3);
  ASSERT_EQ(shown(freq), (std::vector<std::string>{"40 40", "50 50", "x x", "30 30", "x x", "140 140"}));
  EXPECT_NEAR(freq.cumulativePercent(0).value_or(-1), 100.0 * 40 / 140, 1e-9);
  EXPECT_NEAR(freq.cumulativePercent(1).value_or(-1), 100.0 * 90 / 140, 1e-9);
  for (int r : {2, 3, 4}) EXPECT_FALSE(freq.cumulativePercent(r).has_value()) << r;
  EXPECT_FALSE(freq.percent(0, 2, 0, Of::Total).has_value());
  EXPECT_NEAR(freq.percent(0, 3, 0, Of::Total).value_or(-1), 100.0 * 30 / 140, 1e-9);
}

class SensitiveCensus : public CensusDatabase {};

TEST_F(SensitiveCensus, SensitiveVariableIsSuppressedOnlyWithSafetyOn) {
  person_->retrieveVariable(u"AGE")->setSensitive(true);
  person_->retrieveVariable(u"AGE")->setSensitiveCases(4);
  query::Database db;
  ASSERT_TRUE(db.open(exportDatabase())) << toUtf8(db.lastError());
  query::TableRequest r;
  r.variables = {u"AGE", u"SEX"};
  for (bool safety : {true, false}) {
    _RcfGlobals.setSafety(safety);
    query::Tabulator tab(db);
    Table t;
    ASSERT_TRUE(tab.prepare(r));
    ASSERT_TRUE(tab.run(t));
    EXPECT_EQ(t.threshold, safety ? 4 : 0);
    int hiddenSmall = 0, shownSmall = 0;
    for (int row = 0; row <= t.rows(); ++row)
      for (int c = 0; c <= t.columns(); ++c) {
        const auto& cell = t.at(0, row, c);
        if (cell.cases > 0 && cell.cases < 4) (cell.suppressed ? hiddenSmall : shownSmall)++;
      }
    EXPECT_EQ(shownSmall, 0 + (safety ? 0 : hiddenSmall + shownSmall));
    EXPECT_EQ(hiddenSmall > 0, safety);
  }
  _RcfGlobals.setSafety(true);
}

TEST_F(SensitiveCensus, SensitiveEntityKeepsItsThresholdInTheDatabase) {
  household_->setSensitive(true);
  household_->setSensitiveCases(5);
  query::Database db;
  ASSERT_TRUE(db.open(exportDatabase())) << toUtf8(db.lastError());
  query::TableRequest r;
  r.variables = {u"URBAN", u"DIST"};
  query::Tabulator tab(db);
  Table t;
  ASSERT_TRUE(tab.prepare(r));
  ASSERT_TRUE(tab.run(t));
  EXPECT_EQ(t.threshold, 5);
  // Persons are not the sensitive entity: their tables are not suppressed.
  r.variables = {u"SEX"};
  query::Tabulator persons(db);
  ASSERT_TRUE(persons.prepare(r));
  ASSERT_TRUE(persons.run(t));
  EXPECT_EQ(t.threshold, 0);
}

}  // namespace
}  // namespace zpdb::testing
