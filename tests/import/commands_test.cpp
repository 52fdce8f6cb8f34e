// The zpdb lookup check and zpdb scan commands, run as the real binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

std::string quoted(const Text& path) { return "'" + toUtf8(path) + "'"; }

const std::string kLayout = std::string("'") + ZPDB_TEST_DATA_DIR + "/dictionaries/census.ddf'";

TEST(LookupCommand, ExitStatusFollowsTheFindings) {
  TempDir dir{"zpdb-lookup-cmd"};
  const Text clean = dir.write("clean.txt", "01;North\n02;South\n03;North\n");
  const Text faulty = dir.write("faulty.txt", "01,North\n02,South\n003,East\n01,Again\n");
  CommandResult r = runZpdb("lookup check " + quoted(clean) + " --separator semicolon");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("3 pairs, 2 distinct values, 0 findings"), std::string::npos) << r.out;

  r = runZpdb("lookup check " + quoted(faulty) + " --separator comma --json");
  EXPECT_EQ(r.status, 2);
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["pairs"], 3);
  ASSERT_EQ(doc["messages"].size(), 2u);
  EXPECT_EQ(doc["messages"][0]["line"], 3);
  EXPECT_EQ(doc["messages"][1]["text"], "Key 01 already exists");

  r = runZpdb("lookup check " + quoted(dir.text("absent.txt")), ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was not found"), std::string::npos);
  EXPECT_EQ(runZpdb("lookup check " + quoted(clean) + " --separator pipe").status, 64);
  EXPECT_EQ(runZpdb("lookup").status, 64);
}

TEST(ScanCommand, ProfilesAFixedColumnField) {
  TempDir dir{"zpdb-scan-cmd"};
  // Housing records (type 1) hold no AGE; 999 is AGE's missing code.
  const Text data = dir.write("census.dat",
                              "1D000013\n2D000011 340012345\n2D000012 45   5000\n2D000011   \n"
                              "2D000012999   0100\n1D000025\n2D000021 12       \n2D000011 34\n");
  CommandResult r = runZpdb("scan " + quoted(data) + " AGE --layout " + kLayout + " --json");
  ASSERT_EQ(r.status, 0);
  const auto bounds = nlohmann::json::parse(r.out);
  EXPECT_EQ(bounds["records"], 6);
  EXPECT_EQ(bounds["blank"], 1);
  EXPECT_EQ(bounds["missing"], 1);
  EXPECT_EQ(bounds["minimum"]["value"], "12");
  EXPECT_EQ(bounds["maximum"]["value"], "45");

  r = runZpdb("scan " + quoted(data) + " AGE --layout " + kLayout + " --values --json");
  ASSERT_EQ(r.status, 0);
  const auto values = nlohmann::json::parse(r.out)["values"];
  ASSERT_EQ(values.size(), 5u);
  EXPECT_EQ(values[1]["value"], "34");
  EXPECT_EQ(values[1]["count"], 2);
  EXPECT_EQ(values[4]["value"], "MISSING");

  r = runZpdb("scan " + quoted(data) + " NOPE --layout " + kLayout, ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no field NOPE"), std::string::npos);
  EXPECT_EQ(runZpdb("scan " + quoted(dir.text("absent.dat")) + " AGE --layout " + kLayout).status, 1);
  EXPECT_EQ(runZpdb("scan " + quoted(data)).status, 64);
}

}  // namespace
}  // namespace zpdb::testing
