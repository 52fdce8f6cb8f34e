// Tables of a generated census: the window path against the generator's own
// counts and against the slot-by-slot reference path; areas, weights, recodes.
#include <gtest/gtest.h>

#include "query/query_support.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/query/tabulate.hpp"

namespace zpdb::testing {
namespace {

using query::Database;
using query::Table;
using query::TableRequest;
using query::Tabulator;

// A request: variables, recodes, where, areas (joined by ';'), weight, counted entity.
TableRequest req(std::vector<Text> variables, std::vector<std::pair<Text, Text>> recodes = {}, Text where = {},
                 Text area = {}, Text weight = {}, Text count = {}) {
  TableRequest r;
  r.variables = std::move(variables);
  r.recodes = std::move(recodes);
  r.where = std::move(where);
  // The areas argument is split on ';' and empty pieces are dropped, so an empty string adds no
  // area and a stray or trailing ';' adds nothing either.
  for (const Text& a : SplitText(area, u';'))
    if (!a.empty()) r.areas.push_back(a);
  r.weight = std::move(weight);
  r.countEntity = std::move(count);
  return r;
}

// Each test gets a database opened over the exported census, and every run() builds a fresh
// Tabulator, so nothing prepared for one request carries over to the next.
class Tables : public CensusDatabase {
 protected:
  // The base SetUp has to run first because exportDatabase() writes what it built; an ASSERT
  // failing here stops the test before any table is run.
  void SetUp() override {
    CensusDatabase::SetUp();
    ASSERT_TRUE(db_.open(exportDatabase())) << toUtf8(db_.lastError());
  }
  // Failures in prepare or run are EXPECTs rather than ASSERTs, so a bad request still returns a
  // Table (maybe empty) and the caller's checks report against it; bySlots switches to the
  // slot-by-slot path.
  Table run(const TableRequest& request, bool bySlots = false) {
    Tabulator t(db_);
    Table out;
    EXPECT_TRUE(t.prepare(request)) << toUtf8(t.lastError());
    EXPECT_TRUE(bySlots ? t.runBySlots(out) : t.run(out)) << toUtf8(t.lastError());
    return out;
  }
  // Counts of a one-variable table by category text ("missing", "notappl" for the states).
  static std::map<Text, long long> counts(const Table& t) {
    std::map<Text, long long> out;
    // Only the inner rows are read (r < rows()), so the total row is left out; rows with the same
    // category text would share one key and the later row would replace the earlier.
    for (int r = 0; r < t.rows(); ++r) out[t.dimensions[0].categories[static_cast<std::size_t>(r)].text] = t.at(0, r, 0).cases;
    return out;
  }
  Database db_;
};

TEST_F(Tables, FrequencyMatchesTheGeneratorWithStatesApart) {
  const Table t = run(req({u"AGE"}));
  std::map<Text, long long> expected;
  // The generator's ages 98 and 99 are filed under the texts that counts() reports for the
  // not-applicable and missing categories; every other age is keyed by its number as text.
  for (const auto& [age, n] : ageCounts())
    expected[age == 98 ? Text(u"notappl") : age == 99 ? Text(u"missing") : ToString(age)] += n;
  EXPECT_EQ(counts(t), expected);
  EXPECT_EQ(t.counted->getName(), u"PERSON");
  // The total row equals the number of generated persons, so the state categories drop no one.
  EXPECT_EQ(t.at(0, t.rows(), 0).cases, static_cast<long long>(persons_.size()));
  // Valid codes first, then missing, then not applicable.
  EXPECT_EQ(t.dimensions[0].categories.back().state, ValueState::NotApplicable);
  // Not applicable is the last row, so missing must be the one just before it, rows() - 2.
  EXPECT_EQ(t.dimensions[0].categories[static_cast<std::size_t>(t.rows() - 2)].state, ValueState::Missing);
}

// The requests cover a recode, a where clause, a union of areas, a weight, an explicit counted
// entity and one variable used twice; the two paths must match on each.
TEST_F(Tables, WindowPathAndSlotPathAgree) {
  const std::vector<TableRequest> requests{
      req({u"AGE"}),
      req({u"PERSON.SEX", u"URBAN"}),
      req({u"SEX", u"AGE", u"PROV"}, {{u"AGE", u"0-14=1,15-64=2,65-97=3"}}),
      req({u"URBAN"}, {}, u"AGE >= 15 and SEX <> 2", u"DISTRICT=07.002"),
      req({u"SEX"}, {}, u"", u"DISTRICT=07.002;PROVINCE=01;DISTRICT=01.002;DISTRICT=07.001"),
      req({u"DIST", u"URBAN"}, {}, u"", u"PROVINCE=03", u"WT"),
      req({u"URBAN"}, {}, u"", u"", u"", u"HOUSEHOLD"),
      req({u"SEX", u"SEX"}, {{u"SEX", u"1=5"}}, u"", u"PROVINCE=03;DISTRICT=01.002"),
  };
  // Cells are compared across the whole withTotals vector, margins included, and the sizes are
  // asserted first so the index loop stays in range.
  for (const TableRequest& r : requests) {
    const Table fast = run(r), slow = run(r, true);
    ASSERT_EQ(fast.withTotals.size(), slow.withTotals.size()) << toUtf8(r.variables[0]);
    for (std::size_t i = 0; i < fast.withTotals.size(); ++i) {
      EXPECT_EQ(fast.withTotals[i].cases, slow.withTotals[i].cases) << toUtf8(r.variables[0]) << " cell " << i;
      // Weighted sums are compared with exact equality, so both paths must produce the very same
      // double for each cell.
      EXPECT_EQ(fast.withTotals[i].sum, slow.withTotals[i].sum);
    }
    // Category texts are compared position by position, so both paths must also put the categories
    // in the same order.
    for (std::size_t d = 0; d < fast.dimensions.size(); ++d)
      for (std::size_t c = 0; c < fast.dimensions[d].categories.size(); ++c)
        EXPECT_EQ(fast.dimensions[d].categories[c].text, slow.dimensions[d].categories[c].text);
  }
}

TEST_F(Tables, AncestorValuesWeightsAndAreas) {
  // Persons by URBAN of their household, weighted by the household weight.
  std::map<int, double> weighted;
  std::map<int, long long> cases;
  for (const auto& p : persons_) {
    const auto& h = households_[static_cast<std::size_t>(p.household)];
    if (h.district != 3 && h.district != 4) continue;
    if (provinceCodes_[static_cast<std::size_t>(h.province)] != u"03" &&
        provinceCodes_[static_cast<std::size_t>(h.province)] != u"07")
      continue;
    ++cases[h.urban];
    weighted[h.urban] += h.weight;
  }
  (void)cases;
  // Whole database, weighted.
  std::map<int, double> all;
  // Each person adds their household's weight, so a household counts once per member; this is what
  // a person-counted table weighted by an ancestor's weight should add up to.
  for (const auto& p : persons_) {
    const auto& h = households_[static_cast<std::size_t>(p.household)];
    all[h.urban] += h.weight;
  }
  // The weight is given as just WT, and t.weight shows it resolved to the household's variable.
  const Table t = run(req({u"URBAN"}, {}, u"", u"", u"WT", u"PERSON"));
  EXPECT_EQ(t.weight, u"HOUSEHOLD.WT");
  // URBAN yields exactly two rows here; neither a missing nor a not-applicable category appears.
  ASSERT_EQ(t.rows(), 2);
  EXPECT_EQ(t.at(0, 0, 0).sum, all[1]);
  EXPECT_EQ(t.at(0, 1, 0).sum, all[2]);

  // Automatic weighting takes the counted entity's weight; --unweighted overrides.
  _RcfGlobals.setAutoWeight(true);
  // The setting is global, so it is switched off again straight after the two runs; run() only
  // EXPECTs, which means the reset is reached even when a run fails.
  const Table autoWeighted = run(req({u"URBAN"}));
  TableRequest unweighted = req({u"URBAN"});
  unweighted.unweighted = true;
  const Table plain = run(unweighted);
  _RcfGlobals.setAutoWeight(false);
  EXPECT_EQ(autoWeighted.weight, u"HOUSEHOLD.WT");
  EXPECT_EQ(plain.weight, u"");
  // Row 2 is the total. Unweighted, its sum is a plain count, and here it matches the number of
  // households, the entity counted when URBAN is tabulated alone.
  EXPECT_EQ(plain.at(0, 2, 0).sum, static_cast<double>(households_.size()));

  // A district's persons: dotted and compound codes select the same element.
  for (const char16_t* area : {u"DISTRICT=07.002", u"DISTRICT=07002"}) {
    const Table d = run(req({u"AGE"}, {}, u"", area));
    long long expected = 0;
    for (const auto& p : persons_) {
      const auto& h = households_[static_cast<std::size_t>(p.household)];
      // Districts are listed in province order. The first district of the province at index 2 sits
      // at firstOf07, so the area's district 002 is index firstOf07 + 1.
      const int firstOf07 = static_cast<int>(std::find(districtProvince_.begin(), districtProvince_.end(), 2) -
                                             districtProvince_.begin());
      expected += h.district == firstOf07 + 1 ? 1 : 0;
    }
    EXPECT_EQ(d.at(0, d.rows(), 0).cases, expected) << toUtf8(area);
    // Both spellings reduce to one area, and its code is always given back in dotted form.
    ASSERT_EQ(d.areas.size(), 1u);
    EXPECT_EQ(d.areas[0].dottedCode(), u"07.002");
  }

  // Several areas are a union: a district inside a province given too is counted once.
  const int firstOf07 = static_cast<int>(std::find(districtProvince_.begin(), districtProvince_.end(), 2) -
                                         districtProvince_.begin());
  long long inUnion = 0;
  for (const auto& p : persons_) {
    const auto& h = households_[static_cast<std::size_t>(p.household)];
    // Province 01 is index 0 and 07.001 is index firstOf07. District 01.002 lies inside province
    // 01, so checking it separately would count its persons twice.
    inUnion += h.province == 0 || h.district == firstOf07 ? 1 : 0;
  }
  const Table u = run(req({u"AGE"}, {}, u"", u"DISTRICT=07.001;PROVINCE=01;DISTRICT=01.002"));
  EXPECT_EQ(u.at(0, u.rows(), 0).cases, inUnion);
  // All three areas given are kept on the table, even though the overlap is counted once.
  EXPECT_EQ(u.areas.size(), 3u);
}

TEST_F(Tables, RecodeGroupsAgesAndLabelsTheGroups) {
  // "15 TO 64" is written differently from "0-14", but both forms must parse to inclusive ranges.
  const Table t = run(req({u"AGE"}, {{u"AGE", u"0-14=1, 15 TO 64=2, 65-97=3"}}));
  long long young = 0;
  for (const auto& p : persons_) young += p.age <= 14 ? 1 : 0;
  ASSERT_GE(t.rows(), 3);
  EXPECT_EQ(t.dimensions[0].categories[0].text, u"1");
  // A group's label is its range text exactly as written in the spec, "TO" included.
  EXPECT_EQ(t.dimensions[0].categories[0].label, u"0-14");
  EXPECT_EQ(t.dimensions[0].categories[1].label, u"15 TO 64");
  EXPECT_EQ(t.at(0, 0, 0).cases, young);
}

// Items are tried in the order written; the first "*" takes the rest.
TEST(Recodes, FirstItemThatHoldsAValueGivesItsTarget) {
  struct Case {
    const char16_t* spec;
    double value, target;
  };
  // 41 takes its first matching item (1), 42 falls to the range (2), and with the order reversed
  // 41 gets 2. The first "*" wins over a later one but not over an earlier item. Ranges include
  // both ends (64 -> 2). A value no item covers keeps its own value (65), and "-5--1" parses as a
  // range of negatives.
  const Case cases[] = {
      {u"41=1,30-50=2", 41, 1},  {u"41=1,30-50=2", 42, 2}, {u"30-50=2,41=1", 41, 2},
      {u"*=7,*=8", 5, 7},        {u"1=2,*=7,*=8", 1, 2},   {u"0-14=1,15 TO 64=2", 64, 2},
      {u"0-14=1,15 TO 64=2", 65, 65},  {u"-5--1=1", -3, 1},
  };
  for (const Case& c : cases) {
    query::Recode r;
    Text error;
    ASSERT_TRUE(r.parse(c.spec, error)) << toUtf8(c.spec) << ": " << toUtf8(error);
    EXPECT_EQ(r.apply(c.value), c.target) << toUtf8(c.spec) << " " << c.value;
  }
}

TEST_F(Tables, RecodeTargetOfTwoRangesIsLabelledWithBoth) {
  // Ranges 0-14 and 65-97 both map to 1, so category 1 holds both age groups.
  const Table t = run(req({u"AGE"}, {{u"AGE", u"0-14=1,65-97=1,15-64=2"}}));
  long long outside = 0;
  for (const auto& p : persons_) outside += p.age <= 14 || (p.age >= 65 && p.age <= 97) ? 1 : 0;
  ASSERT_GE(t.rows(), 2);
  EXPECT_EQ(t.dimensions[0].categories[0].text, u"1");
  // The ranges that share a target are joined with commas, in the order they are written.
  EXPECT_EQ(t.dimensions[0].categories[0].label, u"0-14,65-97");
  EXPECT_EQ(t.at(0, 0, 0).cases, outside);
}

// A weight that is missing or not applicable weighs 0; the variable and the
// weight are both packed on the counted entity.
TEST_F(CensusDatabase, WeightsNotValidWeighNothing) {
  std::vector<double> weights;
  std::map<int, double> expected;  // by SEX
  for (std::size_t i = 0; i < persons_.size(); ++i) {
    // i % 7 is checked first, so i = 0 or 77 gets 101 and i = 22 gets 102; any other i gets i % 5
    // + 1, so i = 3 weighs 4.
    const double w = i % 7 == 0 ? 101 : i % 11 == 0 ? 102 : static_cast<double>(i % 5 + 1);  // 101 n/a, 102 missing
    weights.push_back(w);
    // Only weights in the declared valid range 0 TO 100 count; 101 and 102 add nothing.
    expected[persons_[i].sex] += w <= 100 ? w : 0;
  }
  numbers(person_, u"PW", u"PCK", 7, "pw.rbf", weights, u"0 TO 100", 101)->setReferred(true);
  Database db;
  ASSERT_TRUE(db.open(exportDatabase())) << toUtf8(db.lastError());
  // Invalid weights must weigh nothing on both paths.
  for (const bool bySlots : {false, true}) {
    Tabulator t(db);
    ASSERT_TRUE(t.prepare(req({u"SEX"}, {}, u"", u"", u"PW")));
    Table out;
    ASSERT_TRUE(bySlots ? t.runBySlots(out) : t.run(out)) << toUtf8(t.lastError());
    EXPECT_EQ(out.weight, u"PERSON.PW");
    std::map<int, double> got;
    for (int r = 0; r < out.rows(); ++r) {
      const query::Category& c = out.dimensions[0].categories[static_cast<std::size_t>(r)];
      got[c.state == ValueState::Valid ? static_cast<int>(c.code) : 9] = out.at(0, r, 0).sum;
    }
    EXPECT_EQ(got, expected) << (bySlots ? "slots" : "windows");
  }
}

// The last element of an entity without a code variable, by slot number.
TEST_F(Tables, AreaBySlotNumberReachesTheLastElement) {
  const int last = static_cast<int>(households_.size());
  const GenHousehold& h = households_.back();
  // firstOfProvince is the index of that province's first district, so h.district -
  // firstOfProvince + 1 is the district's 1-based number within its province.
  const int firstOfProvince = static_cast<int>(
      std::find(districtProvince_.begin(), districtProvince_.end(), h.province) - districtProvince_.begin());
  // The {:03} format pads the number to three digits (district 2 -> "002"), and a trailing dot
  // comes before the slot number.
  const Text path = provinceCodes_[static_cast<std::size_t>(h.province)] + u"." +
                    fromUtf8(fmt::format("{:03}", h.district - firstOfProvince + 1)) + u".";
  long long persons = 0;
  // The household slot number is 1-based and the index is 0-based, so slot `last` is index last -
  // 1.
  for (const auto& p : persons_) persons += p.household == last - 1 ? 1 : 0;
  for (const bool bySlots : {false, true}) {
    const Table t = run(req({u"SEX"}, {}, u"", u"HOUSEHOLD=" + path + ToString(last)), bySlots);
    EXPECT_EQ(t.at(0, t.rows(), 0).cases, persons);
  }
  Tabulator past(db_);
  // One slot past the last household does not exist, so prepare refuses it.
  EXPECT_FALSE(past.prepare(req({u"SEX"}, {}, u"", u"HOUSEHOLD=" + path + ToString(last + 1))));
}

// Categories that multiply past the bound stop the run with the size, on
// every path: windows, slots, and stored codes (SEX alone is packed).
TEST_F(Tables, TablesPastTheCellBoundAreRefused) {
  struct Case {
    TableRequest request;
    bool bySlots;
    const char16_t* names;
  };
  std::vector<Case> cases{{req({u"AGE", u"SEX"}), false, u"PERSON.AGE by PERSON.SEX"},
                          {req({u"AGE", u"SEX"}), true, u"PERSON.AGE by PERSON.SEX"},
                          {req({u"SEX"}), false, u"PERSON.SEX"}};
  for (Case& c : cases) {
    // Two cells are too few for AGE by SEX, and for SEX alone as well, since SEX has three
    // categories.
    c.request.mostCells = 2;
    Tabulator t(db_);
    ASSERT_TRUE(t.prepare(c.request));
    Table out;
    EXPECT_FALSE(c.bySlots ? t.runBySlots(out) : t.run(out));
    // rfind(prefix, 0) == 0 checks only that the message begins with the prefix; the size reached
    // that follows is not checked.
    EXPECT_EQ(t.lastError().rfind(u"table too large: " + Text(c.names) + u" reach ", 0), 0u) << toUtf8(t.lastError());
    EXPECT_NE(t.lastError().find(u"more than the 2 cells a table may have"), Text::npos) << toUtf8(t.lastError());
  }
  TableRequest fits = req({u"SEX"});
  // Exactly as many cells as categories fits, so the bound is not a strict one.
  fits.mostCells = 3;  // 1, 2 and missing
  EXPECT_EQ(run(fits).rows(), 3);
}

TEST_F(Tables, TableKeepsItsSelection) {
  // The table keeps the where clause with its surrounding spaces trimmed; with no clause it is
  // empty.
  EXPECT_EQ(run(req({u"SEX"}, {}, u"  AGE >= 15 ")).where, u"AGE >= 15");
  EXPECT_EQ(run(req({u"SEX"})).where, u"");
}

// A level code kept as the text "03": 3, 03 and its label name one element,
// in areas and selections, and its category keeps the label.
TEST_F(Tables, CodesOfDigitsMatchAsNumbersAndByLabel) {
  long long coast = 0;
  for (const auto& p : persons_) coast += households_[static_cast<std::size_t>(p.household)].province == 1 ? 1 : 0;
  // The number 3, the text 03 and the label in a different case all select the same province,
  // which is index 1.
  for (const char16_t* area : {u"PROVINCE=03", u"PROVINCE=3", u"PROVINCE=coast"}) {
    const Table t = run(req({u"SEX"}, {}, u"", area));
    EXPECT_EQ(t.at(0, t.rows(), 0).cases, coast) << toUtf8(area);
    ASSERT_EQ(t.areas.size(), 1u);
    EXPECT_EQ(t.areas[0].dottedCode(), u"03");
  }
  // A number, a quoted text, an in-list and a range all compare the stored "03" as the number 3.
  for (const char16_t* where : {u"PROV = 3", u"PROV = '03'", u"PROV in (2, 3)", u"PROV > 1 and PROV < 7"}) {
    const Table t = run(req({u"SEX"}, {}, where));
    EXPECT_EQ(t.at(0, t.rows(), 0).cases, coast) << toUtf8(where);
  }
  const Table t = run(req({u"PROV"}));
  // The category's text stays "03" with its zero, and its label is "Coast", the label the
  // lowercase area above matched.
  ASSERT_EQ(t.rows(), 3);
  EXPECT_EQ(t.dimensions[0].categories[1].text, u"03");
  EXPECT_EQ(t.dimensions[0].categories[1].label, u"Coast");
}

TEST_F(Tables, RequestErrorsNameWhatIsWrong) {
  struct Case {
    TableRequest request;
    const char16_t* message;
  };
  const std::vector<Case> cases{
      {req({u"NOSUCH"}), u"unknown variable NOSUCH"},
      {req({u"PERSON.NOSUCH"}), u"unknown variable PERSON.NOSUCH"},
      {req({u"AGE"}, {}, u"AGE > 'x'"), u"--where: column 7: a number compared with a text"},
      {req({u"AGE"}, {}, u"", u"DISTRICT=07.009"), u"area DISTRICT=07.009: no DISTRICT with code 009 in PROVINCE 07"},
      {req({u"AGE"}, {}, u"", u"DISTRICT=07"), u"area DISTRICT=07: code 07 has 2 characters; DISTRICT codes have 5"},
      {req({u"AGE"}, {{u"AGE", u"5-1=2"}}), u"--recode AGE: recode item '5-1=2': the range goes down"},
      {req({u"URBAN"}, {}, u"", u"", u"", u"DISTRICT"),
       u"HOUSEHOLD.URBAN is not a variable of DISTRICT or of an entity above it"},
  };
  for (const Case& c : cases) {
    Tabulator t(db_);
    EXPECT_FALSE(t.prepare(c.request));
    // The whole message is compared, not just a part of it.
    EXPECT_EQ(t.lastError(), c.message);
  }

  // Formats without a value per element are refused by name, not misread.
  for (const char16_t* format : {u"LOOKUP", u"DBASE"}) {
    // The type is changed on this test's open database only; the second format overwrites the
    // first, and each Tabulator is built after the change.
    db_.findVariable(u"URBAN")->setDataSetType(format);
    Tabulator t(db_);
    EXPECT_FALSE(t.prepare(req({u"SEX", u"URBAN"})));
    EXPECT_EQ(t.lastError(), u"HOUSEHOLD.URBAN is stored as " + Text(format) + u", which the query commands do not read");
  }
}

// The catch-all of a recode is labelled in words, alone or with the items
// that share its target.
TEST(Recodes, CatchAllIsLabelledOther) {
  query::Recode r;
  Text error;
  ASSERT_TRUE(r.parse(u"0-14=1,*=2", error)) << toUtf8(error);
  EXPECT_EQ(r.labelOf(2), u"other");
  // The same Recode is parsed again, and labelOf(1) must come from the second spec alone; with the
  // catch-all sharing the target, "other" follows the range.
  ASSERT_TRUE(r.parse(u"0-14=1,*=1", error)) << toUtf8(error);
  EXPECT_EQ(r.labelOf(1), u"0-14,other");
}

// Value sets of AGE, kept in the export dictionary the database is read from.
class ValueSetTables : public Tables {
 protected:
  // Calls CensusDatabase::SetUp directly, bypassing Tables::SetUp, so the value sets are on AGE
  // before the export, and the database is opened once, after them.
  void SetUp() override {
    CensusDatabase::SetUp();
    // AGE_BROAD has an entry with an empty label, AGE_SOME puts two ranges in one entry, and
    // AGE_ALPHA has a code that is not a number, used to check for the error.
    ageVar_->setValueSets({{u"AGE_BROAD", u"Broad ages", {{u"0:14", u"Children"}, {u"15:64", u"Working age"}, {u"65:97", u""}}},
                           {u"AGE_SOME", u"", {{u"10:19 30:39", u"Teens and thirties"}}},
                           {u"AGE_ALPHA", u"", {{u"'A'", u"Letter"}}}});
    ASSERT_TRUE(db_.open(exportDatabase())) << toUtf8(db_.lastError());
  }
  // Label and count of each valid category.
  static std::vector<std::pair<Text, long long>> valid(const Table& t) {
    // Only valid categories are listed, each as text, a space and label; missing and not
    // applicable are left out.
    std::vector<std::pair<Text, long long>> out;
    for (int r = 0; r < t.rows(); ++r) {
      const query::Category& c = t.dimensions[0].categories[static_cast<std::size_t>(r)];
      if (c.state == ValueState::Valid) out.emplace_back(c.text + u" " + c.label, t.at(0, r, 0).cases);
    }
    return out;
  }
};

TEST_F(ValueSetTables, ValueSetGroupsValuesWithItsLabels) {
  long long children = 0, working = 0, old = 0, some = 0, other = 0;
  for (const auto& p : persons_) {
    // Ages above 97 are the generator's state codes and belong to no valid category.
    if (p.age > 97) continue;
    (p.age <= 14 ? children : p.age <= 64 ? working : old) += 1;
    ((p.age >= 10 && p.age <= 19) || (p.age >= 30 && p.age <= 39) ? some : other) += 1;
  }
  // "@age_broad" in lowercase still finds AGE_BROAD. The empty label of its third entry falls back
  // to the range text, "65:97".
  const Table broad = run(req({u"AGE"}, {{u"AGE", u"@age_broad"}}));
  EXPECT_EQ(valid(broad), (std::vector<std::pair<Text, long long>>{
                              {u"1 Children", children}, {u"2 Working age", working}, {u"3 65:97", old}}));
  // Missing and not-applicable values stay apart.
  EXPECT_EQ(broad.rows(), 5);
  // Values no entry holds go to "other".
  const Table part = run(req({u"AGE"}, {{u"AGE", u"@AGE_SOME"}}));
  // Ages outside 10-19 and 30-39 are not in the single entry, so they go to an added target 2
  // labelled "other".
  EXPECT_EQ(valid(part),
            (std::vector<std::pair<Text, long long>>{{u"1 Teens and thirties", some}, {u"2 other", other}}));

  const struct {
    const char16_t* spec;
    const char16_t* message;
  } errors[] = {
      {u"@AGE_NONE", u"--recode AGE: AGE has no value set AGE_NONE; its value sets: AGE_BROAD, AGE_SOME, AGE_ALPHA"},
      {u"@AGE_ALPHA", u"--recode AGE: value set AGE_ALPHA: the code 'A' is not a number; only numbers are recoded"},
  };
  // The first error lists the value sets in the order they were declared.
  for (const auto& e : errors) {
    Tabulator t(db_);
    EXPECT_FALSE(t.prepare(req({u"AGE"}, {{u"AGE", e.spec}})));
    EXPECT_EQ(t.lastError(), e.message);
  }
  Tabulator t(db_);
  // A variable with no value sets gets a different closing to its message.
  EXPECT_FALSE(t.prepare(req({u"SEX"}, {{u"SEX", u"@X"}})));
  EXPECT_EQ(t.lastError(), u"--recode SEX: SEX has no value set X; it has no value sets at all");
}

// The valid percent leaves missing and not-applicable values out of its base,
// and is withheld where that base would reveal a suppressed figure.
TEST(ValidPercent, BaseIsTheValidValuesAndRevealsNothing) {
  // Rows: valid 1 (30), valid 2 (10), missing (8), not applicable (2); total 50.
  const auto table = [](const std::vector<int>& suppressed) {
    // One dimension, with each row stored as a pair (inner cell, total column), so row r's inner
    // cell is at index 2r; the fifth pair is the total row.
    Table t;
    query::Dimension d;
    for (ValueState s : {ValueState::Valid, ValueState::Valid, ValueState::Missing, ValueState::NotApplicable})
      d.categories.push_back({s, 0, {}, {}});
    t.dimensions.push_back(d);
    const double sums[] = {30, 10, 8, 2, 50};
    for (double x : sums) {
      // The fields are, in order, sum, cases and suppressed.
      t.withTotals.push_back({x, static_cast<long long>(x), false});
      t.withTotals.push_back({x, static_cast<long long>(x), false});  // the total column
    }
    for (int r : suppressed) t.withTotals[static_cast<std::size_t>(r) * 2].suppressed = true;
    return t;
  };
  const Table plain = table({});
  // The base is the valid values only: 30 + 10 = 40, so 30 gives 75 and 10 gives 25.
  EXPECT_EQ(plain.validPercent(0), 75.0);
  EXPECT_EQ(plain.validPercent(1), 25.0);
  // Rows for missing, not applicable and the total have no valid percent.
  EXPECT_FALSE(plain.validPercent(2).has_value());
  EXPECT_FALSE(plain.validPercent(3).has_value());
  EXPECT_FALSE(plain.validPercent(4).has_value());
  // A suppressed valid cell hides only its own percent (the base is the total
  // less figures shown); a suppressed missing, not-applicable or total cell hides them all.
  const struct {
    int suppressed;
    // Suppressing row 0 still shows row 1 as 10 of 40, where 40 = 50 - 8 - 2 comes from shown
    // figures. With 8, 2 or 50 hidden, a base of 40 beside the shown cells would give the hidden
    // figure back (50 - 40 - 2 = 8), so both percents are withheld.
    bool first, second;
  } cases[] = {{0, false, true}, {1, true, false}, {2, false, false}, {3, false, false}, {4, false, false}};
  for (const auto& c : cases) {
    const Table t = table({c.suppressed});
    EXPECT_EQ(t.validPercent(0).has_value(), c.first) << c.suppressed;
    EXPECT_EQ(t.validPercent(1).has_value(), c.second) << c.suppressed;
  }
}

}  // namespace
}  // namespace zpdb::testing
