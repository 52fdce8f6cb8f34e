/*
 * Builds a four-level census (provinces, districts, households, persons) from a seeded random
 * generator for each test and writes it through the storage layer. Pointer files come from running
 * totals, then come the text code and label variables and the numeric variables in packed, long
 * and character formats, and every variable in the tree is marked referred. The generated
 * households and persons stay in households_ and persons_, so tests can make their own expected
 * counts, as ageCounts does. SetUp runs generate; a test then calls exportDatabase to write
 * census.dic, and the folder it returns is what query::Database opens.
 */
#pragma once
// A generated census database written straight through the storage
// operations: provinces, districts, households and persons, with pointer
// files, data files of several formats and the export dictionary. The
// generator keeps its own copy of every value, so tests compare the library's
// answers with counts made here.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/storage_support.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/query/database.hpp"

namespace zpdb::testing {

struct GenHousehold {
  int province = 0;  // index
  int district = 0;  // index, over the whole census
  int urban = 1;     // 1 urban, 2 rural
  int weight = 1;
};
struct GenPerson {
  int household = 0;  // index
  int sex = 1;        // 1, 2, or 9 (missing)
  int age = 0;        // 0..97 valid, 98 not applicable, 99 missing
};

class CensusDatabase : public StorageTest {
 protected:
  // Province codes; districts "001".."00k" inside each.
  const std::vector<Text> provinceCodes_{u"01", u"03", u"07"};

  // The fixed seed 1 gives the same census on every run, so expected counts stay stable.
  void SetUp() override {
    StorageTest::SetUp();
    generate(1);
  }

  void generate(unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Each entry is the index of the parent's first child and the last entry is the total;
    // districts of 3, 2 and 4 give {0, 3, 5, 9}.
    std::vector<int> provDistricts{0};  // running totals
    std::vector<Text> distCodes, distNames;
    for (std::size_t p = 0; p < provinceCodes_.size(); ++p) {
      const int n = pick(2, 4);
      for (int d = 1; d <= n; ++d) {
        distCodes.push_back(fromUtf8(fmt::format("{:03}", d)));
        distNames.push_back(fromUtf8(fmt::format("Dist{}{}", p, d)));
        districtProvince_.push_back(static_cast<int>(p));
      }
      provDistricts.push_back(provDistricts.back() + n);
    }
    std::vector<int> distHouseholds{0}, hhPersons{0};
    for (std::size_t d = 0; d < distCodes.size(); ++d) {
      // The district at index 1 gets no households, so its running total repeats the previous
      // entry and pointer files hold an empty range.
      const int n = d == 1 ? 0 : pick(3, 12);  // one district without households
      for (int h = 0; h < n; ++h) {
        GenHousehold hh{districtProvince_[d], static_cast<int>(d), pick(1, 2), pick(1, 5)};
        households_.push_back(hh);
        const int persons = pick(0, 6);
        for (int i = 0; i < persons; ++i) {
          // A braced list evaluates the picks left to right, so the draws, and thus the data, are
          // fixed for a seed; sex is 9 one time in twenty, and age may also draw 98 or 99
          // directly.
          GenPerson p{static_cast<int>(households_.size()) - 1, pick(1, 20) == 1 ? 9 : pick(1, 2), pick(0, 99)};
          // One person in fifteen is then forced to 98, not applicable, whatever age was drawn.
          if (pick(1, 15) == 1) p.age = 98;
          persons_.push_back(p);
        }
        // Pushed once per household, so hhPersons has one more entry than there are households,
        // starting at 0.
        hhPersons.push_back(static_cast<int>(persons_.size()));
      }
      distHouseholds.push_back(static_cast<int>(households_.size()));
    }

    // PROVINCE has no parent, so its pointer file holds just {0, province count}.
    province_ = addEntity(u"PROVINCE", nullptr, "e1.ptr", {0, static_cast<int>(provinceCodes_.size())});
    district_ = addEntity(u"DISTRICT", province_, "e2.ptr", provDistricts);
    household_ = addEntity(u"HOUSEHOLD", district_, "e3.ptr", distHouseholds);
    person_ = addEntity(u"PERSON", household_, "e4.ptr", hhPersons);

    TZpVariable* prov = textVariable(province_, "prov.rbf", 2, provinceCodes_);
    prov->setName(u"PROV");
    prov->setValueLabels(u"1 North\t3 Coast\t7 Highlands");
    province_->setCodeVariable(prov);
    TZpVariable* dist = textVariable(district_, "dist.rbf", 3, distCodes);
    dist->setName(u"DIST");
    district_->setCodeVariable(dist);
    TZpVariable* dname = textVariable(district_, "dname.rbf", 8, distNames);
    dname->setName(u"DNAME");
    district_->setLabelVariable(dname);
    for (TZpEntity* e : {province_, district_}) e->setSelectable(true);

    std::vector<double> urban, weight, sex, age;
    for (const auto& h : households_) {
      urban.push_back(h.urban);
      weight.push_back(h.weight);
    }
    for (const auto& p : persons_) {
      sex.push_back(p.sex);
      age.push_back(p.age);
    }
    TZpVariable* u = numbers(household_, u"URBAN", u"PCK", 2, "urban.rbf", urban, u"1 TO 2");
    u->setValueLabels(u"1 Urban\t2 Rural");
    TZpVariable* w = numbers(household_, u"WT", u"LNG", 32, "wt.rbf", weight, u"");
    household_->setWeightVariable(w);
    TZpVariable* s = numbers(person_, u"SEX", u"PCK", 4, "sex.rbf", sex, u"1 TO 2");
    s->setValueLabels(u"1 Male\t2 Female");
    ageVar_ = numbers(person_, u"AGE", u"CHR", 2, "age.rbf", age, u"0 TO 97", 98);
    // Walks every entity in pre-order from the root and marks all its variables referred, so each
    // one reaches the export dictionary.
    for (TZpEntity* e = root_; e != nullptr; e = e->preOrderNext()) {
      const TZpList& vars = e->getVariables();
      for (int i = 0; i < vars.Count(); ++i) static_cast<TZpVariable*>(vars.Items(i))->setReferred(true);
    }
  }

  // A written, closed numeric variable.
  TZpVariable* numbers(TZpEntity* e, const Text& name, const Text& format, int width, const std::string& file,
                       const std::vector<double>& values, const Text& range, double notApplicable = -1) {
    TZpVariable* v = makeVariable(u"INTEGER", format, width, file, e);
    v->setName(name);
    v->setVarDecimals(0);
    if (!range.empty()) setRange(*v, range);
    // The default of -1 means no not-applicable code; otherwise the missing code is the next
    // number up, so AGE's 98 makes 99 missing.
    if (notApplicable >= 0) {
      v->setHasNotApplicableCode(true);
      v->setNotApplicableCode(notApplicable);
      v->setNotApplicableText(ToString(notApplicable));
      v->setMissingCode(notApplicable + 1);
      v->setMissingText(ToString(notApplicable + 1));
    }
    // Values are stored in the order given, so element i of a variable belongs to element i of its
    // entity; the file is committed and closed before any export reads it.
    EXPECT_TRUE(v->saveFileInit());
    for (double x : values) EXPECT_TRUE(storeAndWrite(*v, Input(x)));
    EXPECT_TRUE(v->saveFileCommit());
    v->closeVarFile();
    return v;
  }

  // Writes the export dictionary; the database folder is the test's folder.
  Text exportDatabase() {
    // The dictionary goes into the test's own folder beside the data and pointer files, so that
    // folder is the database.
    const Text dic = path("census.dic");
    EXPECT_TRUE(ws_.buildNewExportFile(dic)) << toUtf8(ws_.getLastError());
    return fromUtf8(dir_.string());
  }

  // Expected counts, made from the generator's values.
  std::map<int, long long> ageCounts(int district = -1) const {
    std::map<int, long long> out;
    for (const auto& p : persons_)
      if (district < 0 || households_[static_cast<std::size_t>(p.household)].district == district) ++out[p.age];
    return out;
  }

  std::vector<GenHousehold> households_;
  std::vector<GenPerson> persons_;
  // Indexed by district over the whole census, giving the index of its province; filled in the
  // order generate creates districts.
  std::vector<int> districtProvince_;
  TZpEntity* province_ = nullptr;
  TZpEntity* district_ = nullptr;
  TZpEntity* household_ = nullptr;
  TZpEntity* person_ = nullptr;
  TZpVariable* ageVar_ = nullptr;
};

}  // namespace zpdb::testing
