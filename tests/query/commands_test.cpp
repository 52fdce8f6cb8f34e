// The freq, table, area and export commands run on a generated census; their
// answers are checked against the generator's own counts.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "query/query_support.hpp"
#include "query/read_back.hpp"
#include "support/run_command.hpp"

namespace zpdb::testing {
namespace {

class Commands : public CensusDatabase {
 protected:
  void SetUp() override {
    CensusDatabase::SetUp();
    db_ = toUtf8(exportDatabase());
  }
  CommandResult zpdb(const std::string& arguments) { return runZpdb(arguments, ErrorOutput::Separate); }
  std::string quoted(const std::string& s) const { return "'" + s + "'"; }
  std::string db() const { return quoted(db_); }
  // Persons per district index, from the generator.
  std::vector<long long> personsByDistrict() const {
    std::vector<long long> out(districtProvince_.size());
    for (const auto& p : persons_) ++out[static_cast<std::size_t>(households_[static_cast<std::size_t>(p.household)].district)];
    return out;
  }
  std::string db_;
};

TEST_F(Commands, FreqCountsMatchTheGenerator) {
  const CommandResult text = zpdb("freq " + db() + " SEX");
  ASSERT_EQ(text.status, 0) << text.err;
  long long male = 0;
  for (const auto& p : persons_) male += p.sex == 1 ? 1 : 0;
  EXPECT_NE(text.out.find("PERSON.SEX (counted: PERSON, unweighted)"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("1 Male"), std::string::npos);
  EXPECT_NE(text.out.find(std::to_string(male)), std::string::npos);

  const CommandResult json = zpdb("freq " + db() + " AGE URBAN --json --where 'AGE >= 15'");
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j.size(), 2u);
  long long adults = 0;
  for (const auto& p : persons_) adults += p.age >= 15 && p.age <= 97 ? 1 : 0;
  EXPECT_EQ(j[0]["total"].get<double>(), static_cast<double>(adults));
  EXPECT_EQ(j[1]["counted"], "PERSON");  // AGE in the expression makes URBAN count persons

  const CommandResult csv = zpdb("freq " + db() + " URBAN --csv --labels codes");
  ASSERT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "variable,code,label,state,count,percent,cumulative,area,where");
}

// A published table keeps its universe: areas and selection in the title, in
// every CSV line and in JSON, for freq and table alike.
TEST_F(Commands, OutputsNameTheirAreasAndSelection) {
  const std::string universe = " --area PROVINCE=3 --where 'AGE >= 15'";
  for (const std::string& command : {"freq " + db() + " SEX", "table " + db() + " SEX URBAN"}) {
    const CommandResult text = zpdb(command + universe);
    ASSERT_EQ(text.status, 0) << command << "\n" << text.err;
    EXPECT_NE(text.out.find("area PROVINCE=03, where AGE >= 15)"), std::string::npos) << text.out;
    const CommandResult csv = zpdb(command + universe + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::stringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.substr(line.size() - 11), ",area,where") << line;
    int rows = 0;
    for (; std::getline(lines, line); ++rows) EXPECT_EQ(line.substr(line.size() - 26), ",\"PROVINCE=03\",\"AGE >= 15\"") << line;
    EXPECT_GT(rows, 1);
    const CommandResult json = zpdb(command + universe + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    if (j.is_array()) j = j[0];
    EXPECT_EQ(j["area"], "PROVINCE=03");
    EXPECT_EQ(j["where"], "AGE >= 15");
  }
  const auto plain = nlohmann::json::parse(zpdb("table " + db() + " SEX URBAN --json").out);
  EXPECT_TRUE(plain["area"].is_null());
  EXPECT_TRUE(plain["where"].is_null());
}

TEST_F(Commands, TableAndAreaCounts) {
  const CommandResult t = zpdb("table " + db() + " SEX AGE --recode 'AGE=0-14=1,15-97=2' --csv --area PROVINCE=03");
  ASSERT_EQ(t.status, 0) << t.err;
  long long girls = 0;
  for (const auto& p : persons_)
    girls += p.sex == 2 && p.age <= 14 && households_[static_cast<std::size_t>(p.household)].province == 1 ? 1 : 0;
  EXPECT_NE(t.out.find(",\"2\",\"Female\",\"1\",\"0-14\"," + std::to_string(girls) + ","), std::string::npos) << t.out;

  const CommandResult a = zpdb("area " + db() + " DISTRICT 07 --json");
  ASSERT_EQ(a.status, 0) << a.err;
  const auto j = nlohmann::json::parse(a.out);
  const std::vector<long long> persons = personsByDistrict();
  std::size_t first07 = 0;
  while (districtProvince_[first07] != 2) ++first07;
  ASSERT_EQ(j["elements"].size(), districtProvince_.size() - first07);
  for (std::size_t i = 0; i < j["elements"].size(); ++i) {
    EXPECT_EQ(j["elements"][i]["code"], fmt::format("07.{:03}", i + 1));
    EXPECT_EQ(j["elements"][i]["population"]["PERSON"].get<long long>(), persons[first07 + i]);
  }
  const CommandResult one = zpdb("area " + db() + " DISTRICT 07002");
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("07.002  Dist22"), std::string::npos) << one.out;

  // --area more than once: the union, a district inside a province given too counted once.
  const CommandResult u =
      zpdb("freq " + db() + " SEX --json --area PROVINCE=03 --area DISTRICT=03.001 --area DISTRICT=07.001");
  ASSERT_EQ(u.status, 0) << u.err;
  long long inUnion = 0;
  for (std::size_t d = 0; d < persons.size(); ++d) inUnion += districtProvince_[d] == 1 || d == first07 ? persons[d] : 0;
  const auto uj = nlohmann::json::parse(u.out);
  EXPECT_EQ(uj[0]["total"].get<double>(), static_cast<double>(inUnion));
  EXPECT_EQ(uj[0]["area"], "PROVINCE=03, DISTRICT=03.001, DISTRICT=07.001");
}

TEST_F(Commands, ErrorsAndUsage) {
  struct Case {
    std::string arguments;
    int status;
    std::string message;  // part of the one line on standard error
  };
  const std::vector<Case> cases{
      {"freq " + db() + " NOSUCH", 1, "zpdb freq: unknown variable NOSUCH"},
      {"freq " + db() + " AGE --area DISTRICT=07.999", 1, "no DISTRICT with code 999 in PROVINCE 07"},
      {"freq " + db() + " AGE --where 'AGE >'", 1, "--where: column 6:"},
      {"freq " + quoted(db_ + "/none") + " AGE", 1, "no such database"},
      {"freq " + db() + " AGE --json --csv", 64, ""},
      {"freq " + db(), 64, ""},
      {"table " + db() + " SEX", 64, ""},
      {"table " + db() + " SEX AGE --percent half", 64, ""},
      {"area " + db() + " NOWHERE", 1, "unknown entity NOWHERE"},
      {"export " + db() + " --entity PERSON -o x.csv", 64, "needs DBDIR --entity ENTITY --format"},
  };
  for (const Case& c : cases) {
    const CommandResult r = zpdb(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
  }
}

TEST_F(Commands, ExportsKeepValuesLabelsAndMissingCodes) {
  const std::string csv = (dir_ / "persons.csv").string();
  ASSERT_EQ(zpdb("export " + db() + " --entity PERSON --format csv -o " + quoted(csv) + " --where 'SEX = 2'").status, 0);
  std::ifstream in(csv);
  std::string header, line;
  std::getline(in, header);
  EXPECT_EQ(header, "PROV,DIST,DNAME,URBAN,WT,SEX,AGE");
  std::vector<std::string> expected, got;
  for (const auto& p : persons_) {
    if (p.sex != 2) continue;
    const auto& h = households_[static_cast<std::size_t>(p.household)];
    expected.push_back(fmt::format("{},{:03},{},{},{},2,{}", toUtf8(provinceCodes_[static_cast<std::size_t>(h.province)]),
                                   h.district + 1 - static_cast<int>(std::find(districtProvince_.begin(), districtProvince_.end(), h.province) - districtProvince_.begin()),
                                   "", h.urban, h.weight, p.age));
  }
  while (std::getline(in, line)) {
    // The district name is checked by the area test; drop it here.
    const std::size_t a = line.find(',', line.find(',') + 1), b = line.find(',', a + 1);
    got.push_back(line.substr(0, a + 1) + line.substr(b));
  }
  EXPECT_EQ(got, expected);

  for (const bool sav : {true, false}) {
    const std::string file = (dir_ / (sav ? "p.sav" : "p.dta")).string();
    const CommandResult r = zpdb("export " + db() + " --entity PERSON --vars SEX,AGE,URBAN --format " +
                                 (sav ? "sav" : "dta") + " -o " + quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp-0"));
    const ReadBack rb = readBack(file, sav);
    EXPECT_EQ(rb.rows, static_cast<long long>(persons_.size()));
    EXPECT_EQ(rb.names, (std::vector<std::string>{"SEX", "AGE", "URBAN"}));
    const auto& age = rb.numbers.at("AGE");
    for (std::size_t i = 0; i < persons_.size(); ++i) {
      const int want = persons_[i].age;
      if (sav) {
        EXPECT_EQ(age[i], want);  // the stored code, declared user-missing
        EXPECT_EQ(rb.userMissing.at("AGE")[i], want >= 98) << i;
      } else if (want >= 98) {
        EXPECT_EQ(rb.tags.at("AGE")[i], want == 98 ? 'b' : 'a') << i;
      } else {
        EXPECT_EQ(age[i], want);
      }
    }
    std::string sets;
    for (const auto& [name, text] : rb.labelSets) sets += name + ":" + text + " ";
    EXPECT_NE(sets.find("1=Male;2=Female;"), std::string::npos) << sets;
    EXPECT_NE(sets.find(sav ? "99=missing;" : ".a=missing;"), std::string::npos) << sets;
    EXPECT_NE(sets.find(sav ? "98=not applicable;" : ".b=not applicable;"), std::string::npos) << sets;
  }
}

TEST_F(Commands, DictionaryExportStillWorks) {
  const std::string out = (dir_ / "copy.dic").string();
  const CommandResult r = zpdb("export " + quoted((dir_ / "census.dic").string()) + " " + quoted(out));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace zpdb::testing
