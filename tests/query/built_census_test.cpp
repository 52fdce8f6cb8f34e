// A census made by the benchmark generator, turned into a database by
// `zpdb new` and `zpdb build`, then queried through the command: freq, table
// (recode, percentages), area, --where, several areas, and data exports read
// back. Every count is checked against the generator's own truth.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "query/read_back.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// ZPDB_BENCH_DIR is a build-time macro, and the script path is joined to it at compile time.
const char* const kGenerator = ZPDB_BENCH_DIR "/gen_census.py";

// Wraps an argument in single quotes for the shell command lines built below.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Splits a CSV line (cells in double quotes may hold commas and doubled quotes).
std::vector<std::string> cells(const std::string& line) {
  // The list starts with one empty cell, so an empty line gives one cell and each unquoted comma
  // adds one more.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Inside quotes a doubled quote is one literal quote. For example, x,"say ""hi""" gives the
    // cells x and say "hi".
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

class BuiltCensus : public ::testing::Test {
 protected:
  // Runs once for the whole suite: generate the census, build a dictionary and a database from it,
  // then load the generator's truth.json.
  static void SetUpTestSuite() {
    // Without the script or python3 the function returns with dir_ still null, and SetUp then
    // skips every test.
    if (!fs::exists(kGenerator) || std::system("python3 --version >/dev/null 2>&1") != 0) return;
    dir_ = std::make_unique<TempDir>("zpdb-built-census");
    const std::string data = (dir_->path() / "census").string();
    // The fixed seed and person count make the data the same on every run.
    const std::string gen = "python3 " + quoted(kGenerator) + " --persons 3000 --seed 11 --quiet --out " + quoted(data);
    ASSERT_EQ(std::system((gen + " >/dev/null 2>&1").c_str()), 0) << gen;
    // "new" makes a dictionary from the flat file and its layout. Each level pair names an item
    // and its level, and PERSON is the leaf entity.
    const CommandResult made = runZpdb("new " + quoted(data + "/census_flat.txt") + " --layout " +
                                           quoted(data + "/census_flat.ddf") +
                                           " --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING,HHNUM:HOUSEHOLD"
                                           " --leaf PERSON -o " + quoted(dir_->file("census.dic").string()),
                                       ErrorOutput::Separate);
    ASSERT_EQ(made.status, 0) << made.err;
    const CommandResult built = runZpdb("build " + quoted(dir_->file("census.dic").string()) + " -o " +
                                            quoted(dir_->file("db").string()) + " --quiet",
                                        ErrorOutput::Separate);
    ASSERT_EQ(built.status, 0) << built.err;
    // truth.json is read only after both commands have succeeded. A failed ASSERT above returns
    // from this function, leaving truth_ null, which SetUp then reports in each test.
    std::ifstream in(data + "/truth.json");
    truth_ = nlohmann::json::parse(in);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // A missing tool skips the tests, while a failed build fails them.
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "the census generator " << kGenerator << " or python3 is not available";
    ASSERT_FALSE(truth_.is_null()) << "the census was not built";
  }
  static std::string db() { return quoted(dir_->file("db").string()); }
  static CommandResult zpdb(const std::string& arguments) { return runZpdb(arguments, ErrorOutput::Separate); }
  static long long persons() { return truth_["persons"].get<long long>(); }

  // A freq --csv output as counts by code; missing and not-applicable rows by state name.
  static std::map<std::string, long long> freqCounts(const std::string& csv) {
    // The CSV has code in cell 1, state in cell 3 and count in cell 4, and the header line is
    // skipped. A row with state "missing" and count 12 adds 12 under "missing" rather than under
    // its code.
    std::map<std::string, long long> out;
    std::stringstream in(csv);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      const auto c = cells(line);
      out[c[3] == "valid" ? c[1] : c[3]] += std::stoll(c[4]);
    }
    return out;
  }

  // The values of a field of every person line of census_flat.txt, cut by
  // the columns its layout gives (an independent parse of the source).
  static std::vector<std::string> column(const std::string& field) {
    // The layout is read line by line. Once "Name=<field>" is seen, found stays true until the
    // next Name= line, so that block's Start= and Size= are taken. Start is 1-based: Start=5 with
    // Size=2 cuts substr(4, 2). A line too short gives an empty value.
    const std::string data = (dir_->path() / "census").string();
    std::ifstream ddf(data + "/census_flat.ddf");
    std::string line;
    bool found = false;
    std::size_t start = 0, size = 0;
    while (std::getline(ddf, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("Name=", 0) == 0) found = line.substr(5) == field;
      if (found && line.rfind("Start=", 0) == 0) start = std::stoul(line.substr(6)) - 1;
      if (found && line.rfind("Size=", 0) == 0) size = std::stoul(line.substr(5));
    }
    std::vector<std::string> out;
    std::ifstream flat(data + "/census_flat.txt");
    while (std::getline(flat, line)) out.push_back(line.size() >= start + size ? line.substr(start, size) : std::string());
    return out;
  }

  // Shared by every test of the suite and set only in SetUpTestSuite.
  static std::unique_ptr<TempDir> dir_;
  static nlohmann::json truth_;
};

std::unique_ptr<TempDir> BuiltCensus::dir_;
nlohmann::json BuiltCensus::truth_;

TEST_F(BuiltCensus, FrequenciesMatchTheGenerator) {
  // AGE: 999 is its missing code (outside the range 0-110).
  for (const std::string var : {"SEX", "AGE"}) {
    // Codes are asked for instead of labels so that the keys match truth.json.
    const CommandResult r = zpdb("freq " + db() + " PERSON." + var + " --csv --unweighted --labels codes");
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, long long> expected;
    for (const auto& [code, n] : truth_["freq"][var].items()) {
      // The truth counts 999 under its code, while freqCounts lists missing rows by state name, so
      // 999 is renamed to match.
      expected[var == "AGE" && code == "999" ? "missing" : code] += n.get<long long>();
    }
    EXPECT_EQ(freqCounts(r.out), expected) << var;
  }
}

TEST_F(BuiltCensus, TableWithRecodeAndPercentages) {
  std::string groups;
  // Builds "0-4=0,5-9=5,...,110-114=110": 23 five-year groups, each recoded to its lower bound, to
  // match the truth's crosstab_SEX_AGE5.
  for (int a = 0; a <= 110; a += 5) groups += (a > 0 ? "," : "") + std::to_string(a) + "-" + std::to_string(a + 4) + "=" + std::to_string(a);
  const std::string base = "table " + db() + " PERSON.SEX PERSON.AGE --recode 'PERSON.AGE=" + groups + "' --csv --unweighted";
  const CommandResult counts = zpdb(base + " --percent none");
  ASSERT_EQ(counts.status, 0) << counts.err;
  std::map<std::string, long long> got, expected;
  std::map<std::string, long long> rowTotals;
  std::stringstream in(counts.out);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    const auto c = cells(line);  // layer,row,row_label,column,column_label,count,percent
    // The total row is skipped. The total column gives each sex's row total, kept for the
    // percentage check below.
    if (c[1] == "total") continue;
    if (c[3] == "total") {
      rowTotals[c[1]] = std::stoll(c[5]);
      continue;
    }
    // The missing column is counted under 999, the key the truth uses for unknown ages.
    const std::string column = c[3] == "missing" ? "999" : c[3];
    // Only cells with a count are kept, so the truth needs no entry for empty cells.
    if (std::stoll(c[5]) > 0) got[c[1] + " " + column] = std::stoll(c[5]);
  }
  for (const auto& [sex, byAge] : truth_["crosstab_SEX_AGE5"].items())
    for (const auto& [age, n] : byAge.items()) expected[sex + " " + age] = n.get<long long>();
  EXPECT_EQ(got, expected);
  // Each row total must equal that sex's count in the plain frequency.
  for (const auto& [sex, n] : truth_["freq"]["SEX"].items()) EXPECT_EQ(rowTotals[sex], n.get<long long>()) << sex;

  // Row percentages: each cell over its row's total.
  const CommandResult rows = zpdb(base + " --percent row");
  ASSERT_EQ(rows.status, 0) << rows.err;
  std::stringstream pin(rows.out);
  std::getline(pin, line);
  int checked = 0;
  while (std::getline(pin, line)) {
    const auto c = cells(line);
    // The column-total row and the missing column are skipped. The row-total column must read 100.
    if (c[1] == "total" || c[3] == "missing") continue;
    const std::string column = c[3] == "total" ? "" : c[3];
    // For example, a cell of 30 in a row totalling 1500 must read 2.0.
    const double want = column.empty() ? 100.0
                                       : 100.0 * static_cast<double>(expected[c[1] + " " + column]) /
                                             static_cast<double>(rowTotals[c[1]]);
    // Cell 6 is the percent, compared within 1e-4 to allow for rounding in the output.
    EXPECT_NEAR(std::stod(c[6]), want, 1e-4) << line;
    ++checked;
  }
  // Makes sure the loop actually compared cells and did not pass by skipping every line.
  EXPECT_GT(checked, 20);
}

TEST_F(BuiltCensus, AreasWhereAndUnions) {
  // The codes are "province.district", the same keys as built from persons_by_district below.
  const CommandResult a = zpdb("area " + db() + " DISTRICT --json");
  ASSERT_EQ(a.status, 0) << a.err;
  std::map<std::string, long long> got, expected;
  const auto areas = nlohmann::json::parse(a.out);
  for (const auto& e : areas["elements"])
    got[e["code"].get<std::string>()] = e["population"]["PERSON"].get<long long>();
  for (const auto& [prov, districts] : truth_["persons_by_district"].items())
    for (const auto& [dist, n] : districts.items()) expected[prov + "." + dist] = n.get<long long>();
  EXPECT_EQ(got, expected);

  const auto& byProvince = truth_["persons_by_province"];
  // Returns the total of a selection, or -1 when the command fails, a failure that is also
  // recorded.
  auto total = [&](const std::string& arguments) {
    const CommandResult r = zpdb("freq " + db() + " PERSON.SEX --json --unweighted " + arguments);
    EXPECT_EQ(r.status, 0) << arguments << "\n" << r.err;
    return r.status == 0 ? nlohmann::json::parse(r.out)[0]["total"].get<long long>() : -1;
  };
  // A --where on the text code and an --area on the province must select the same persons.
  EXPECT_EQ(total("--where \"PROV = '02'\""), byProvince["02"].get<long long>());
  EXPECT_EQ(total("--area PROVINCE=02"), byProvince["02"].get<long long>());
  // Several areas are a union; a district inside a province given too is counted once.
  EXPECT_EQ(total("--area PROVINCE=02 --area DISTRICT=02.001 --area PROVINCE=05"),
            byProvince["02"].get<long long>() + byProvince["05"].get<long long>());
  // The --where accepts both sex codes and is expected to drop no one, so --area and --where
  // combine to the two districts' persons.
  EXPECT_EQ(total("--area DISTRICT=01.002 --area DISTRICT=01.001 --where 'SEX = 2 or SEX = 1'"),
            expected["01.001"] + expected["01.002"]);
}

TEST_F(BuiltCensus, ExportsHoldEveryPerson) {
  // With --codes the raw codes are exported instead of labels.
  const std::string csv = dir_->file("persons.csv").string();
  // With --codes: the unknown ages keep their code 999.
  const CommandResult r = zpdb("export " + db() + " --entity PERSON --vars PROV,DIST,AGE --format csv --codes -o " + quoted(csv));
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "PROV,DIST,AGE");
  std::map<std::string, long long> byDistrict, ages, expectedDistricts, expectedAges;
  while (std::getline(in, line)) {
    const auto c = cells(line);
    ASSERT_EQ(c.size(), 3u) << line;
    // Codes are put through stoi so that zero padding does not matter: "02" and "001" become "2.1"
    // on both sides.
    byDistrict[std::to_string(std::stoi(c[0])) + "." + std::to_string(std::stoi(c[1]))]++;
    // Ages are keyed the same way, and 999 is kept as a code because of --codes.
    ages[std::to_string(std::stoi(c[2]))]++;
  }
  for (const auto& [prov, districts] : truth_["persons_by_district"].items())
    for (const auto& [dist, n] : districts.items())
      expectedDistricts[std::to_string(std::stoi(prov)) + "." + std::to_string(std::stoi(dist))] = n.get<long long>();
  for (const auto& [age, n] : truth_["freq"]["AGE"].items()) expectedAges[age] = n.get<long long>();
  EXPECT_EQ(byDistrict, expectedDistricts);
  EXPECT_EQ(ages, expectedAges);

  // Two areas and a selection.
  const std::string some = dir_->file("some.csv").string();
  ASSERT_EQ(zpdb("export " + db() + " --entity PERSON --vars SEX --area PROVINCE=03 --area PROVINCE=01 --where 'SEX = 2' "
                 "--format csv -o " + quoted(some)).status, 0);
  std::ifstream part(some);
  // Starting at -1 leaves the header line out of the count.
  long long rows = -1;  // the header
  while (std::getline(part, line)) ++rows;
  const CommandResult women = zpdb("freq " + db() + " PERSON.SEX --json --unweighted --area PROVINCE=01 --area PROVINCE=03");
  ASSERT_EQ(women.status, 0) << women.err;
  const auto bySex = nlohmann::json::parse(women.out);
  // The exported row count must equal the count of code 2 in the same two provinces.
  for (const auto& row : bySex[0]["rows"])
    if (row["code"] == "2") {
      EXPECT_EQ(rows, row["count"].get<long long>());
    }

  // The same export is checked as an SPSS .sav file and as a Stata .dta file.
  for (const bool sav : {true, false}) {
    const std::string file = dir_->file(sav ? "p.sav" : "p.dta").string();
    const CommandResult w = zpdb("export " + db() + " --entity PERSON --vars SEX,AGE --format " + (sav ? "sav" : "dta") +
                                 " -o " + quoted(file));
    ASSERT_EQ(w.status, 0) << w.err;
    const ReadBack rb = readBack(file, sav);
    EXPECT_EQ(rb.rows, persons());
    std::map<std::string, long long> sexes, unknownAges;
    for (double x : rb.numbers.at("SEX")) sexes[std::to_string(static_cast<int>(x))]++;
    for (std::size_t i = 0; i < rb.numbers.at("AGE").size(); ++i) {
      // SPSS keeps the code 999 as user-missing; Stata writes it as .a.
      const bool unknown = sav ? rb.userMissing.at("AGE")[i] && rb.numbers.at("AGE")[i] == 999
                               : rb.tags.at("AGE")[i] == 'a';
      // Each person found unknown under that format's own convention adds one.
      unknownAges["999"] += unknown ? 1 : 0;
    }
    std::map<std::string, long long> expectedSexes;
    for (const auto& [code, n] : truth_["freq"]["SEX"].items()) expectedSexes[code] = n.get<long long>();
    EXPECT_EQ(sexes, expectedSexes) << (sav ? "sav" : "dta");
    EXPECT_EQ(unknownAges["999"], truth_["age_unknown_999"].get<long long>()) << (sav ? "sav" : "dta");
  }
}

// A weighted frequency whose variable and weight are both packed on the
// counted entity, against sums made from the source lines. The weight EDUC is
// missing (99) or not applicable (98, blank) for some persons: they weigh 0.
TEST_F(BuiltCensus, WeightedFrequencyOfPackedVariables) {
  // Both fields are cut straight from the source lines, independent of the database.
  const std::vector<std::string> sexes = column("SEX"), educ = column("EDUC");
  std::map<std::string, double> expected;
  long long weighNothing = 0;
  for (std::size_t i = 0; i < sexes.size(); ++i) {
    // A blank, 98 or 99 weighs 0, and every other value weighs its number. A person with SEX "1"
    // and EDUC "07" adds 7 under "1".
    const bool absent = educ[i] == "  " || educ[i] == "98" || educ[i] == "99";
    weighNothing += absent ? 1 : 0;
    expected[sexes[i]] += absent ? 0 : std::stod(educ[i]);
  }
  // The data must contain some zero-weight persons, or this case would go untested.
  ASSERT_GT(weighNothing, 0);
  const CommandResult info = zpdb("info " + db() + " --json");
  ASSERT_EQ(info.status, 0) << info.err;
  const auto described = nlohmann::json::parse(info.out);
  for (const auto& e : described["entities"])
    for (const auto& v : e["variables"])
      if (v["name"] == "SEX" || v["name"] == "EDUC") {
        // Both variables must be stored packed, which is the case this test is about.
        EXPECT_EQ(v["format"], "PCK") << v.dump();
      }
  const CommandResult r = zpdb("freq " + db() + " PERSON.SEX --weight PERSON.EDUC --json");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out)[0];
  EXPECT_EQ(j["weight"], "PERSON.EDUC");
  std::map<std::string, double> got;
  for (const auto& row : j["rows"]) got[row["code"].get<std::string>()] = row["count"].get<double>();
  // The weights are whole numbers, so the sums compare exactly as doubles.
  EXPECT_EQ(got, expected);
}

// A text's missing and not-applicable values are told apart alike by the
// build report, freq and --where (OCCUP: "ZZZZ" missing, blank not applicable).
TEST_F(BuiltCensus, TextMissingAndNotApplicableAreOneClassification) {
  long long missing = 0, blank = 0;
  // "ZZZZ" is missing. A value of only spaces, or an empty one from a short line, is not
  // applicable, since find_first_not_of then finds nothing.
  for (const std::string& occup : column("OCCUP")) {
    missing += occup == "ZZZZ" ? 1 : 0;
    blank += occup.find_first_not_of(' ') == std::string::npos ? 1 : 0;
  }
  ASSERT_GT(missing, 0);
  ASSERT_GT(blank, 0);
  const CommandResult r = zpdb("freq " + db() + " PERSON.OCCUP --json --unweighted");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, long long> states;
  const auto occup = nlohmann::json::parse(r.out);
  for (const auto& row : occup[0]["rows"])
    if (row["state"] != "valid") states[row["state"].get<std::string>()] += row["count"].get<long long>();
  // Missing and notappl are the only non-valid states, each with its source count.
  EXPECT_EQ(states, (std::map<std::string, long long>{{"missing", missing}, {"notappl", blank}}));
  auto selected = [&](const std::string& where) {
    const CommandResult s = zpdb("freq " + db() + " PERSON.SEX --json --unweighted --where '" + where + "'");
    EXPECT_EQ(s.status, 0) << s.err;
    return s.status == 0 ? nlohmann::json::parse(s.out)[0]["total"].get<long long>() : -1;
  };
  // Each where form must select exactly the persons counted from the source.
  EXPECT_EQ(selected("OCCUP is notappl"), blank);
  EXPECT_EQ(selected("OCCUP is missing"), missing);
  const CommandResult info = zpdb("info " + db() + " --json");
  ASSERT_EQ(info.status, 0) << info.err;
  const auto described = nlohmann::json::parse(info.out);
  for (const auto& e : described["entities"])
    for (const auto& v : e["variables"])
      if (v["name"] == "OCCUP") {
        // The info report gives the same two counts for OCCUP.
        EXPECT_EQ(v["missing"].get<long long>(), missing);
        EXPECT_EQ(v["not_applicable"].get<long long>(), blank);
      }
}

// A level code made from a numeric item (PROV, labelled 1 to 10, kept as
// "01".."10") keeps its labels, and 7, 07 and its label select one province.
TEST_F(BuiltCensus, LevelCodesKeepLabelsAndMatchAsNumbers) {
  // PROV is read on the PROVINCE level, so there is one row per province.
  const CommandResult f = zpdb("freq " + db() + " PROVINCE.PROV --json --unweighted");
  ASSERT_EQ(f.status, 0) << f.err;
  std::map<std::string, std::string> labels;
  const auto provinces = nlohmann::json::parse(f.out);
  for (const auto& row : provinces[0]["rows"])
    labels[row["code"].get<std::string>()] = row["label"].get<std::string>();
  EXPECT_EQ(labels["01"], "Altamira");
  EXPECT_EQ(labels["07"], "Lagos Unidos");
  EXPECT_EQ(labels["10"], "Nueva \u00dcrsel");
  EXPECT_EQ(labels.size(), 10u);  // no code read as missing or not applicable
  // The code keeps no missing or not-applicable code of the number it was
  // (a not-applicable 101 cut to two characters read province 10 as one).
  std::ifstream dic(dir_->file("census.dic"));
  std::string line;
  bool prov = false;
  // A section header ends the PROV block, which starts at its Name=PROV line. No line inside that
  // block may set a missing or a not-applicable code.
  while (std::getline(dic, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') prov = false;
    if (line == "Name=PROV") prov = true;
    if (prov) {
      EXPECT_TRUE(line.rfind("Missing=", 0) != 0 && line.rfind("NotApplicable=", 0) != 0) << line;
    }
  }
  const long long seventh = truth_["persons_by_province"]["07"].get<long long>();
  // The number, the zero-padded code, the label in another letter case, and two where forms must
  // each select province 07's persons.
  for (const char* selection : {"--area PROVINCE=7", "--area PROVINCE=07", "--area 'PROVINCE=lagos unidos'",
                                      "--where 'PROV = 7'", "--where \"PROV = '07'\""}) {
    const CommandResult r = zpdb("freq " + db() + " PERSON.SEX --json --unweighted " + selection);
    ASSERT_EQ(r.status, 0) << selection << "\n" << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)[0]["total"].get<long long>(), seventh) << selection;
  }
}

// Every exported value against the generator's own CSV of the persons: texts
// with accents filling their width, commas and quotes, level codes with their
// labels, reals with their decimals, missing values.
TEST_F(BuiltCensus, ExportsKeepEveryValueOfTheSource) {
  std::ifstream source((dir_->path() / "census" / "census_persons.csv").string());
  std::string line;
  std::getline(source, line);
  const std::vector<std::string> names = cells(line);
  // Returns the index of a header name, or names.size() if it is absent.
  const auto column = [&names](const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  const std::size_t prov = column("PROV"), age = column("AGE"), weight = column("WEIGHT"), name = column("NAME");
  // A name as the database holds it: 8-bit storage (Windows-1252) keeps "?"
  // for a character it cannot hold; UTF-8 storage keeps every one.
  const CommandResult info = zpdb("info " + db() + " --json");
  ASSERT_EQ(info.status, 0) << info.err;
  std::string nameFormat;
  const auto infoJson = nlohmann::json::parse(info.out);
  for (const auto& e : infoJson["entities"])
    for (const auto& v : e["variables"])
      if (v["name"] == "NAME") nameFormat = v["format"].get<std::string>();
  // For CHR storage the text goes out to 8 bits and back, so a character that cannot be held
  // becomes "?" as the database has it. Any other format keeps the text unchanged.
  const auto stored = [&nameFormat](const std::string& text) {
    return nameFormat == "CHR" ? toUtf8(fromAnsi(toAnsi(fromUtf8(text)))) : text;
  };
  std::vector<std::vector<std::string>> persons;
  while (std::getline(source, line)) {
    persons.push_back(cells(line));
    persons.back()[name] = stored(persons.back()[name]);
  }
  // The source holds one row per person, in the order the export writes them.
  ASSERT_EQ(static_cast<long long>(persons.size()), this->persons());

  const std::string csv = dir_->file("values.csv").string();
  // Without --codes a missing or not-applicable value exports as an empty cell.
  ASSERT_EQ(zpdb("export " + db() + " --entity PERSON --vars PROV,AGE,WEIGHT,NAME --format csv -o " + quoted(csv)).status, 0);
  std::ifstream in(csv);
  std::getline(in, line);
  ASSERT_EQ(line, "PROV,AGE,WEIGHT,NAME");
  for (const auto& p : persons) {
    ASSERT_TRUE(std::getline(in, line));
    const auto c = cells(line);
    ASSERT_EQ(c.size(), 4u) << line;
    EXPECT_EQ(c[0], p[prov]);
    // Unknown (999) and blank ages are missing and not applicable: empty cells.
    EXPECT_EQ(c[1], p[age] == "999" ? "" : p[age]) << line;
    // The weight must be empty in both or in neither. When present it is compared as a number, so
    // a formatting difference does not matter.
    EXPECT_EQ(c[2].empty(), p[weight].empty()) << line;
    if (!c[2].empty()) {
      EXPECT_DOUBLE_EQ(std::stod(c[2]), std::stod(p[weight])) << line;
    }
    EXPECT_EQ(c[3], p[name]) << line;
  }

  for (const bool sav : {true, false}) {
    const std::string file = dir_->file(sav ? "values.sav" : "values.dta").string();
    const CommandResult w = zpdb("export " + db() + " --entity PERSON --vars PROV,AGE,WEIGHT,NAME --format " +
                                 (sav ? "sav" : "dta") + " -o " + quoted(file));
    ASSERT_EQ(w.status, 0) << w.err;
    const ReadBack rb = readBack(file, sav);
    ASSERT_EQ(rb.texts.at("NAME").size(), persons.size());
    for (std::size_t i = 0; i < persons.size(); ++i) {
      EXPECT_EQ(rb.texts.at("NAME")[i], persons[i][name]) << i;
      // PROV comes back as a number, so the source's "01" is compared as 1.
      EXPECT_EQ(rb.numbers.at("PROV")[i], std::stoi(persons[i][prov])) << i;
      if (!persons[i][weight].empty()) {
        EXPECT_DOUBLE_EQ(rb.numbers.at("WEIGHT")[i], std::stod(persons[i][weight])) << i;
      }
    }
    // The PROV label set starts with codes 1 and 2 and their labels, in code=label; form.
    EXPECT_EQ(rb.labelSets.at(rb.labelSetOf.at("PROV")).substr(0, 23), "1=Altamira;2=Bajo R\xc3\xado;")
        << (sav ? "sav" : "dta");
    if (sav) {
      // AGE fits three digits with no decimals.
      EXPECT_EQ(rb.formats.at("AGE"), "F3.0");
      EXPECT_EQ(rb.formats.at("WEIGHT"), "F8.2");  // the range the source holds, two decimals
    } else {
      // PROV and AGE get integer types sized to their values, and WEIGHT, which has decimals, a
      // double.
      EXPECT_EQ(rb.types.at("PROV"), READSTAT_TYPE_INT8);
      EXPECT_EQ(rb.types.at("AGE"), READSTAT_TYPE_INT16);  // 0 to 110
      EXPECT_EQ(rb.types.at("WEIGHT"), READSTAT_TYPE_DOUBLE);
    }
  }
}

}  // namespace
}  // namespace zpdb::testing
