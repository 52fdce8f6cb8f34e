// Sources read through a loader that do not come in the order of their codes:
// the build keeps their records aside and writes them in key order. Values are
// checked against ones read apart from the build: the records as the loader
// gives them in file order (`zpdb source`), or the rows of a CSV written here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// The cells of each line of a CSV file without quoted cells, header first.
std::vector<std::vector<std::string>> readCsv(const fs::path& file) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    std::string cell;
    while (std::getline(cellsOf, cell, ',')) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    rows.push_back(cells);
  }
  return rows;
}

class LoaderSources : public ::testing::Test {
 protected:
  // `zpdb new SOURCE OPTIONS` then `zpdb build`; the build's output, or
  // empty with a test failure.
  std::string newAndBuild(const fs::path& source, const std::string& options, const std::string& buildFlags = "") {
    const CommandResult made =
        runZpdb("new '" + source.string() + "' " + options + " -o '" + dic().string() + "'", ErrorOutput::Merged);
    EXPECT_EQ(made.status, 0) << made.out;
    const CommandResult built =
        runZpdb("build " + buildFlags + " '" + dic().string() + "' -o '" + db().string() + "'", ErrorOutput::Merged);
    EXPECT_EQ(built.status, 0) << built.out;
    return built.status == 0 ? built.out : std::string();
  }
  // The rows of ENTITY's elements in slot order (header first), from `zpdb export`.
  std::vector<std::vector<std::string>> exported(const std::string& entity, const std::string& vars) {
    const fs::path csv = temp_.path() / "rows.csv";
    const CommandResult r = runZpdb("export '" + db().string() + "' --entity " + entity + " --vars " + vars +
                                        " --format csv -o '" + csv.string() + "'",
                                    ErrorOutput::Merged);
    EXPECT_EQ(r.status, 0) << r.out;
    return readCsv(csv);
  }
  fs::path dic() const { return temp_.path() / "source.dic"; }
  fs::path db() const { return temp_.path() / "db"; }

  TempDir temp_{"zpdb-loader-sources"};
};

// census.dta lists the states alphabetically; grouped by census region they
// are out of order. Each region's states, in file order, and its population
// come from the records as the loader gives them, apart from the build.
TEST_F(LoaderSources, StataStatesGroupedByRegion) {
  const fs::path file = fs::path(ZPDB_CORPUS_DIR) / "stata" / "census.dta";
  if (!fs::exists(file)) GTEST_SKIP() << "corpus not present";
  const CommandResult listed = runZpdb("source --json --head 100 '" + file.string() + "'");
  ASSERT_EQ(listed.status, 0);
  const nlohmann::json records = nlohmann::json::parse(listed.out)["head"];
  ASSERT_EQ(records.size(), 50U);
  std::map<int, std::vector<std::vector<std::string>>> expected;  // region: state2, pop, medage
  std::map<int, long long> population;
  for (const auto& r : records) {
    const auto& v = r["values"];
    const int region = v["region"].get<int>();
    expected[region].push_back({v["state2"].get<std::string>(), std::to_string(v["pop"].get<long long>())});
    population[region] += v["pop"].get<long long>();
  }
  // The published 1980 totals of the four census regions (the South without
  // the District of Columbia, 638,333, which the file does not hold).
  EXPECT_EQ(population, (std::map<int, long long>{{1, 49135283}, {2, 58865670}, {3, 74734029}, {4, 43172490}}));

  const std::string out = newAndBuild(file, "--levels region:REGION --leaf STATE");
  EXPECT_NE(out.find("Built"), std::string::npos) << out;
  const auto regions = exported("REGION", "region");
  ASSERT_EQ(regions.size(), 5U);
  const auto states = exported("STATE", "region,state2,pop,medage");
  ASSERT_EQ(states.size(), 51U);
  std::size_t row = 1;
  for (const auto& [region, list] : expected) {
    EXPECT_EQ(std::stoi(regions[static_cast<std::size_t>(region)][0]), region);
    for (const auto& state : list) {
      ASSERT_LT(row, states.size());
      EXPECT_EQ(std::stoi(states[row][0]), region) << state[0];
      EXPECT_EQ(states[row][1], state[0]);
      EXPECT_EQ(states[row][2], state[1]) << state[0];
      ++row;
    }
  }
  // A real value came through the records kept aside: Florida's median age.
  for (const auto& r : records) {
    if (r["values"]["state2"] != "FL") continue;
    for (std::size_t i = 1; i < states.size(); ++i) {
      if (states[i][1] != "FL") continue;
      EXPECT_DOUBLE_EQ(std::stod(states[i][3]), r["values"]["medage"].get<double>());
    }
  }
  // Nothing of the sort is left beside the database.
  for (const auto& entry : fs::directory_iterator(db()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// An unsorted CSV: households come back in key order with each person's
// values, blanks stay missing, and a bad row left out with --skip-bad keeps
// its record number in the report.
TEST_F(LoaderSources, UnsortedCsvInKeyOrderWithItsValues) {
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "REGION,HH,AGE,NAME\n"
                        "2,21,5,Sam\n"
                        "1,12,61,Noa\n"
                        "2,21,,Kim\n"
                        "1,11,34,Ana,extra\n"
                        "1,11,40,Li\n"
                        "1,12,7,Bo\n";
  const std::string out = newAndBuild(csv, "--type CSV --levels REGION,HH:HOUSEHOLD --leaf PERSON", "--skip-bad");
  EXPECT_NE(out.find("Left out as bad (--skip-bad): 1 of 6 records read"), std::string::npos) << out;
  // Key order; within a household the order of the file (Noa before Bo).
  const std::vector<std::vector<std::string>> want = {{"REGION", "HH", "AGE", "NAME"},
                                                      {"1", "11", "40", "Li"},
                                                      {"1", "12", "61", "Noa"},
                                                      {"1", "12", "7", "Bo"},
                                                      {"2", "21", "5", "Sam"},
                                                      {"2", "21", "", "Kim"}};
  const auto rows = exported("PERSON", "REGION,HH,AGE,NAME");
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 4U) << i;
    EXPECT_EQ(std::stoi(rows[i][0]), std::stoi(want[i][0])) << i;
    EXPECT_EQ(std::stoi(rows[i][1]), std::stoi(want[i][1])) << i;
    EXPECT_EQ(rows[i][2], want[i][2]) << i;
    EXPECT_EQ(rows[i][3], want[i][3]) << i;
  }
  std::ifstream in(db() / "build-report.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  EXPECT_EQ(report["sorted_input"], false);
  EXPECT_EQ(report["records"], 6);
  EXPECT_EQ(report["records_placed"], 5);
  ASSERT_EQ(report["problem_list"].size(), 1U);
  EXPECT_EQ(report["problem_list"][0]["record"], 4);
}

// CSPro data in its SQLite container has one table per record type, which
// the build does not read: every way in refuses it at once, naming the file
// and what to do, and never reads its bytes as text records.
TEST_F(LoaderSources, SqliteDataWithRecordTypesIsRefusedAtOnce) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "capi_household.csdb")) GTEST_SKIP() << "corpus not present";
  const fs::path data = temp_.path() / "household.csdb";
  fs::copy_file(corpus / "capi_household.csdb", data);
  const std::string quoted = "'" + data.string() + "'";
  struct Case {
    std::string command;
    std::string advice;
  };
  const Case cases[] = {
      {"new " + quoted + " -o '" + dic().string() + "'", "export its data as a text data file"},
      {"new " + quoted + " --dictionary '" + (corpus / "capi_household_7.7.dcf").string() + "' -o '" + dic().string() +
           "'",
       "an SQLite file"},
  };
  for (const Case& c : cases) {
    const CommandResult r = runZpdb(c.command, ErrorOutput::Merged);
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_NE(r.out.find(data.string()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.advice), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dic()));
  }
  // A dictionary that describes the file as fixed-column text (written by
  // hand or by an earlier version) fails before anything is read.
  std::ofstream(temp_.path() / "t.ddf", std::ios::binary)
      << "[General]\r\nDataSetType=ASCIIM\r\nFields=2\r\nRecords=1\r\nRecTypeStart=1\r\nRecTypeSize=1\r\n"
         "[Field1]\r\nDataSetId=T\r\nDataSetType=ASCIIM\r\nRecord=COMMON\r\nName=ID\r\nStart=2\r\nSize=4\r\n"
         "Type=NUMERIC\r\n"
         "[Field2]\r\nDataSetId=T\r\nDataSetType=ASCIIM\r\nRecord=PERSON\r\nName=AGE\r\nStart=6\r\nSize=3\r\n"
         "Type=NUMERIC\r\n"
         "[Record1]\r\nName=PERSON\r\nValue=1\r\nMaxNumber=30\r\nMinNumber=1\r\nFieldKeys=1\r\nFieldKey0=ID\r\n";
  std::ofstream(dic(), std::ios::binary)
      << "[General]\r\nEntities=3\r\nDatasets=1\r\nVersion=7.0.0.0\r\nName=T\r\n"
         "[DataSet1]\r\nFileName=t.ddf\r\nDataSetId=T\r\nDataFileName=household.csdb\r\n"
         "[Entity1]\r\nName=COUNTRY\r\nChild=HH\r\nSelectable=0\r\n"
         "[Entity2]\r\nName=HH\r\nParent=COUNTRY\r\nChild=PERSON\r\nSelectable=1\r\nRefCode=ID\r\n"
         "[Variable1]\r\nEntName=HH\r\nName=ID\r\nType=STRING\r\nDataSetType=ASCIIM\r\nField=ID\r\nFileName=T\r\n"
         "RecType=COMMON\r\nStart=1\r\nFieldSize=4\r\n"
         "[Entity3]\r\nName=PERSON\r\nParent=HH\r\nSelectable=0\r\n"
         "[Variable2]\r\nEntName=PERSON\r\nName=AGE\r\nType=INTEGER\r\nRangeMin=0\r\nRangeMax=120\r\n"
         "DataSetType=ASCIIM\r\nField=AGE\r\nFileName=T\r\nRecType=PERSON\r\nStart=1\r\nFieldSize=3\r\n";
  const CommandResult built = runZpdb("build '" + dic().string() + "' -o '" + db().string() + "'", ErrorOutput::Merged);
  EXPECT_EQ(built.status, 1);
  EXPECT_NE(built.out.find(data.string() + " is an SQLite file"), std::string::npos) << built.out;
  EXPECT_NE(built.out.find("zpdb new DATA.dat --dictionary DICT.dcf"), std::string::npos) << built.out;
  EXPECT_EQ(built.out.find("record type"), std::string::npos) << built.out;
  EXPECT_FALSE(fs::exists(db()));
}

}  // namespace
}  // namespace zpdb::testing
