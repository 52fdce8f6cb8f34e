// The zpdb lookup (check, add, remove) and zpdb scan commands, run as the real binary.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

// Wraps the UTF-8 path in single quotes so that a path with blanks stays one argument of the
// command line.
std::string quoted(const Text& path) { return "'" + toUtf8(path) + "'"; }

// The census layout from the test data folder, quoted the same way for --layout.
const std::string kLayout = std::string("'") + ZPDB_TEST_DATA_DIR + "/dictionaries/census.ddf'";

// Exit statuses are checked together: 0 for a clean table, 2 when there are findings, 1 when the
// file cannot be read, and 64 for wrong usage (an unknown separator or no subcommand).
TEST(LookupCommand, ExitStatusFollowsTheFindings) {
  TempDir dir{"zpdb-lookup-cmd"};
  const Text clean = dir.write("clean.txt", "01;North\n02;South\n03;North\n");
  const Text faulty = dir.write("faulty.txt", "01,North\n02,South\n003,East\n01,Again\n");
  // Three lines give 3 pairs; North appears twice, so there are 2 distinct values.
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

  // Separate keeps stderr in r.err, so the error message can be checked apart from r.out.
  r = runZpdb("lookup check " + quoted(dir.text("absent.txt")), ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("was not found"), std::string::npos);
  EXPECT_EQ(runZpdb("lookup check " + quoted(clean) + " --separator pipe").status, 64);
  EXPECT_EQ(runZpdb("lookup").status, 64);
}

TEST(LookupCommand, AddAndRemoveRewriteTheDictionaryAndInfoListsTheLookups) {
  TempDir dir{"zpdb-lookup-add"};
  const Text dic = dir.write("census.dic",
                             "[General]\r\nEntities=2\r\nDatasets=0\r\nVersion=7.0.0.0\r\nName=CENSUS\r\n"
                             "[Entity1]\r\nName=COUNTRY\r\nChild=PROVINCE\r\nSelectable=0\r\n"
                             "[Entity2]\r\nName=PROVINCE\r\nParent=COUNTRY\r\nSelectable=0\r\n"
                             "[Variable1]\r\nEntName=PROVINCE\r\nName=PROV\r\nType=STRING\r\n"
                             "DataSetType=CHR\r\nFieldSize=2\r\n");
  dir.write("tables/provinces.txt", "01;North Cape\n02;South\n");
  const std::string table = quoted(dir.text("tables/provinces.txt"));
  // Adding a lookup rewrites the dictionary file in place; its text is read back below to check
  // the keys written.
  CommandResult r = runZpdb("lookup add " + quoted(dic) + " PROVNAMES " + table + " --separator semicolon");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Lookup PROVNAMES"), std::string::npos) << r.out;
  const std::string saved = toUtf8(dic);
  // The rewritten dictionary is read whole in binary mode, so the CRLF line ends stay in the text
  // and the finds below can match "\r\n".
  const std::string text = [&] {
    std::ifstream in(saved, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(text.find("Ident=PROVNAMES\r\n"), std::string::npos) << text;
  // The data file is stored relative to the dictionary's folder, while info reports it as the full
  // path.
  EXPECT_NE(text.find("DataFile=tables/provinces.txt\r\n"), std::string::npos) << "relative to the dictionary";
  EXPECT_NE(text.find("Separator=3\r\n"), std::string::npos);

  r = runZpdb("info " + quoted(dic) + " --json");
  ASSERT_EQ(r.status, 0);
  const auto lookups = nlohmann::json::parse(r.out)["lookups"];
  ASSERT_EQ(lookups.size(), 1u) << r.out;
  EXPECT_EQ(lookups[0]["name"], "PROVNAMES");
  EXPECT_EQ(lookups[0]["separator"], "semicolon");
  EXPECT_EQ(lookups[0]["file"], toUtf8(dir.text("tables/provinces.txt")));
  r = runZpdb("info " + quoted(dic));
  // The text form of info lists each lookup with its separator's name.
  EXPECT_NE(r.out.find("Lookups: 1\n  PROVNAMES (semicolon separated) "), std::string::npos) << r.out;

  // Refused, each with its reason and the dictionary unchanged.
  const struct {
    std::string arguments;
    std::string message;
  } refused[] = {
      {"add " + quoted(dic) + " PROVNAMES " + table, "has a lookup PROVNAMES already"},
      {"add " + quoted(dic) + " OTHER " + quoted(dir.text("absent.txt")), "does not exist"},
      {"add " + quoted(dic) + " OTHER " + table + " --separator comma", "holds no key and value separated by comma"},
      {"remove " + quoted(dic) + " OTHER", "has no lookup OTHER (it has PROVNAMES)"},
  };
  // Each refused run must end with status 1 and state its reason on stderr.
  for (const auto& c : refused) {
    r = runZpdb("lookup " + c.arguments, ErrorOutput::Separate);
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }

  r = runZpdb("lookup remove " + quoted(dic) + " PROVNAMES");
  ASSERT_EQ(r.status, 0) << r.out;
  r = runZpdb("info " + quoted(dic) + " --json");
  EXPECT_EQ(nlohmann::json::parse(r.out)["lookups"].size(), 0u);
  // A second removal fails, and the message says there is no lookup left.
  r = runZpdb("lookup remove " + quoted(dic) + " PROVNAMES", ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("has no lookup PROVNAMES (it has none)"), std::string::npos) << r.err;
}

// The dictionary declares PROVNAMES and a LOOKUP variable whose Field names it. Removing the
// lookup must be refused, and the message names the variable as ENTITY.VARIABLE.
TEST(LookupCommand, RemoveRefusesALookupAVariableTakesItsValuesFrom) {
  TempDir dir{"zpdb-lookup-remove"};
  dir.write("provinces.txt", "01 North\n");
  const Text dic = dir.write("census.dic",
                             "[General]\r\nEntities=2\r\nDatasets=0\r\nLookups=1\r\nVersion=7.0.0.0\r\nName=CENSUS\r\n"
                             "[Lookup1]\r\nIdent=PROVNAMES\r\nDataFile=provinces.txt\r\nSeparator=0\r\n"
                             "[Entity1]\r\nName=COUNTRY\r\nChild=PROVINCE\r\nSelectable=0\r\n"
                             "[Entity2]\r\nName=PROVINCE\r\nParent=COUNTRY\r\nSelectable=0\r\n"
                             "[Variable1]\r\nEntName=PROVINCE\r\nName=PROVNAME\r\nType=STRING\r\n"
                             "DataSetType=LOOKUP\r\nFileName=provinces.txt\r\nField=PROVNAMES\r\nFieldSize=12\r\n");
  const CommandResult r = runZpdb("lookup remove " + quoted(dic) + " PROVNAMES", ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("variable PROVINCE.PROVNAME takes its values from lookup PROVNAMES"), std::string::npos)
      << r.err;
}

TEST(ScanCommand, ProfilesAFixedColumnField) {
  TempDir dir{"zpdb-scan-cmd"};
  // Housing records (type 1) hold no AGE; 999 is AGE's missing code.
  const Text data = dir.write("census.dat",
                              "1D000013\n2D000011 340012345\n2D000012 45   5000\n2D000011   \n"
                              "2D000012999   0100\n1D000025\n2D000021 12       \n2D000011 34\n");
  // Six of the eight lines start with "2", the person records; the "1" lines are the housing
  // records and are not counted. Among the six, one AGE is blank and one is 999, and the rest run
  // from 12 to 45.
  CommandResult r = runZpdb("scan " + quoted(data) + " AGE --layout " + kLayout + " --json");
  ASSERT_EQ(r.status, 0);
  const auto bounds = nlohmann::json::parse(r.out);
  EXPECT_EQ(bounds["records"], 6);
  EXPECT_EQ(bounds["blank"], 1);
  EXPECT_EQ(bounds["missing"], 1);
  EXPECT_EQ(bounds["minimum"]["value"], "12");
  EXPECT_EQ(bounds["maximum"]["value"], "45");

  // With --values, each distinct value gets a count. "34" appears in two records, and the missing
  // code is reported as "MISSING" in the last entry.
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
  // A scan with no field and no layout is a usage error, 64, not a failure to read.
  EXPECT_EQ(runZpdb("scan " + quoted(data)).status, 64);
}

}  // namespace
}  // namespace zpdb::testing
