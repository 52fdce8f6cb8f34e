// `zpdb new` as a user runs it: the ranges and absent-value codes it proposes
// (so that the build and the readers classify a value alike), --move-up, and
// --type.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace zpdb::testing
