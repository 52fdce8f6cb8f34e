// `zpdb new` as a user runs it: the ranges and absent-value codes it proposes
// (so that the build and the readers classify a value alike), --move-up, and
// --type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

const nlohmann::json* findVariable(const nlohmann::json& report, const std::string& entity, const std::string& name) {
  for (const auto& v : report["variables"])
    if (v["entity"] == entity && v["variable"] == name) return &v;
  return nullptr;
}

class NewCommand : public ::testing::Test {
 protected:
  CommandResult make(const std::string& arguments) {
    std::string command = "new ";
    command.append(arguments).append(" -o '").append(dic_.string()).append("'");
    return runZpdb(command, ErrorOutput::Merged);
  }
  nlohmann::json build() {
    const CommandResult built = runZpdb("build --quiet '" + dic_.string() + "' -o '" + db_.string() + "'",
                                        ErrorOutput::Merged);
    EXPECT_EQ(built.status, 0) << built.out;
    std::ifstream in(db_ / "build-report.json");
    return built.status == 0 ? nlohmann::json::parse(in) : nlohmann::json();
  }

  TempDir temp_{"zpdb-new"};
  fs::path dic_ = temp_.path() / "census.dic";
  fs::path db_ = temp_.path() / "census.db";
};

// The example census: AGE is 3 columns with missing code 999 and no range;
// 5 persons have 999 (counted with awk: person lines, columns 12-14).
TEST_F(NewCommand, ProposedRangesPackNarrowlyAndClassify999AsMissingEverywhere) {
  const fs::path examples = fs::path(ZPDB_DATA_DIR) / "examples";
  const CommandResult made = make("'" + (examples / "census_m.txt").string() + "' --layout '" +
                                  (examples / "census_m.ddf").string() + "' --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING");
  ASSERT_EQ(made.status, 0) << made.out;
  const nlohmann::json r = build();
  ASSERT_FALSE(r.is_null());
  const nlohmann::json* age = findVariable(r, "PERSON", "AGE");
  const nlohmann::json* sex = findVariable(r, "PERSON", "SEX");
  ASSERT_TRUE(age != nullptr && sex != nullptr);
  EXPECT_EQ((*age)["missing"], 5);
  EXPECT_EQ((*age)["width"], 10);  // 0-998, missing 999, not applicable 1000
  EXPECT_EQ((*sex)["width"], 4);   // 0-9 and two codes above
  const CommandResult freq = runZpdb("freq '" + db_.string() + "' AGE", ErrorOutput::Merged);
  ASSERT_EQ(freq.status, 0) << freq.out;
  EXPECT_EQ(freq.out.find("\n999 "), std::string::npos) << freq.out;
  EXPECT_NE(freq.out.find("\nmissing             5"), std::string::npos) << freq.out;
}

TEST_F(NewCommand, MoveUpPutsConstantFieldsOnTheirHighestLevel) {
  // REGNAME is constant per region, HHSIZE per household, AGE nowhere.
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "REGION,REGNAME,HH,HHSIZE,AGE\n"
                        "1,North,11,2,34\n1,North,11,2,30\n1,North,12,1,61\n"
                        "2,South,21,3,5\n2,South,21,3,40\n2,South,21,3,38\n";
  const CommandResult made = make("'" + csv.string() + "' --levels REGION,HH:HOUSEHOLD --move-up --leaf PERSON");
  ASSERT_EQ(made.status, 0) << made.out;
  EXPECT_NE(made.out.find("REGNAME moved up to REGION"), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("HHSIZE moved up to HOUSEHOLD"), std::string::npos) << made.out;
  EXPECT_EQ(made.out.find("AGE moved"), std::string::npos) << made.out;
  const nlohmann::json r = build();
  ASSERT_FALSE(r.is_null());
  ASSERT_NE(findVariable(r, "REGION", "REGNAME"), nullptr);
  EXPECT_EQ((*findVariable(r, "HOUSEHOLD", "HHSIZE"))["valid"], 3);
  EXPECT_EQ((*findVariable(r, "PERSON", "AGE"))["valid"], 6);

  // An element whose records do not come together cannot be judged.
  std::ofstream(csv, std::ios::app) << "1,North,13,1,20\n";
  const CommandResult unsorted = make("'" + csv.string() + "' --levels REGION,HH --move-up");
  EXPECT_EQ(unsorted.status, 1);
  EXPECT_NE(unsorted.out.find("record 7 is out of the order"), std::string::npos) << unsorted.out;
}

TEST_F(NewCommand, TypeForcesTheLoaderOrIsRefused) {
  const fs::path csv = temp_.path() / "data.raw";  // an extension that names no type
  std::ofstream(csv) << "A,B\n1,2\n3,4\n";
  EXPECT_EQ(make("'" + csv.string() + "'").status, 64);
  ASSERT_EQ(make("'" + csv.string() + "' --type CSV").status, 0);
  const nlohmann::json r = build();
  ASSERT_FALSE(r.is_null());
  EXPECT_EQ(r["records"], 2);
  EXPECT_EQ(make("'" + csv.string() + "' --type SPSS").status, 1);  // not a statistics file
  const fs::path examples = fs::path(ZPDB_DATA_DIR) / "examples";
  EXPECT_EQ(make("'" + (examples / "census_m.txt").string() + "' --layout '" + (examples / "census_m.ddf").string() +
                 "' --type CSV")
                .status,
            64);
}

// Values a proposal used to lose: negative numbers and a 12-digit identifier
// of a CSV (no range given: the default one held neither), text outside
// Windows-1252 (stored as "?"), and the fractions of a real column whose
// format announces no decimals.
TEST_F(NewCommand, ProposalsHoldEveryValueOfTheSource) {
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "ID,NAME,SHIFT,SHARE\n"
                        "123456789012,Kova\xC4\x8D,-5,1\n"
                        "123456789013,\xC5\xA0ubi\xC4\x87,-200,2.5\n"
                        "3,Smith,7,0.125\n";
  ASSERT_EQ(make("'" + csv.string() + "'").status, 0);
  const nlohmann::json r = build();
  ASSERT_FALSE(r.is_null());
  for (const char* name : {"ID", "NAME", "SHIFT", "SHARE"}) {
    const nlohmann::json* v = findVariable(r, "RECORD", name);
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ((*v)["valid"], 3) << name << " " << v->dump();
  }
  const auto freq = [&](const std::string& variable) {
    const CommandResult f = runZpdb("freq '" + db_.string() + "' " + variable + " --unweighted", ErrorOutput::Merged);
    EXPECT_EQ(f.status, 0) << f.out;
    return f.out;
  };
  const std::string ids = freq("ID"), names = freq("NAME"), shifts = freq("SHIFT"), shares = freq("SHARE");
  EXPECT_NE(ids.find("123456789013"), std::string::npos) << ids;
  EXPECT_NE(names.find("Kova\xC4\x8D"), std::string::npos) << names;
  EXPECT_NE(names.find("\xC5\xA0ubi\xC4\x87"), std::string::npos) << names;
  EXPECT_NE(shifts.find("-200"), std::string::npos) << shifts;
  EXPECT_NE(shares.find("0.125"), std::string::npos) << shares;
}

// Stata float columns whose display format fixes no decimals hold fractions:
// the proposal stores them as reals, and the build places every record.
TEST_F(NewCommand, StataFloatsWithoutDeclaredDecimalsBuild) {
  const fs::path stata = fs::path(ZPDB_CORPUS_DIR) / "stata";
  if (!fs::exists(stata / "types.dta")) GTEST_SKIP() << "corpus not present";
  for (const char* file : {"types.dta", "notes.dta", "missing_test.dta", "tagged-na-double.dta"}) {
    const CommandResult made = make("'" + (stata / file).string() + "'");
    ASSERT_EQ(made.status, 0) << file << "\n" << made.out;
    const CommandResult built =
        runZpdb("build --quiet '" + dic_.string() + "' -o '" + db_.string() + "'", ErrorOutput::Merged);
    EXPECT_EQ(built.status, 0) << file << "\n" << built.out;
    fs::remove_all(db_);
  }
}

// An output that names an input of the command is refused before anything is
// written; the inputs keep their bytes.
TEST_F(NewCommand, RefusesAnOutputThatWouldReplaceAnInput) {
  const fs::path csv = temp_.path() / "data.csv";
  const fs::path ddf = temp_.path() / "layout.ddf";
  const fs::path dcf = temp_.path() / "census.dcf";
  const std::string csvBytes = "A,B\n1,2\n";
  std::ofstream(csv) << csvBytes;
  std::ofstream(ddf) << "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=A\nStart=1\nSize=1\nType=NUMERIC\n";
  std::ofstream(dcf) << "[Dictionary]\nVersion=CSPro 7.7\nName=C\n";
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  struct Case {
    std::string arguments;
    const char* message;
  } const cases[] = {
      {q(csv) + " -o " + q(csv), "would overwrite the source"},
      {q(csv) + " --layout " + q(ddf) + " -o " + q(ddf), "would overwrite the layout"},
      {q(csv) + " --dictionary " + q(dcf) + " -o " + q(dcf), "would overwrite the CSPro dictionary"},
      {q(csv) + " --dictionary " + q(dcf) + " -o " + q(temp_.path() / "data.ddf"), "also the name of the layout"},
      {q(csv) + " --dictionary " + q(dcf) + " -o " + q(temp_.path() / "data.csv"), "would overwrite the source"},
      // The layout written beside the dictionary would replace the source.
      {q(temp_.path() / "src.ddf") + " --dictionary " + q(dcf) + " -o " + q(temp_.path() / "src.dic"),
       "would overwrite the source"},
  };
  std::ofstream(temp_.path() / "src.ddf") << csvBytes;
  for (const Case& c : cases) {
    const CommandResult r = runZpdb("new " + c.arguments, ErrorOutput::Merged);
    EXPECT_EQ(r.status, 1) << c.arguments << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
  }
  std::ifstream in(csv, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), csvBytes);
  std::ifstream src(temp_.path() / "src.ddf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(src), {}), csvBytes);
}

// What `new` cannot use is refused before anything is read or written, with
// what to do: a source that does not exist, a --levels field that is not an
// identification field (or no field), an SQLite database given as text.
TEST_F(NewCommand, RefusesEarlyInWords) {
  const fs::path examples = fs::path(ZPDB_DATA_DIR) / "examples";
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  const std::string layout = " --layout " + q(examples / "census_m.ddf");
  const fs::path sqlite = temp_.path() / "census.csdb";
  std::ofstream(sqlite, std::ios::binary) << std::string("SQLite format 3\0", 16) << std::string(84, '\1');
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  } const cases[] = {
      {q(temp_.path() / "nowhere.dat") + " --dictionary " + q(temp_.path() / "nowhere.dcf"), 1,
       "nowhere.dat: no such file"},
      {q(temp_.path() / "nowhere.csv"), 1, "nowhere.csv: no such file"},
      {q(temp_.path()), 1, ": not a file"},
      {q(examples / "census_m.txt") + layout + " --levels PROV:PROVINCE,SEX", 64,
       "--levels: SEX is a field of record PERSON, not an identification field of the dictionary; the "
       "identification fields are PROV, DIST, DWNUM"},
      {q(examples / "census_m.txt") + layout + " --levels PROVX", 64,
       "--levels: the source has no field PROVX; did you mean PROV?"},
      {q(sqlite) + layout, 1, "census.csdb is an SQLite file (such as CSPro data in its .csdb container), not text data; export its data"},
      {q(sqlite) + " --type CSV", 1, "is an SQLite file"},
  };
  for (const Case& c : cases) {
    const CommandResult r = make(c.arguments);
    EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.out;
    EXPECT_EQ(r.out.rfind("zpdb new: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_FALSE(fs::exists(dic_)) << c.arguments;
  }
}

// Source names that are no identifiers ("hh id" of a CSV header, 2010pop,
// first-name) become identifiers, unique within their entity (first_name
// taken twice), keep the source's name as their label, and still read their
// column: the database answers under the new names.
TEST_F(NewCommand, RepairsFieldNamesIntoIdentifiersAndKeepsThemAsLabels) {
  const fs::path csv = temp_.path() / "people.csv";
  std::ofstream(csv) << "hh id,2010pop,first-name,first_name,AGE\n1,5,Ann,Bob,30\n1,5,Cy,Di,41\n2,7,Ed,Fa,52\n";
  const CommandResult made = make("'" + csv.string() + "' --levels 'hh id:HOUSEHOLD' --leaf PERSON");
  ASSERT_EQ(made.status, 0) << made.out;
  const CommandResult checked = runZpdb("check '" + dic_.string() + "'", ErrorOutput::Merged);
  EXPECT_EQ(checked.out.find("Error"), std::string::npos) << checked.out;
  const nlohmann::json r = build();
  ASSERT_FALSE(r.is_null());
  const CommandResult info = runZpdb("info '" + dic_.string() + "'", ErrorOutput::Merged);
  struct Expected {
    const char* entity;
    const char* name;
    const char* label;  // the source's name, or its own label
  } const expected[] = {
      {"HOUSEHOLD", "hh_id", "hh id"}, {"PERSON", "_2010pop", "2010pop"},   {"PERSON", "first_name", "first-name"},
      {"PERSON", "first_name1", "first_name"}, {"PERSON", "AGE", ""},
  };
  for (const Expected& e : expected) {
    EXPECT_NE(findVariable(r, e.entity, e.name), nullptr) << e.name;
    if (*e.label != 0) {
      EXPECT_NE(info.out.find(std::string(e.name) + " "), std::string::npos) << info.out;
    }
  }
  const CommandResult freq = runZpdb("freq '" + db_.string() + "' first_name1 --json", ErrorOutput::Merged);
  ASSERT_EQ(freq.status, 0) << freq.out;
  const auto j = nlohmann::json::parse(freq.out);
  EXPECT_EQ(j[0]["total"], 3);
  EXPECT_NE(freq.out.find("\"Fa\""), std::string::npos) << freq.out;
  const CommandResult pop = runZpdb("freq '" + db_.string() + "' _2010pop --json", ErrorOutput::Merged);
  EXPECT_NE(pop.out.find("\"7\""), std::string::npos) << pop.out;
}

}  // namespace
}  // namespace zpdb::testing
