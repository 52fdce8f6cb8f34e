// The value sets of a census's source dictionary, from `zpdb new` through the
// build to `zpdb freq --recode VAR=@SET`: counts checked against the ages read
// straight from the data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/run_command.hpp"
#include "support/temp_dir.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(ValueSetCommands, DictionaryValueSetsRecodeTheCensusAges) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "popstan_census.dat")) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-value-sets");
  const fs::path dic = temp.path() / "pop.dic", db = temp.path() / "popdb";
  const CommandResult made = runZpdb("new " + quoted(corpus / "popstan_census.dat") + " --dictionary " +
                                         quoted(corpus / "popstan_census_7.7.dcf") + " -o " + quoted(dic),
                                     ErrorOutput::Merged);
  ASSERT_EQ(made.status, 0) << made.out;
  const CommandResult built = runZpdb("build --quiet " + quoted(dic) + " -o " + quoted(db), ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;

  // Person records have type 1 in column 1 and the age in columns 24-25 (no one is older than 93).
  std::map<int, long long> fives, tenToFiftyFour;  // by group
  // Read the raw data file independently of zpdb, so the expected counts do not depend on the code
  // under test.
  std::ifstream in(corpus / "popstan_census.dat", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Strip a UTF-8 byte order mark, which would otherwise shift the first line and hide its
    // record type in column 1.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    // Keep only person records that are long enough to reach column 25.
    if (line.empty() || line[0] != '1' || line.size() < 25) continue;
    // substr is zero-based, so offset 23 with length 2 gives columns 24-25.
    const std::string age = line.substr(23, 2);
    // Skip blank or non-numeric ages. An age written as " 7" is also skipped, so it is absent from
    // both expected maps.
    if (age.find_first_not_of("0123456789") != std::string::npos) continue;
    const int a = std::stoi(age);
    // Five-year groups: ages 0-94 map to codes 1-19 (age 37 gives 37/5+1 = 8), and 95 and over map
    // to 20.
    ++fives[a >= 95 ? 20 : a / 5 + 1];
    // Ages 10-54 map to codes 1-9 (54 gives 44/5+1 = 9). Every other age falls into code 10, the
    // group labelled "other".
    ++tenToFiftyFour[a >= 10 && a <= 54 ? (a - 10) / 5 + 1 : 10];
  }
  // Without this guard, an unreadable file would leave the expected maps empty, and the
  // comparisons below could pass against an empty frequency table.
  ASSERT_FALSE(fives.empty());

  // Each case names a value set, the counts it should produce, and the labels of its first and
  // last valid rows.
  const struct {
    const char* set;
    const std::map<int, long long>& expected;
    const char* firstLabel;
    const char* lastLabel;
  } cases[] = {{"P04_AGE_VS2", fives, "0 to 4 years", "90 to 94 years"},
               {"agg_10_5", tenToFiftyFour, "10 to 14 years", "other"}};
  for (const auto& c : cases) {
    const CommandResult freq = runZpdb("freq " + quoted(db) + " P04_AGE --json --recode P04_AGE=@" + c.set,
                                       ErrorOutput::Separate);
    ASSERT_EQ(freq.status, 0) << freq.err;
    const auto rows = nlohmann::json::parse(freq.out)[0]["rows"];
    std::map<int, long long> counts;
    std::string first, last;
    for (const auto& row : rows) {
      // Only valid rows are compared, because the ages skipped above never reach the expected
      // maps.
      if (row["state"] != "valid") continue;
      // Codes arrive as JSON strings and are turned into ints to match the keys of the expected
      // maps.
      counts[std::stoi(row["code"].get<std::string>())] = row["count"].get<long long>();
      // The first label is taken once; the last is overwritten on each valid row.
      if (first.empty()) first = row["label"];
      last = row["label"];
    }
    EXPECT_EQ(counts, c.expected) << c.set;
    EXPECT_EQ(first, c.firstLabel);
    EXPECT_EQ(last, c.lastLabel);
  }

  // The case above asked for "agg_10_5" and succeeded, while the error below lists the set as
  // AGG_10_5, so set names are matched without regard to case.
  const CommandResult unknown = runZpdb("freq " + quoted(db) + " P04_AGE --recode P04_AGE=@NOPE", ErrorOutput::Separate);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err,
            "zpdb freq: --recode P04_AGE: P04_AGE has no value set NOPE; its value sets: P04_AGE_VS1, P04_AGE_VS2, "
            "P04_AGE_VS3, AGG_10_5\n");
  // The recode names a variable that is not among the variables given to freq.
  const CommandResult stray = runZpdb("freq " + quoted(db) + " P03_SEX --recode P04_AGE=@P04_AGE_VS2", ErrorOutput::Separate);
  EXPECT_EQ(stray.status, 1);
  EXPECT_EQ(stray.err, "zpdb freq: --recode: P04_AGE is not one of the variables asked for; add it\n");
}

}  // namespace
}  // namespace zpdb::testing
