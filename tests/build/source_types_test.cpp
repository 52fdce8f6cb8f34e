// Sources read through their loaders (CSV, DBASE, SPSS, STATA) proposed with
// `zpdb new` and built with `zpdb build`, the real commands. Expected counts
// come from outside this library: the generated CSV's own lines, the DBF
// header and deletion flags (read with Python), and for SPSS and STATA files
// the rows as a statistics file reader prints them, counted with Python.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

nlohmann::json readReport(const fs::path& db) {
  std::ifstream in(db / "build-report.json");
  return nlohmann::json::parse(in);
}

long long elements(const nlohmann::json& report, const std::string& entity) {
  for (const auto& e : report["entities"])
    if (e["entity"] == entity) return e["elements"].get<long long>();
  return -1;
}

const nlohmann::json* variable(const nlohmann::json& report, const std::string& name) {
  for (const auto& v : report["variables"])
    if (v["variable"] == name) return &v;
  return nullptr;
}

class SourceTypes : public ::testing::Test {
 protected:
  // `zpdb new` then `zpdb build`; the build report, or null JSON with a test failure.
  nlohmann::json newAndBuild(const fs::path& source, const std::string& options, const std::string& buildFlags = "") {
    const fs::path dic = temp_.path() / "source.dic";
    const fs::path db = temp_.path() / "db";
    const CommandResult made =
        runZpdb("new '" + source.string() + "' " + options + " -o '" + dic.string() + "'", ErrorOutput::Merged);
    EXPECT_EQ(made.status, 0) << made.out;
    if (made.status != 0) return {};
    const CommandResult built =
        runZpdb("build --quiet " + buildFlags + " '" + dic.string() + "' -o '" + db.string() + "'", ErrorOutput::Merged);
    EXPECT_EQ(built.status, 0) << built.out;
    if (built.status != 0) return {};
    return readReport(db);
  }

  TempDir temp_{"zpdb-source-types"};
};

TEST_F(SourceTypes, GeneratedCsvBuildsUnderItsLevels) {
  // Three regions of 2, 3 and 1 households; one household's age is blank.
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "REGION,HH,SEX,AGE,NAME\n"
                        "1,11,1,34,Ana\n1,11,2,,Li\n1,12,2,61,Noa\n"
                        "2,21,1,5,Sam\n2,22,1,40,Kim\n2,22,2,38,Eva\n2,23,2,70,Ida\n"
                        "3,31,1,19,Bo\n";
  const nlohmann::json r = newAndBuild(csv, "--type CSV --levels REGION,HH:HOUSEHOLD --leaf PERSON");
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["records"], 8);
  EXPECT_EQ(elements(r, "REGION"), 3);
  EXPECT_EQ(elements(r, "HOUSEHOLD"), 6);
  EXPECT_EQ(elements(r, "PERSON"), 8);
  ASSERT_NE(variable(r, "AGE"), nullptr);
  EXPECT_EQ((*variable(r, "AGE"))["valid"], 7);
  EXPECT_EQ((*variable(r, "AGE"))["valid"].get<long long>() + (*variable(r, "AGE"))["missing"].get<long long>() +
                (*variable(r, "AGE"))["not_applicable"].get<long long>(),
            8);
  // The type is told from the file as well; a record out of the order of its
  // codes is sorted in (loader_sources_test.cpp checks the values).
  std::ofstream(csv, std::ios::app) << "1,13,1,50,Late\n";
  const fs::path dic = temp_.path() / "late.dic";
  ASSERT_EQ(runZpdb("new '" + csv.string() + "' --levels REGION,HH:HOUSEHOLD -o '" + dic.string() + "'").status, 0);
  const CommandResult built =
      runZpdb("build --quiet '" + dic.string() + "' -o '" + (temp_.path() / "late").string() + "'", ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;
  const nlohmann::json late = readReport(temp_.path() / "late");
  EXPECT_EQ(late["sorted_input"], false);
  EXPECT_EQ(elements(late, "REGION"), 3);
  EXPECT_EQ(elements(late, "HOUSEHOLD"), 7);
}

// A CSV row with another number of cells than the header is a problem: the
// build fails, and with --skip-bad that row is left out (not placed) and every
// record read is counted as placed or left out.
TEST_F(SourceTypes, CsvRowWithExtraCellIsLeftOutAndCounted) {
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "REGION,HH,SEX,AGE,NAME\n1,11,1,34,Ana\n1,11,2,,Li\n1,12,2,61,Noa,extra\n"
                        "2,21,1,5,Sam\n2,22,1,40,Kim\n";
  const fs::path dic = temp_.path() / "people.dic";
  ASSERT_EQ(runZpdb("new '" + csv.string() + "' --type CSV --levels REGION,HH:HOUSEHOLD --leaf PERSON -o '" +
                    dic.string() + "'")
                .status,
            0);
  const std::string build = "build '" + dic.string() + "' -o '" + (temp_.path() / "db").string() + "'";
  const CommandResult failed = runZpdb(build, ErrorOutput::Merged);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("line 4: 6 cells where the header has 5"), std::string::npos) << failed.out;
  EXPECT_FALSE(fs::exists(temp_.path() / "db"));
  const CommandResult skipped = runZpdb(build + " --skip-bad", ErrorOutput::Merged);
  ASSERT_EQ(skipped.status, 0) << skipped.out;
  EXPECT_NE(skipped.out.find("Left out as bad (--skip-bad): 1 of 5 records read"), std::string::npos) << skipped.out;
  const nlohmann::json r = readReport(temp_.path() / "db");
  EXPECT_EQ(r["records"], 5);
  EXPECT_EQ(r["records_placed"], 4);
  EXPECT_EQ(r["records_skipped"], 1);
  EXPECT_EQ(elements(r, "HOUSEHOLD"), 3);  // 11, 21, 22: household 12 had only the bad row
  EXPECT_EQ(elements(r, "PERSON"), 4);
}

struct CorpusCase {
  const char* name;
  const char* file;  // under the corpus folder
  const char* options;
  long long records;
  std::map<std::string, long long> elementsOf;
  std::string counted;  // a variable and its valid count
  long long valid;
};

class CorpusSources : public SourceTypes, public ::testing::WithParamInterface<CorpusCase> {};

TEST_P(CorpusSources, BuildWithTheirCounts) {
  const CorpusCase& c = GetParam();
  const fs::path file = fs::path(ZPDB_CORPUS_DIR) / c.file;
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
  const nlohmann::json r = newAndBuild(file, c.options);
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["records"], c.records);
  for (const auto& [entity, count] : c.elementsOf) EXPECT_EQ(elements(r, entity), count) << entity;
  const nlohmann::json* v = variable(r, c.counted);
  ASSERT_NE(v, nullptr) << c.counted;
  EXPECT_EQ((*v)["valid"], c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorpusSources,
    ::testing::Values(
        // 74 cars, 52 domestic then 22 foreign; 5 have no repair record.
        CorpusCase{"Stata", "stata/auto.dta", "--levels foreign:ORIGIN --leaf CAR", 74, {{"ORIGIN", 2}, {"CAR", 74}},
                   "rep78", 69},
        // 474 employees, every gender given.
        CorpusCase{"Spss", "spss/employee_data.sav", "--leaf EMPLOYEE", 474, {{"EMPLOYEE", 474}}, "gender", 474},
        // 663 block groups in the header, none deleted.
        CorpusCase{"Dbase", "dbf/blockgroups.dbf", "--type DBASE --leaf BLOCKGROUP", 663, {{"BLOCKGROUP", 663}},
                   "POP1990", 663}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zpdb::testing
