// Builds of generated censuses: element counts, pointer entries and values
// against what the generator knows, the same files whatever the source order,
// and what a user gets for bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "census_generator.hpp"
#include "support/built_database.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

std::vector<int> pointerEntries(const fs::path& file) {
  const std::string b = bytesOf(file);
  std::vector<int> out;
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
    out.push_back(static_cast<int>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8) |
                                   (static_cast<unsigned char>(b[i + 2]) << 16) |
                                   (static_cast<unsigned>(static_cast<unsigned char>(b[i + 3])) << 24)));
  return out;
}

long long elementsOf(const build::BuildReport& r, const char16_t* entity) {
  for (const build::EntityCount& e : r.entities)
    if (e.name == entity) return e.elements;
  return -1;
}

const build::VariableCount* variableOf(const build::BuildReport& r, const char16_t* name) {
  for (const build::VariableCount& v : r.variables)
    if (v.name == name) return &v;
  return nullptr;
}

class BuildTest : public ::testing::Test {
 protected:
  CensusCounts generate(CensusOptions options, const fs::path& dir) {
    fs::create_directories(dir);
    return CensusGenerator(options).write(dir);
  }
  build::BuildReport buildInto(const fs::path& dic, const fs::path& db, build::BuildOptions options = {}) {
    return build::buildDatabase(fromUtf8(dic.string()), fromUtf8(db.string()), options);
  }
  // Appends lines to a data file.
  static void append(const fs::path& file, const std::string& lines) {
    std::ofstream(file, std::ios::binary | std::ios::app) << lines;
  }

  TempDir temp_{"zpdb-build"};
  fs::path dir_ = temp_.path();
};

TEST_F(BuildTest, BothShapesGiveTheCountsTheGeneratorKnows) {
  const CensusCounts counts = generate({}, dir_);
  for (const char* shape : {"census_m", "census_f"}) {
    SCOPED_TRACE(shape);
    const fs::path db = dir_ / (std::string(shape) + ".db");
    const build::BuildReport r = buildInto(dir_ / (std::string(shape) + ".dic"), db);
    ASSERT_TRUE(r.ok) << toUtf8(r.error);
    EXPECT_TRUE(r.sorted);
    EXPECT_EQ(elementsOf(r, u"COUNTRY"), 1);
    EXPECT_EQ(elementsOf(r, u"PROVINCE"), counts.provinces);
    EXPECT_EQ(elementsOf(r, u"DISTRICT"), counts.districts);
    EXPECT_EQ(elementsOf(r, u"DWELLING"), counts.dwellings);
    EXPECT_EQ(elementsOf(r, u"PERSON"), counts.persons);
    EXPECT_EQ(variableOf(r, u"AGE")->missing, counts.ageMissing);
    EXPECT_EQ(variableOf(r, u"ROOMS")->notApplicable, counts.roomsBlank);  // blank fields are not applicable
    EXPECT_EQ(variableOf(r, u"SEX")->valid, counts.persons);

    // Person pointer entries: 0, then the running count after each dwelling.
    std::vector<int> expected{0};
    for (int n : counts.personsPerDwelling) expected.push_back(expected.back() + n);
    EXPECT_EQ(pointerEntries(db / "e5.ptr"), expected);
    // Province codes as text, one per element; the export dictionary and report are there.
    EXPECT_EQ(bytesOf(db / "v1.rbf"), "010203");
    EXPECT_TRUE(fs::exists(db / "database.zpx"));
    EXPECT_NE(bytesOf(db / "build-report.json").find("\"elements\": " + std::to_string(counts.persons)),
              std::string::npos);
  }
  // The two shapes hold the same census: the same person files.
  for (const char* file : {"e5.ptr", "v5.rbf", "v6.rbf", "v7.rbf"}) {
    EXPECT_FALSE(bytesOf(dir_ / "census_m.db" / file).empty()) << file;
    EXPECT_EQ(bytesOf(dir_ / "census_m.db" / file), bytesOf(dir_ / "census_f.db" / file)) << file;
  }
}

TEST_F(BuildTest, UnsortedSourcesGiveTheSameFilesAsSortedOnes) {
  CensusOptions options;
  options.seed = 7;
  generate(options, dir_ / "sorted");
  options.shuffle = true;
  generate(options, dir_ / "shuffled");
  for (const char* shape : {"census_m", "census_f"}) {
    SCOPED_TRACE(shape);
    const build::BuildReport a = buildInto(dir_ / "sorted" / (std::string(shape) + ".dic"), dir_ / "a");
    const build::BuildReport b = buildInto(dir_ / "shuffled" / (std::string(shape) + ".dic"), dir_ / "b");
    ASSERT_TRUE(a.ok && b.ok) << toUtf8(a.error) << toUtf8(b.error);
    EXPECT_TRUE(a.sorted);
    EXPECT_FALSE(b.sorted);
    for (const auto& entry : fs::directory_iterator(dir_ / "a")) {
      const std::string name = entry.path().filename().string();
      if (name == "build-report.json" || name == "database.zpx") continue;
      EXPECT_EQ(bytesOf(entry.path()), bytesOf(dir_ / "b" / name)) << name;
    }
  }
}

// A flat source whose persons come one by one in random order (households
// interleaved, each one's persons in their order) gives the files of the
// sorted source.
TEST_F(BuildTest, FlatSourceWithPersonsShuffledOneByOneGivesTheSortedFiles) {
  CensusOptions options;
  options.seed = 9;
  generate(options, dir_ / "sorted");
  options.shufflePersons = true;
  generate(options, dir_ / "shuffled");
  ASSERT_NE(bytesOf(dir_ / "sorted" / "census_f.txt"), bytesOf(dir_ / "shuffled" / "census_f.txt"));
  const build::BuildReport a = buildInto(dir_ / "sorted" / "census_f.dic", dir_ / "a");
  const build::BuildReport b = buildInto(dir_ / "shuffled" / "census_f.dic", dir_ / "b");
  ASSERT_TRUE(a.ok && b.ok) << toUtf8(a.error) << toUtf8(b.error);
  EXPECT_FALSE(b.sorted);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "a")) {
    const std::string name = entry.path().filename().string();
    if (name == "build-report.json" || name == "database.zpx") continue;
    EXPECT_EQ(bytesOf(entry.path()), bytesOf(dir_ / "b" / name)) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 5 + 7);
}

// Progress: each pass over the source starts with a report of 0 done and 0
// records, then both grow up to the pass's total. An unsorted source is read
// in a further pass (the file, then its questionnaires in key order: the last
// pass counts questionnaires).
TEST_F(BuildTest, ProgressCountsEachPassFromItsStart) {
  CensusOptions options;
  options.districtsPerProvince = 20;
  options.dwellingsPerDistrict = 40;  // some 10,000 lines: several reports a pass
  for (const bool shuffle : {false, true}) {
    SCOPED_TRACE(shuffle ? "shuffled" : "sorted");
    options.shuffle = shuffle;
    const fs::path dir = dir_ / (shuffle ? "shuffled" : "sorted");
    generate(options, dir);
    struct Call {
      std::int64_t done, total;
      long long records;
    };
    std::vector<Call> calls;
    build::BuildOptions o;
    o.progress = [&calls](std::int64_t done, std::int64_t total, long long records) {
      calls.push_back({done, total, records});
    };
    const build::BuildReport r = buildInto(dir / "census_m.dic", dir / "db", o);
    ASSERT_TRUE(r.ok) << toUtf8(r.error);
    ASSERT_FALSE(calls.empty());
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const Call& c = calls[i];
      EXPECT_LE(c.done, c.total);
      if (c.done == 0 && c.records == 0) {
        starts.push_back(i);
      } else {
        ASSERT_FALSE(starts.empty());
        EXPECT_GT(c.records, calls[i - 1].records) << i;
        EXPECT_GE(c.done, calls[i - 1].done) << i;
        EXPECT_EQ(c.total, calls[i - 1].total) << i;
      }
    }
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0u);
    std::size_t longest = 0;  // reports of the longest pass: the file's lines are reported along the way
    for (std::size_t k = 0; k < starts.size(); ++k)
      longest = std::max(longest, (k + 1 < starts.size() ? starts[k + 1] : calls.size()) - starts[k]);
    EXPECT_GE(longest, 3u);
    if (shuffle) {
      EXPECT_GE(starts.size(), 2u);
      EXPECT_EQ(calls.back().total, r.questionnaires);
    } else {
      EXPECT_EQ(starts.size(), 1u);
    }
    EXPECT_LE(calls.back().records, r.records);
  }
}

// A second thread writes a share of the variables: the files are the same
// byte for byte, for both shapes, sorted or not. The census is large enough
// for the variables' buffers to be written out during the build.
TEST_F(BuildTest, TwoThreadsWriteTheSameFilesAsOne) {
  CensusOptions options;
  options.districtsPerProvince = 20;
  options.dwellingsPerDistrict = 150;
  for (const bool shuffle : {false, true}) {
    options.shuffle = shuffle;
    const fs::path dir = dir_ / (shuffle ? "shuffled" : "sorted");
    generate(options, dir);
    for (const char* shape : {"census_m", "census_f"}) {
      SCOPED_TRACE(std::string(shape) + (shuffle ? " shuffled" : " sorted"));
      build::BuildOptions one, two;
      one.threads = 1;
      two.threads = 2;
      const build::BuildReport a = buildInto(dir / (std::string(shape) + ".dic"), dir / "one", one);
      const build::BuildReport b = buildInto(dir / (std::string(shape) + ".dic"), dir / "two", two);
      ASSERT_TRUE(a.ok && b.ok) << toUtf8(a.error) << toUtf8(b.error);
      std::uintmax_t largest = 0;
      for (const auto& entry : fs::directory_iterator(dir / "one")) largest = std::max(largest, entry.file_size());
      ASSERT_GT(largest, std::uintmax_t{64000});  // a buffer written out during the build
      for (const auto& entry : fs::directory_iterator(dir / "one")) {
        const std::string name = entry.path().filename().string();
        if (name == "build-report.json") continue;
        EXPECT_EQ(bytesOf(entry.path()), bytesOf(dir / "two" / name)) << name;
      }
      EXPECT_EQ(elementsOf(a, u"PERSON"), elementsOf(b, u"PERSON"));
      EXPECT_EQ(variableOf(a, u"AGE")->missing, variableOf(b, u"AGE")->missing);
    }
  }
}

// The source is read in blocks of about a megabyte: a line several blocks
// long (blanks past its fields) is read whole, on one thread or two, and the
// files are those of the same source without the blanks.
TEST_F(BuildTest, LinesLongerThanAReadBlockGiveTheSameFiles) {
  generate({}, dir_);
  const fs::path plain = dir_ / "db_plain";
  ASSERT_TRUE(buildInto(dir_ / "census_f.dic", plain).ok);
  std::string source = bytesOf(dir_ / "census_f.txt");
  std::size_t third = 0;
  for (int i = 0; i < 3; ++i) third = source.find('\n', third) + 1;
  source.insert(source.find('\n', third), std::string(std::size_t{3} << 20, ' '));
  std::ofstream(dir_ / "census_f.txt", std::ios::binary | std::ios::trunc) << source;
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    build::BuildOptions options;
    options.threads = threads;
    const fs::path db = dir_ / ("db_" + std::to_string(threads));
    const build::BuildReport r = buildInto(dir_ / "census_f.dic", db, options);
    ASSERT_TRUE(r.ok) << toUtf8(r.error);
    for (const auto& entry : fs::directory_iterator(plain)) {
      const std::string name = entry.path().filename().string();
      if (name == "build-report.json") continue;
      EXPECT_EQ(bytesOf(entry.path()), bytesOf(db / name)) << name;
    }
  }
}

// LF, CR LF and CR end a line alike, sorted or not (an unsorted source is
// read again questionnaire by questionnaire), and lines of blanks or NUL bytes
// are passed over and counted: the files are those of the LF source, and
// every record read is placed or counted as blank.
TEST_F(BuildTest, LineEndsAndBlankLinesGiveTheFilesOfTheLfSource) {
  const auto replaceEnds = [](const std::string& text, const std::vector<std::string>& ends) {
    std::string out;
    std::size_t line = 0;
    for (const char c : text) {
      if (c != '\n')
        out += c;
      else
        out += ends[line++ % ends.size()];
    }
    return out;
  };
  for (const bool shuffle : {false, true}) {
    CensusOptions options;
    options.shuffle = shuffle;
    const fs::path dir = dir_ / (shuffle ? "shuffled" : "sorted");
    generate(options, dir);
    for (const char* shape : {"census_f", "census_m"}) {
      const fs::path source = dir / (std::string(shape) + ".txt");
      const fs::path dic = dir / (std::string(shape) + ".dic");
      const std::string lf = bytesOf(source);
      const auto lines = static_cast<long long>(std::count(lf.begin(), lf.end(), '\n'));
      ASSERT_TRUE(buildInto(dic, dir / "lf").ok);
      const std::string firstLine = lf.substr(0, lf.find('\n') + 1);
      const struct {
        const char* name;
        std::string text;
        long long blank;
      } variants[] = {
          {"CRLF", replaceEnds(lf, {"\r\n"}), 0},
          {"CR", replaceEnds(lf, {"\r"}), 0},
          {"Mixed", replaceEnds(lf, {"\r", "\n", "\r\n"}), 0},
          {"BlankLines", firstLine + "   \n" + std::string(30, '\0') + "\r\n\r" + lf.substr(firstLine.size()), 3},
      };
      for (const auto& v : variants) {
        SCOPED_TRACE(std::string(shape) + (shuffle ? " shuffled " : " sorted ") + v.name);
        std::ofstream(source, std::ios::binary | std::ios::trunc) << v.text;
        const build::BuildReport r = buildInto(dic, dir / v.name);
        ASSERT_TRUE(r.ok) << toUtf8(r.error);
        EXPECT_EQ(r.records, lines + v.blank);
        EXPECT_EQ(r.blankRecords, v.blank);
        EXPECT_EQ(r.placedRecords, lines);
        for (const auto& entry : fs::directory_iterator(dir / "lf")) {
          const std::string name = entry.path().filename().string();
          if (name != "build-report.json") {
            EXPECT_EQ(bytesOf(entry.path()), bytesOf(dir / v.name / name)) << name;
          }
        }
      }
      std::ofstream(source, std::ios::binary | std::ios::trunc) << lf;
      fs::remove_all(dir / "lf");
    }
  }
}

// Values the build stores as missing although the field held one (a number
// outside the range, a text that is no number) and characters an 8-bit text
// cannot hold are counted per variable, alike on every path; a blank, the
// missing code and plain values are not. The command's summary says so.
TEST_F(BuildTest, ValuesStoredAsMissingAndReplacedCharactersAreCounted) {
  generate({}, dir_);
  // Ages (range 0-120, missing 999): 130, -5 and 12a are lost, 999 and a blank are missing ones.
  const std::vector<std::pair<std::string, std::string>> persons = {
      {"130", "Kova\xC4\x8Di\xC4\x8D   "}, {"-5 ", "Ana       "}, {"12a", "\xE2\x82\xAC uro     "},
      {"999", "\xC5\x81\xC3\xB3" "d\xC5\xBA      "}, {"   ", "Ren\xC3\xA9      "}, {"045", "Noa       "}};
  std::string flat, multi = "1990010001 3\n";
  for (const auto& [age, name] : persons) {
    flat += "990010001 31" + age + name + "\n";
    multi += "29900100011" + age + name + "\n";
  }
  append(dir_ / "census_f.txt", flat);
  append(dir_ / "census_m.txt", multi);
  for (const char* shape : {"census_f", "census_m"}) {
    build::BuildOptions one, two, reference;
    one.threads = 1;
    two.threads = 2;
    reference.reference = true;
    for (const auto& [way, options] : {std::pair{"one", &one}, {"two", &two}, {"reference", &reference}}) {
      SCOPED_TRACE(std::string(shape) + " " + way);
      const build::BuildReport r = buildInto(dir_ / (std::string(shape) + ".dic"), dir_ / way, *options);
      ASSERT_TRUE(r.ok) << toUtf8(r.error);
      EXPECT_EQ(variableOf(r, u"AGE")->invalid, 3);
      EXPECT_EQ(variableOf(r, u"AGE")->replacedCharacters, 0);
      EXPECT_EQ(variableOf(r, u"SEX")->invalid, 0);
      EXPECT_EQ(variableOf(r, u"NAME")->replacedCharacters, 4);  // c caron twice, L stroke, z acute (the euro sign and o acute fit)
      EXPECT_EQ(variableOf(r, u"NAME")->invalid, 0);
    }
  }
  const CommandResult built =
      runZpdb("build '" + (dir_ / "census_m.dic").string() + "' -o '" + (dir_ / "cmd").string() + "'");
  ASSERT_EQ(built.status, 0);
  EXPECT_NE(built.out.find("PERSON.AGE: 3 values out of range or not numbers, stored as missing\n"), std::string::npos)
      << built.out;
  EXPECT_NE(built.out.find("PERSON.NAME: 4 characters its 8-bit text cannot hold, stored as '?'\n"), std::string::npos)
      << built.out;
  const std::string report = bytesOf(dir_ / "cmd" / "build-report.json");
  EXPECT_NE(report.find("\"out_of_range_or_not_numbers\": 3"), std::string::npos);
  EXPECT_NE(report.find("\"characters_replaced_by_question_mark\": 4"), std::string::npos);
}

TEST_F(BuildTest, RepeatedIdentificationFailsWithBothRecordsAndKeepsTheEarlierDatabase) {
  const CensusCounts counts = generate({}, dir_);
  const fs::path db = dir_ / "db";
  ASSERT_TRUE(buildInto(dir_ / "census_m.dic", db).ok);
  const std::string before = bytesOf(db / "e5.ptr");
  const std::string first = bytesOf(dir_ / "census_m.txt").substr(0, 24);  // dwelling line of the first questionnaire
  const std::string source = bytesOf(dir_ / "census_m.txt");
  const auto records = static_cast<long long>(std::count(source.begin(), source.end(), '\n'));
  append(dir_ / "census_m.txt", first.substr(0, first.find('\n') + 1) + "2010010001" + "1030Extra     \n");

  const build::BuildReport r = buildInto(dir_ / "census_m.dic", db);
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.issues.size(), 1U);
  EXPECT_EQ(r.issues[0].record, records + 1);
  EXPECT_EQ(r.issues[0].otherRecord, 1);
  EXPECT_NE(toUtf8(r.issues[0].reason).find("at record 1 and at record " + std::to_string(records + 1)),
            std::string::npos);
  EXPECT_EQ(bytesOf(db / "e5.ptr"), before);  // untouched
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".db.building"), std::string::npos);

  // Kept, the repeated questionnaire is a dwelling of its own (same code) with its one person.
  build::BuildOptions keep;
  keep.keepDuplicates = true;
  const build::BuildReport kept = buildInto(dir_ / "census_m.dic", db, keep);
  ASSERT_TRUE(kept.ok) << toUtf8(kept.error);
  EXPECT_EQ(elementsOf(kept, u"DWELLING"), counts.dwellings + 1);
  EXPECT_EQ(elementsOf(kept, u"PERSON"), counts.persons + 1);
  const std::vector<int> entries = pointerEntries(db / "e5.ptr");
  ASSERT_GE(entries.size(), 3U);
  EXPECT_EQ(entries[2] - entries[1], 1);  // the second dwelling 01-001-0001 holds the extra person
  EXPECT_EQ(entries[1], counts.personsPerDwelling[0]);
}

TEST_F(BuildTest, InterruptedBuildLeavesTheEarlierDatabaseAndNoFolder) {
  generate({}, dir_);
  const fs::path db = dir_ / "db";
  ASSERT_TRUE(buildInto(dir_ / "census_m.dic", db).ok);
  const std::string before = bytesOf(db / "v1.rbf");
  std::atomic<bool> stop{true};
  build::BuildOptions options;
  options.cancel = &stop;
  const build::BuildReport r = buildInto(dir_ / "census_m.dic", db, options);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(bytesOf(db / "v1.rbf"), before);
  int folders = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) folders += entry.is_directory() ? 1 : 0;
  EXPECT_EQ(folders, 1);  // only the earlier database
}

struct BadInputCase {
  const char* name;
  std::string lines;    // appended to the multi-record source
  std::string reason;   // part of the reported reason
  long long issues;     // lines reported
};

class BadInput : public BuildTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInput, FailsTheBuildOrIsLeftOutWithSkipBad) {
  const CensusCounts counts = generate({}, dir_);
  append(dir_ / "census_m.txt", GetParam().lines);
  const build::BuildReport failed = buildInto(dir_ / "census_m.dic", dir_ / "db");
  EXPECT_FALSE(failed.ok);
  ASSERT_FALSE(failed.issues.empty());
  EXPECT_EQ(failed.issueCount, GetParam().issues);
  EXPECT_NE(toUtf8(failed.issues[0].reason).find(GetParam().reason), std::string::npos)
      << toUtf8(failed.issues[0].reason);
  EXPECT_FALSE(fs::exists(dir_ / "db"));

  build::BuildOptions skip;
  skip.skipBad = true;
  const build::BuildReport skipped = buildInto(dir_ / "census_m.dic", dir_ / "db", skip);
  ASSERT_TRUE(skipped.ok) << toUtf8(skipped.error);
  EXPECT_EQ(skipped.skipped, 1);
  EXPECT_EQ(elementsOf(skipped, u"PERSON"), counts.persons);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    // A bad code is reported on each line that has it (here two lines in a row);
    // the unknown line also leaves its questionnaire without a person.
    ::testing::Values(BadInputCase{"BadCode", "19 9010001 4\n29 901000110300Ann      \n", "is not valid", 2},
                      BadInputCase{"UnknownRecord", "1990010001 4\n7990010001xx\n", "Unknown record type 7", 2},
                      BadInputCase{"MissingPerson", "1990010001 4\n",
                                   "Missing record PERSON in questionnaire 990010001; the layout requires one", 1},
                      BadInputCase{"TwoDwellingLines", "1990010001 4\n1990010001 5\n2990010001130Ann       \n",
                                   "Record DWELLING is given twice in questionnaire 990010001; it may occur once", 1}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// A flat source whose lowest entity has a code holds one line per element:
// a second line with the same codes would add nothing and its values would
// be lost, so it is a problem, in whatever order it comes and through
// whichever reader (fixed-column text, a loader).
TEST_F(BuildTest, FlatLineRepeatingTheCodesOfTheLowestEntityIsAProblem) {
  RegisterBuiltinLoaders();  // for the CSV cases
  std::ofstream(dir_ / "t.ddf", std::ios::binary)
      << "[General]\r\nDataSetType=ASCII1\r\nFields=2\r\nRecords=0\r\n"
         "[Field1]\r\nDataSetId=T\r\nDataSetType=ASCII1\r\nName=ID\r\nStart=1\r\nSize=4\r\nType=NUMERIC\r\n"
         "[Field2]\r\nDataSetId=T\r\nDataSetType=ASCII1\r\nName=ROOMS\r\nStart=5\r\nSize=2\r\nType=NUMERIC\r\n";
  const auto dictionary = [](const std::string& source) {
    const bool csv = source == "CSV";
    const std::string type = csv ? "CSV" : "ASCII1";
    const auto variable = [&](int n, const char* name, const char* varType, int size, const char* extra) {
      return "[Variable" + std::to_string(n) + "]\r\nEntName=DWELLING\r\nName=" + name + "\r\nType=" + varType +
             "\r\n" + extra + "DataSetType=" + type + "\r\nField=" + name + "\r\nFileName=T\r\nStart=1\r\nFieldSize=" +
             std::to_string(size) + "\r\n";
    };
    return "[General]\r\nEntities=2\r\nDatasets=1\r\nVersion=7.0.0.0\r\nName=T\r\n[DataSet1]\r\n" +
           std::string(csv ? "FileName=\r\nDataSetId=T\r\nDataFileName=t.csv\r\nDataSetFormat=CSV\r\n"
                           : "FileName=t.ddf\r\nDataSetId=T\r\nDataFileName=t.txt\r\n") +
           "[Entity1]\r\nName=COUNTRY\r\nChild=DWELLING\r\nSelectable=0\r\n"
           "[Entity2]\r\nName=DWELLING\r\nParent=COUNTRY\r\nSelectable=1\r\nRefCode=ID\r\n" +
           variable(1, "ID", "STRING", 4, "") + variable(2, "ROOMS", "INTEGER", 2, "RangeMin=0\r\nRangeMax=20\r\n");
  };
  struct Case {
    std::vector<std::pair<const char*, const char*>> lines;  // ID, ROOMS
    long long record, other;                                 // the repeating line and the one it repeats
  };
  const Case cases[] = {
      {{{"0001", "03"}, {"0002", "05"}, {"0002", "07"}}, 3, 2},  // in order
      {{{"0002", "05"}, {"0001", "03"}, {"0002", "07"}}, 3, 1},  // apart, put together by the sort
  };
  for (const std::string source : {"TEXT", "CSV"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(source + " " + c.lines[0].first);
      std::string text, csv = "ID,ROOMS\n";
      for (const auto& [id, rooms] : c.lines) {
        text += std::string(id) + rooms + "\n";
        csv += std::string(id) + "," + rooms + "\n";
      }
      std::ofstream(dir_ / "t.txt", std::ios::binary) << text;
      std::ofstream(dir_ / "t.csv", std::ios::binary) << csv;
      std::ofstream(dir_ / "t.dic", std::ios::binary) << dictionary(source);
      fs::remove_all(dir_ / "db");
      const build::BuildReport failed = buildInto(dir_ / "t.dic", dir_ / "db");
      EXPECT_FALSE(failed.ok);
      ASSERT_EQ(failed.issues.size(), 1U) << toUtf8(failed.error);
      EXPECT_EQ(failed.issues[0].record, c.record);
      EXPECT_EQ(failed.issues[0].otherRecord, c.other);
      EXPECT_NE(toUtf8(failed.issues[0].reason).find("Codes already given at record " + std::to_string(c.other) +
                                                     "; each DWELLING is one record of the source"),
                std::string::npos)
          << toUtf8(failed.issues[0].reason);
      EXPECT_FALSE(fs::exists(dir_ / "db"));

      build::BuildOptions skip;
      skip.skipBad = true;
      const build::BuildReport skipped = buildInto(dir_ / "t.dic", dir_ / "db", skip);
      ASSERT_TRUE(skipped.ok) << toUtf8(skipped.error);
      EXPECT_EQ(skipped.placedRecords, 2);
      EXPECT_EQ(skipped.skippedRecords, 1);
      EXPECT_EQ(elementsOf(skipped, u"DWELLING"), 2);
    }
  }
}

// Three record levels: a dwelling, its households (optional, at most two)
// and their persons, each under the household whose keys it shares. A person
// line whose household line is missing is a problem, not a person dropped:
// the build fails, and with --skip-bad its questionnaire is left out and
// counted, record by record.
TEST_F(BuildTest, PersonWithoutItsHouseholdRecordIsAProblem) {
  auto field = [](int n, const char* record, const char* name, int start, int size) {
    return "[Field" + std::to_string(n) + "]\r\nDataSetId=T\r\nDataSetType=ASCIIM\r\nRecord=" + record + "\r\nName=" +
           name + "\r\nStart=" + std::to_string(start) + "\r\nSize=" + std::to_string(size) + "\r\nType=NUMERIC\r\n";
  };
  std::ofstream(dir_ / "t.ddf", std::ios::binary)
      << "[General]\r\nDataSetType=ASCIIM\r\nFields=6\r\nRecords=3\r\nRecTypeStart=1\r\nRecTypeSize=1\r\n"
      << field(1, "COMMON", "ID", 2, 4) << field(2, "DWELLING", "ROOMS", 6, 2) << field(3, "HOUSEHOLD", "HHNUM", 6, 1)
      << field(4, "HOUSEHOLD", "HSIZE", 7, 2) << field(5, "PERSON", "PNUM", 7, 1) << field(6, "PERSON", "AGE", 8, 3)
      << "[Record1]\r\nName=DWELLING\r\nValue=1\r\nMaxNumber=1\r\nMinNumber=1\r\nFieldKeys=1\r\nFieldKey0=ID\r\n"
         "[Record2]\r\nName=HOUSEHOLD\r\nValue=2\r\nMaxNumber=2\r\nMinNumber=0\r\nParentRecord=DWELLING\r\n"
         "FieldKeys=2\r\nFieldKey0=ID\r\nFieldKey1=HHNUM\r\n"
         "[Record3]\r\nName=PERSON\r\nValue=3\r\nMaxNumber=30\r\nMinNumber=1\r\nParentRecord=HOUSEHOLD\r\n"
         "FieldKeys=3\r\nFieldKey0=ID\r\nFieldKey1=HHNUM\r\nFieldKey2=PNUM\r\n";
  int n = 0;
  auto variable = [&n](const char* entity, const char* name, const char* type, const char* record, int size,
                       const char* range) {
    return "[Variable" + std::to_string(++n) + "]\r\nEntName=" + entity + "\r\nName=" + name + "\r\nType=" + type +
           "\r\n" + range + "DataSetType=ASCIIM\r\nField=" + name + "\r\nFileName=T\r\nRecType=" + record +
           "\r\nStart=1\r\nFieldSize=" + std::to_string(size) + "\r\n";
  };
  std::ofstream(dir_ / "t.dic", std::ios::binary)
      << "[General]\r\nEntities=4\r\nDatasets=1\r\nVersion=7.0.0.0\r\nName=T\r\n"
         "[DataSet1]\r\nFileName=t.ddf\r\nDataSetId=T\r\nDataFileName=t.txt\r\n"
         "[Entity1]\r\nName=COUNTRY\r\nChild=DWELLING\r\nSelectable=0\r\n"
         "[Entity2]\r\nName=DWELLING\r\nParent=COUNTRY\r\nChild=HOUSEHOLD\r\nSelectable=1\r\nRefCode=ID\r\n"
      << variable("DWELLING", "ID", "STRING", "COMMON", 4, "")
      << variable("DWELLING", "ROOMS", "INTEGER", "DWELLING", 2, "RangeMin=0\r\nRangeMax=20\r\nMissing=99\r\n")
      << "[Entity3]\r\nName=HOUSEHOLD\r\nParent=DWELLING\r\nChild=PERSON\r\nSelectable=0\r\n"
      << variable("HOUSEHOLD", "HSIZE", "INTEGER", "HOUSEHOLD", 2, "RangeMin=0\r\nRangeMax=30\r\nMissing=99\r\n")
      << "[Entity4]\r\nName=PERSON\r\nParent=HOUSEHOLD\r\nSelectable=0\r\n"
      << variable("PERSON", "AGE", "INTEGER", "PERSON", 3, "RangeMin=0\r\nRangeMax=120\r\nMissing=999\r\n");
  const std::string sound =
      "1000103\n2000112\n3000111030\n3000112040\n2000121\n3000121050\n"  // dwelling 1: households 1 and 2
      "1000205\n2000211\n3000211025\n";                                  // dwelling 2: household 1
  std::ofstream(dir_ / "t.txt", std::ios::binary) << sound;
  const build::BuildReport whole = buildInto(dir_ / "t.dic", dir_ / "whole");
  ASSERT_TRUE(whole.ok) << toUtf8(whole.error);
  EXPECT_EQ(elementsOf(whole, u"HOUSEHOLD"), 3);
  EXPECT_EQ(elementsOf(whole, u"PERSON"), 4);
  EXPECT_EQ(whole.placedRecords, 9);

  // Household 2 of dwelling 1 left out of the source: its person has no parent.
  std::string orphan = sound;
  orphan.erase(orphan.find("2000121\n"), 8);
  std::ofstream(dir_ / "t.txt", std::ios::binary | std::ios::trunc) << orphan;
  const build::BuildReport failed = buildInto(dir_ / "t.dic", dir_ / "db");
  EXPECT_FALSE(failed.ok);
  ASSERT_EQ(failed.issues.size(), 1U);
  EXPECT_EQ(failed.issues[0].record, 5);
  EXPECT_EQ(toUtf8(failed.issues[0].reason),
            "Record PERSON has no parent HOUSEHOLD record with the same keys in its questionnaire");
  EXPECT_FALSE(fs::exists(dir_ / "db"));

  build::BuildOptions skip;
  skip.skipBad = true;
  const build::BuildReport skipped = buildInto(dir_ / "t.dic", dir_ / "db", skip);
  ASSERT_TRUE(skipped.ok) << toUtf8(skipped.error);
  EXPECT_EQ(skipped.records, 8);
  EXPECT_EQ(skipped.skippedRecords, 5);  // the whole first questionnaire
  EXPECT_EQ(skipped.placedRecords, 3);
  EXPECT_EQ(skipped.skipped, 1);
  EXPECT_EQ(elementsOf(skipped, u"PERSON"), 1);
}

// `zpdb build DICT --plan` needs no -o: it prints the plan, writes nothing and
// exits 0; without -o a build is a usage error.
TEST_F(BuildTest, PlanNeedsNoOutputFolder) {
  generate({}, dir_);
  const std::string dic = "'" + (dir_ / "census_m.dic").string() + "'";
  const auto before = std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  const CommandResult plan = runZpdb("build " + dic + " --plan", ErrorOutput::Separate);
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_NE(plan.out.find("PERSON: one element per line of record type PERSON\n"), std::string::npos) << plan.out;
  EXPECT_EQ(plan.err, "");
  const CommandResult none = runZpdb("build " + dic, ErrorOutput::Separate);
  EXPECT_EQ(none.status, 64);
  EXPECT_NE(none.err.find("-o DBDIR is required"), std::string::npos) << none.err;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), before);
  // The help says so too.
  const CommandResult help = runZpdb("build --help");
  EXPECT_NE(help.out.find("Database folder to write (REQUIRED, except with --plan)"), std::string::npos) << help.out;
}

TEST_F(BuildTest, PlanSaysWhereElementsComeFromAndRefusesWhatCannotBeBuilt) {
  generate({}, dir_);
  // A dictionary whose person entity gets no source.
  std::string dic = bytesOf(dir_ / "census_m.dic");
  const std::size_t person = dic.find("[Variable5]");
  std::ofstream(dir_ / "broken.dic", std::ios::binary) << dic.substr(0, person);
  const build::BuildReport r = buildInto(dir_ / "broken.dic", dir_ / "db");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find("PERSON"), std::string::npos) << toUtf8(r.error);
  EXPECT_FALSE(fs::exists(dir_ / "db"));
}

}  // namespace
}  // namespace zpdb::testing
