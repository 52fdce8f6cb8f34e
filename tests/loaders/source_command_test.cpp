// zpdb source: fields, record counts and first records of a source file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "loaders/loader_support.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

const fs::path kCspro = corpus("cspro");

// Puts the path in single quotes so that it stays one argument in the command string given to
// runZpdb.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(SourceCommand, DescribesCsproDataAndShowsTheFirstRecordsAsJson) {
  REQUIRE_CORPUS_FILE(kCspro / "popstan_census.dat");
  const CommandResult r = runZpdb("source " + quote(kCspro / "popstan_census.dat") + " --dictionary " +
                                  quote(kCspro / "popstan_census_7.7.dcf") + " --json --head 2");
  ASSERT_EQ(r.status, 0) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["type"], "CSPRO");  // guessed from the extension
  EXPECT_EQ(doc["records"], 29143);
  EXPECT_EQ(doc["groups"].size(), 2u);
  ASSERT_EQ(doc["head"].size(), 2u);
  // The first record of the file is a PERSON, not the housing record of its questionnaire.
  EXPECT_EQ(doc["head"][0]["record"], "PERSON");
  EXPECT_EQ(doc["head"][0]["values"]["P04_AGE"], 19);
  // A value that is not applicable comes out as an object with an empty "notApplicable" member
  // rather than as a number.
  EXPECT_EQ(doc["head"][1]["values"]["P12_WORKING"], (nlohmann::json{{"notApplicable", ""}}));
  bool province = false;
  // The fields are searched for PROVINCE. Its first value label and its group are checked, and the
  // flag makes the test fail if the field is absent.
  for (const auto& f : doc["fields"])
    if (f["name"] == "PROVINCE") {
      province = true;
      EXPECT_EQ(f["valueLabels"][0]["label"], "Artesia");
      EXPECT_EQ(f["group"], "COMMON");
    }
  EXPECT_TRUE(province);
}

TEST(SourceCommand, GuessesTheTypeAndPrintsATable) {
  REQUIRE_CORPUS_FILE(kCspro / "capi_household.csdb");
  const CommandResult r = runZpdb("source " + quote(kCspro / "capi_household.csdb") + " --head 1");
  ASSERT_EQ(r.status, 0) << r.out;
  // With no --json the command prints a table, whose heading gives the type it guessed and the
  // record count.
  EXPECT_NE(r.out.find("CSDB, 14 records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LINCOLN DAVIS"), std::string::npos);
}

// Whatever the line ends and the characters, the command sees the records the
// build sees: lines end at CR as at LF, columns of a UTF-8 line count characters.
TEST(SourceCommand, CrLineEndsUtf8ColumnsAndInchMarks) {
  TempDir dir;
  dir.write("people.ddf",
            "[General]\nDataSetType=ASCII1\nFields=2\n[Field1]\nName=NAME\nStart=1\nSize=5\nType=STRING\n"
            "[Field2]\nName=AGE\nStart=6\nSize=3\nType=NUMERIC\n");
  // Three lines end in a lone CR. NAME is columns 1 to 5 and AGE columns 6 to 8. In the first and
  // third lines a name character takes two bytes, so AGE reads " 34" and "  7" only if columns
  // count characters rather than bytes.
  dir.write("people.txt", "Kova\xC4\x8D 34\rSmith 51\r\xC5\xA0ubi\xC4\x87  7\r");
  const CommandResult fixed = runZpdb("source " + quote(dir.file("people.txt")) + " --layout " +
                                      quote(dir.file("people.ddf")) + " --json --head 5");
  ASSERT_EQ(fixed.status, 0) << fixed.out;
  const nlohmann::json doc = nlohmann::json::parse(fixed.out);
  EXPECT_EQ(doc["records"], 3);
  ASSERT_EQ(doc["head"].size(), 3u);
  EXPECT_EQ(doc["head"][0]["values"]["NAME"], "Kova\xC4\x8D");
  EXPECT_EQ(doc["head"][0]["values"]["AGE"], 34);
  EXPECT_EQ(doc["head"][2]["values"]["AGE"], 7);

  // CSV with lone CR line ends and a header row. Two unquoted cells end in a bare double quote,
  // and the last cell is quoted with doubled quotes inside. Four records must come from this.
  dir.write("parts.csv", "item,size\rscrew,3\"\rnail,2\"\rbolt,1\rnut,\"5\"\"\"\r");
  const CommandResult csv = runZpdb("source " + quote(dir.file("parts.csv")) + " --json");
  ASSERT_EQ(csv.status, 0) << csv.out;
  const nlohmann::json parts = nlohmann::json::parse(csv.out);
  EXPECT_EQ(parts["records"], 4);
  ASSERT_EQ(parts["fields"].size(), 2u);
  EXPECT_EQ(parts["fields"][1]["name"], "size");
}

TEST(SourceCommand, ErrorsAndBadUsage) {
  TempDir dir;
  dir.write("x.unknown", "abc\n");
  dir.write("bad.csv", "a,b\n1,2,3\n");
  struct Case {
    std::string args;
    int status;
    const char* message;
  } const cases[] = {
      {"source " + quote(dir.file("missing.csv")), 1, "no such file"},
      {"source " + quote(dir.file("x.unknown")), 64, "cannot tell the type"},
      {"source " + quote(dir.file("x.unknown")) + " --type NOPE", 64, "no loader reads the type NOPE"},
      {"source " + quote(dir.file("bad.csv")) + " --head 5", 1, "bad.csv: line 2: 3 cells"},
      {"source " + quote(dir.file("x.unknown")) + " --type CSPRO", 1, "x.dcf"},
      {"source", 64, ""},
  };
  for (const Case& c : cases) {
    const CommandResult r = runZpdb(c.args, ErrorOutput::Separate);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
}

}  // namespace
}  // namespace zpdb::testing
