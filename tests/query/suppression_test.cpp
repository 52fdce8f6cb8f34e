// Confidentiality: primary and complementary suppression on tables made by
// hand, and a sensitive variable of the generated census through the tabulator.
#include <gtest/gtest.h>

#include "query/query_support.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/query/tabulate.hpp"

namespace zpdb::testing {
namespace {

using query::Table;

// A one-layer table from its inner cases, margins added up.
Table tableOf(const std::vector<std::vector<long long>>& inner) {
  Table t;
  t.dimensions.resize(inner[0].size() > 1 ? 2 : 1);
  t.dimensions[0].categories.resize(inner.size());
  if (t.dimensions.size() > 1) t.dimensions[1].categories.resize(inner[0].size());
  const int rows = t.rows(), cols = t.columns();
  t.withTotals.assign(static_cast<std::size_t>((rows + 1) * (cols + 1)), {});
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const long long n = inner[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      for (auto [rr, cc] : {std::pair{r, c}, {r, cols}, {rows, c}, {rows, cols}}) {
        auto& cell = t.withTotals[static_cast<std::size_t>(rr * (cols + 1) + cc)];
        cell.cases += n;
        cell.sum += static_cast<double>(n);
      }
    }
  return t;
}

// "x" for suppressed cells, the count otherwise, margins included.
std::vector<std::string> shown(const Table& t) {
  std::vector<std::string> out;
  for (int r = 0; r <= t.rows(); ++r) {
    std::string line;
    for (int c = 0; c <= t.columns(); ++c)
      line += (c > 0 ? " " : "") + (t.at(0, r, c).suppressed ? std::string("x") : std::to_string(t.at(0, r, c).cases));
    out.push_back(line);
  }
  return out;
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
