// Files written by other people: the corpus census built with the real
// commands (`zpdb new`, `zpdb build`, `zpdb info`). The expected counts were
// made from the data file directly, not with this library: questionnaires are
// the housing lines (type 2), persons the person lines (type 1), sex the
// character in column 23 of the person lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/built_database.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

TEST(CorpusBuild, CensusSampleGivesItsCountsAndFrequencies) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "popstan_census.dat")) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-corpus-build");
  const fs::path dic = temp.path() / "pop.dic";
  const fs::path db = temp.path() / "popdb";
  const CommandResult made = runZpdb("new '" + (corpus / "popstan_census.dat").string() + "' --dictionary '" +
                                         (corpus / "popstan_census_7.7.dcf").string() +
                                         "' --levels PROVINCE,DISTRICT -o '" + dic.string() + "'",
                                     ErrorOutput::Merged);
  ASSERT_EQ(made.status, 0) << made.out;
  const CommandResult built = runZpdb("build --quiet '" + dic.string() + "' -o '" + db.string() + "'",
                                      ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;

  const CommandResult info = runZpdb("info '" + db.string() + "' --json");
  ASSERT_EQ(info.status, 0);
  for (const char* expected : {"\"name\": \"PROVINCE\",\n      \"elements\": 15", "\"name\": \"DISTRICT\",\n      \"elements\": 196",
                               "\"name\": \"HOUSING\",\n      \"elements\": 4872",
                               "\"name\": \"PERSON\",\n      \"elements\": 24271"})
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out.substr(0, 600);

  // Sex of every person, read back through the export dictionary.
  const Column sex = readColumn(db, u"PERSON", u"P03_SEX", 24271);
  std::map<int, long long> frequency;
  for (std::size_t i = 0; i < sex.values.size(); ++i)
    if (sex.states[i] == ValueState::Valid) ++frequency[static_cast<int>(sex.values[i])];
  EXPECT_EQ(frequency, (std::map<int, long long>{{1, 11787}, {2, 12484}}));
}

// The lines of a text file, without those that start with `skip` (when given).
std::vector<std::string> linesOf(const fs::path& file, const std::string& skip = {}) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (skip.empty() || line.rfind(skip, 0) != 0) lines.push_back(line);
  return lines;
}

// The census dictionary in its JSON form gives the layout of its text form,
// field by field and record by record (occurrences included), and the same
// database: the record occurrences decide which record opens a questionnaire.
TEST(CorpusBuild, JsonAndTextDictionariesGiveOneLayoutAndOneDatabase) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "popstan_census_8.0_json.dcf")) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-corpus-json");
  for (const char* form : {"text", "json"}) {
    const char* dcf = std::string(form) == "text" ? "popstan_census_7.7.dcf" : "popstan_census_8.0_json.dcf";
    const CommandResult made = runZpdb("new '" + (corpus / "popstan_census.dat").string() + "' --dictionary '" +
                                           (corpus / dcf).string() + "' -o '" + (temp.path() / form).string() + ".dic'",
                                       ErrorOutput::Merged);
    ASSERT_EQ(made.status, 0) << made.out;
  }
  const std::vector<std::string> text = linesOf(temp.path() / "text.ddf", "FileName=");
  const std::vector<std::string> json = linesOf(temp.path() / "json.ddf", "FileName=");
  ASSERT_GT(text.size(), 100u);
  EXPECT_EQ(json, text);
  EXPECT_NE(std::find(json.begin(), json.end(), "MaxNumber=30\r"), json.end());
  EXPECT_EQ(linesOf(temp.path() / "json.dic", "FileName="), linesOf(temp.path() / "text.dic", "FileName="));

  const fs::path db = temp.path() / "db";
  const CommandResult built = runZpdb("build --quiet '" + (temp.path() / "json.dic").string() + "' -o '" + db.string() + "'",
                                      ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;
  const CommandResult info = runZpdb("info '" + db.string() + "' --json");
  ASSERT_EQ(info.status, 0);
  for (const char* expected : {"\"name\": \"HOUSING\",\n      \"elements\": 4872",
                               "\"name\": \"PERSON\",\n      \"elements\": 24271"})
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out.substr(0, 600);
}

struct CorpusCensus {
  const char* name;
  const char* data;
  const char* dictionary;
  const char* levels;
  std::map<std::string, long long> elements;
};

class CorpusCensuses : public ::testing::TestWithParam<CorpusCensus> {};

// Counts made with awk on the data files: rel_ex_test.dat has 126 lines of
// type 1 (housing), 737 of type 2 (persons) and 134 of type 3 (fertility);
// weight_ex.dat has 60 lines (the first after a byte-order mark), 4 distinct
// provinces (columns 1-2) and 60 distinct province-district pairs (1-4).
TEST_P(CorpusCensuses, BuildWithTheirCounts) {
  const CorpusCensus& c = GetParam();
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / c.data)) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-corpus-census");
  const fs::path dic = temp.path() / "census.dic";
  const fs::path db = temp.path() / "db";
  const std::string levels = *c.levels != '\0' ? std::string(" --levels ") + c.levels : std::string();
  const CommandResult made = runZpdb("new '" + (corpus / c.data).string() + "' --dictionary '" +
                                         (corpus / c.dictionary).string() + "'" + levels + " -o '" + dic.string() + "'",
                                     ErrorOutput::Merged);
  ASSERT_EQ(made.status, 0) << made.out;
  const CommandResult built =
      runZpdb("build --quiet '" + dic.string() + "' -o '" + db.string() + "'", ErrorOutput::Merged);
  ASSERT_EQ(built.status, 0) << built.out;
  const CommandResult info = runZpdb("info '" + db.string() + "' --json");
  ASSERT_EQ(info.status, 0);
  for (const auto& [entity, count] : c.elements) {
    const std::string expected =
        "\"name\": \"" + entity + "\",\n      \"elements\": " + std::to_string(count) + ",";
    EXPECT_NE(info.out.find(expected), std::string::npos) << expected << "\n" << info.out.substr(0, 800);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorpusCensuses,
    ::testing::Values(CorpusCensus{"RelEx", "rel_ex_test.dat", "rel_ex_7.7.dcf", "",
                                   {{"HOUSING", 126}, {"POP", 737}, {"FERT", 134}}},
                      CorpusCensus{"WeightEx", "weight_ex.dat", "weight_file_7.7.dcf", "PROV,DISTRICT",
                                   {{"PROV", 4}, {"DISTRICT", 60}, {"RECORD", 60}}}),
    [](const ::testing::TestParamInfo<CorpusCensus>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zpdb::testing
