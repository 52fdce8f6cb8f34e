// Several sources built into one database: a housing file and a person file
// matched by their codes give the database the one-file census gives; a
// district file joined by its key fields gives each district its weight; a
// record without its element in the other file is a problem of the build.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "census_generator.hpp"
#include "support/built_database.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/build/build.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes and splits it on '\n'. A final newline adds no empty last line,
// and any '\r' stays at the end of its line.
std::vector<std::string> linesOf(const fs::path& file) {
  std::istringstream in(bytesOf(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Truncates the file and writes each line with a bare "\n". Binary mode keeps the endings from
// being translated, so the files match what linesOf splits. The tests call this again before each
// case, which undoes any earlier shuffle.
void writeLines(const fs::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary);
  for (const std::string& line : lines) out << line << "\n";
}

// The files a build writes for its entities and variables, by name.
std::map<std::string, std::string> databaseFiles(const fs::path& db) {
  // Keyed by file name, so two databases compare equal with map equality whatever order the
  // directory lists its files in. Only pointer (.ptr) and data (.rbf) files are kept; any other
  // file the build writes is ignored.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(db)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".ptr" || ext == ".rbf") files[entry.path().filename().string()] = bytesOf(entry.path());
  }
  return files;
}

// Returns -1 for an entity the report does not list, so a comparison with a real count fails
// instead of passing by chance.
long long countOf(const build::BuildReport& r, const char* entity) {
  for (const build::EntityCount& c : r.entities)
    if (toUtf8(c.name) == entity) return c.elements;
  return -1;
}

// The generated census as one multi-record file (census_m: a dwelling line,
// then its person lines) and as two flat files cut from it: housing.txt (the
// dwelling lines) and persons.txt (the person lines), with a dictionary that
// takes the codes and ROOMS from the first and the persons from the second.
class SeveralSourcesTest : public ::testing::Test {
 protected:
  // A small census: 3 provinces × 3 districts × 4 dwellings gives 36 dwellings, each with at most
  // 4 persons.
  void SetUp() override {
    CensusOptions o;
    o.provinces = 3;
    o.districtsPerProvince = 3;
    o.dwellingsPerDistrict = 4;
    o.maxPersons = 4;
    counts_ = CensusGenerator(o).write(dir_);
    // The first character of each census_m line is its record type. Lines starting with '1' become
    // housing lines and every other line a person line. The type character is cut off, so in both
    // flat files the codes start at column 1.
    for (const std::string& line : linesOf(dir_ / "census_m.txt"))
      (line[0] == '1' ? housing_ : persons_).push_back(line.substr(1));
    writeLines(dir_ / "housing.txt", housing_);
    writeLines(dir_ / "persons.txt", persons_);
    writeLayouts();
    // The two-source dictionary with no extra sections; addWeights and the plan test rewrite it
    // later with a third source.
    writeDictionary("two.dic", "");
  }

  // Fields are written as [FieldN] sections with CRLF line ends. The shared keys are PROV in
  // columns 1–2, DIST in 3–5 and DWNUM in 6–9, so the first 9 columns of a line identify its
  // dwelling.
  void writeLayouts() {
    auto field = [](int n, const std::string& name, int start, int size, const std::string& extra) {
      return "[Field" + std::to_string(n) + "]\r\nDataSetType=ASCII1\r\nName=" + name + "\r\nStart=" +
             std::to_string(start) + "\r\nSize=" + std::to_string(size) + "\r\nType=NUMERIC\r\n" + extra;
    };
    // Housing lines carry ROOMS in columns 10–11. Person lines carry SEX in column 10, AGE in
    // 11–13 and NAME in 14–23.
    const std::string keys = field(1, "PROV", 1, 2, "") + field(2, "DIST", 3, 3, "") + field(3, "DWNUM", 6, 4, "");
    std::ofstream(dir_ / "housing.ddf", std::ios::binary)
        << "[General]\r\nDataSetType=ASCII1\r\nFields=4\r\nRecords=0\r\n" << keys
        << field(4, "ROOMS", 10, 2, "RangeMin=1\r\nRangeMax=20\r\n");
    std::string name = field(6, "NAME", 14, 10, "");
    // Cuts the 14-character "Type=NUMERIC\r\n" out of the NAME section, so NAME is the one field
    // written with no type line.
    name.replace(name.find("Type=NUMERIC\r\n"), 14, "");
    std::ofstream(dir_ / "persons.ddf", std::ios::binary)
        << "[General]\r\nDataSetType=ASCII1\r\nFields=6\r\nRecords=0\r\n" << keys << field(4, "SEX", 10, 1, "")
        << field(5, "AGE", 11, 3, "Missing=999\r\n") << name;
    // Districts: province and district codes in fields of other names, and a weight with 4 implied decimals.
    std::ofstream(dir_ / "weights.ddf", std::ios::binary)
        << "[General]\r\nDataSetType=ASCII1\r\nFields=3\r\nRecords=0\r\n"
        << field(1, "P", 1, 2, "") << field(2, "D", 3, 3, "") << field(3, "WGT", 6, 6, "Decimals=4\r\n");
  }

  // The dictionary of census_m.dic with the same entities and variables (so
  // the same file names), its sources the housing and person files, and
  // `extra` sections.
  void writeDictionary(const std::string& name, const std::string& extra, int datasets = 2) {
    // Numbers the variables 1 to 7 in the order they are written. The extra weight variable uses
    // [Variable20], so it cannot collide with them. Each variable names its field and the
    // DataSetId of its source; the start is always 1 and the size is that of the field.
    int n = 0;
    auto variable = [&](const std::string& entity, const std::string& var, const std::string& type,
                        const std::string& source, int size, const std::string& more) {
      return "[Variable" + std::to_string(++n) + "]\r\nEntName=" + entity + "\r\nName=" + var + "\r\nLabel=" + var +
             "\r\nType=" + type + "\r\n" + more + "DataSetType=ASCII1\r\nField=" + var + "\r\nFileName=" + source +
             "\r\nStart=1\r\nFieldSize=" + std::to_string(size) + "\r\n";
    };
    // The Datasets count must cover every [DataSetN] section, including one passed in through
    // `extra`. That is why addWeights and the plan test pass 3.
    std::string s = "[General]\r\nEntities=5\r\nDatasets=" + std::to_string(datasets) +
                    "\r\nVersion=7.0.0.0\r\nName=CENSUS\r\nLabel=Census\r\n"
                    "[DataSet1]\r\nFileName=housing.ddf\r\nDataSetId=HOUSING\r\nDataFileName=housing.txt\r\n"
                    "[DataSet2]\r\nFileName=persons.ddf\r\nDataSetId=PERSONS\r\nDataFileName=persons.txt\r\n";
    // The five levels form one chain, COUNTRY → PROVINCE → DISTRICT → DWELLING → PERSON. Each
    // RefCode names the code variable of its level; COUNTRY and PERSON have none.
    s += "[Entity1]\r\nName=COUNTRY\r\nChild=PROVINCE\r\nSelectable=0\r\n";
    s += "[Entity2]\r\nName=PROVINCE\r\nParent=COUNTRY\r\nChild=DISTRICT\r\nSelectable=1\r\nRefCode=PROV\r\n";
    s += variable("PROVINCE", "PROV", "STRING", "HOUSING", 2, "");
    s += "[Entity3]\r\nName=DISTRICT\r\nParent=PROVINCE\r\nChild=DWELLING\r\nSelectable=1\r\nRefCode=DIST\r\n";
    s += variable("DISTRICT", "DIST", "STRING", "HOUSING", 3, "");
    s += "[Entity4]\r\nName=DWELLING\r\nParent=DISTRICT\r\nChild=PERSON\r\nSelectable=1\r\nRefCode=DWNUM\r\n";
    s += variable("DWELLING", "DWNUM", "STRING", "HOUSING", 4, "");
    s += variable("DWELLING", "ROOMS", "INTEGER", "HOUSING", 2, "RangeMin=1\r\nRangeMax=20\r\nMissing=99\r\n");
    s += "[Entity5]\r\nName=PERSON\r\nParent=DWELLING\r\nSelectable=0\r\n";
    s += variable("PERSON", "SEX", "INTEGER", "PERSONS", 1, "RangeMin=1\r\nRangeMax=2\r\nMissing=9\r\n");
    s += variable("PERSON", "AGE", "INTEGER", "PERSONS", 3, "RangeMin=0\r\nRangeMax=120\r\nMissing=999\r\n");
    s += variable("PERSON", "NAME", "STRING", "PERSONS", 10, "");
    // `extra` is appended after the entities and variables, so a third source's sections come last
    // in the file.
    std::ofstream(dir_ / name, std::ios::binary) << s << extra;
  }

  // A third source: a weight per district (province and district codes in
  // fields P and D), the weight of district d of province p being p.d.
  void addWeights(std::vector<std::string> rows) {
    // KeyFields=P,D matches weight rows by their own fields P and D, whose names differ from the
    // census code fields PROV and DIST. WGT belongs to DISTRICT and is a REAL with 4 implied
    // decimals, so a WGT text of "010002" reads as 1.0002.
    writeLines(dir_ / "weights.txt", rows);
    writeDictionary("two.dic",
                    "[DataSet3]\r\nFileName=weights.ddf\r\nDataSetId=WEIGHTS\r\nDataFileName=weights.txt\r\n"
                    "KeyFields=P,D\r\n"
                    "[Variable20]\r\nEntName=DISTRICT\r\nName=WGT\r\nLabel=Weight\r\nType=REAL\r\nDecimals=4\r\n"
                    "RangeMin=0\r\nRangeMax=99\r\nDataSetType=ASCII1\r\nField=WGT\r\nFileName=WEIGHTS\r\n"
                    "Start=1\r\nFieldSize=6\r\n",
                    3);
  }

  // The dictionary name is taken relative to the fixture's directory. The options default to a
  // plain build.
  build::BuildReport buildInto(const std::string& dictionary, const fs::path& db, build::BuildOptions options = {}) {
    return build::buildDatabase(fromUtf8((dir_ / dictionary).string()), fromUtf8(db.string()), options);
  }

  // A fixed seed gives the same order on every run with the same standard library. The exact
  // permutation std::shuffle produces is left to each implementation.
  static std::vector<std::string> shuffled(std::vector<std::string> lines) {
    std::mt19937 order(7);
    std::shuffle(lines.begin(), lines.end(), order);
    return lines;
  }
  // The lines in random order, those of one dwelling (the first 9 columns)
  // still in their order among themselves.
  static std::vector<std::string> shuffledByDwelling(const std::vector<std::string>& lines) {
    // The shuffle only picks which dwelling fills each slot. Each slot is then refilled with that
    // dwelling's next line in its original order. Example: A1, A2, B1 shuffles to B1, A2, A1,
    // whose keys B, A, A become B1, A1, A2.
    std::vector<std::string> out = shuffled(lines);
    std::map<std::string, std::vector<std::string>> byDwelling;
    for (const std::string& line : lines) byDwelling[line.substr(0, 9)].push_back(line);
    std::map<std::string, std::size_t> next;
    for (std::string& line : out) {
      const std::string key = line.substr(0, 9);
      line = byDwelling[key][next[key]++];
    }
    return out;
  }

  // temp_ is declared before dir_, so the directory exists before dir_ copies its path. Members
  // are initialized in declaration order, and swapping these two would read an unconstructed
  // TempDir.
  TempDir temp_{"zpdb-several-sources"};
  fs::path dir_ = temp_.path();
  CensusCounts counts_;
  std::vector<std::string> housing_;
  std::vector<std::string> persons_;
};

TEST_F(SeveralSourcesTest, HousingAndPersonFilesBuildTheDatabaseOfTheOneFileCensus) {
  build::BuildOptions one;
  one.threads = 1;
  // The expected files come from the one-file census built on one thread. two.dic uses the same
  // entity and variable names, so the same file names are compared.
  const build::BuildReport single = buildInto("census_m.dic", dir_ / "single", one);
  ASSERT_TRUE(single.ok) << toUtf8(single.error);
  const std::map<std::string, std::string> expected = databaseFiles(dir_ / "single");

  struct Case {
    const char* name;
    bool shuffleHousing;
    bool shufflePersons;
    int threads;
    bool reference;
  };
  for (const Case& c : {Case{"in code order", false, false, 1, false}, Case{"on two threads", false, false, 2, false},
                        Case{"persons out of order", false, true, 1, false},
                        Case{"both out of order, reference", true, true, 1, true},
                        Case{"both out of order, two threads", true, true, 2, false}}) {
    SCOPED_TRACE(c.name);
    // Each case rewrites both files from the fixture's original lines. A shuffle from an earlier
    // case therefore never carries over into the next one.
    writeLines(dir_ / "housing.txt", c.shuffleHousing ? shuffled(housing_) : housing_);
    writeLines(dir_ / "persons.txt", c.shufflePersons ? shuffledByDwelling(persons_) : persons_);
    build::BuildOptions options;
    options.threads = c.threads;
    options.reference = c.reference;
    const fs::path db = dir_ / "two";
    const build::BuildReport r = buildInto("two.dic", db, options);
    ASSERT_TRUE(r.ok) << toUtf8(r.error);
    EXPECT_EQ(r.issueCount, 0);
    // One record per housing line plus one per person line, and every one of them must be placed.
    EXPECT_EQ(r.records, counts_.dwellings + counts_.persons);
    EXPECT_EQ(r.placedRecords, r.records);
    EXPECT_EQ(countOf(r, "DWELLING"), counts_.dwellings);
    EXPECT_EQ(countOf(r, "PERSON"), counts_.persons);
    EXPECT_EQ(databaseFiles(db), expected);  // pointer and data files byte for byte
  }
  // The values themselves, against what the generator wrote.
  const Column sex = readColumn(dir_ / "two", u"PERSON", u"SEX", static_cast<std::size_t>(counts_.persons));
  std::map<int, long long> bySex;
  for (double x : sex.values) ++bySex[static_cast<int>(x)];
  EXPECT_EQ(bySex, counts_.sex);
  const Column age = readColumn(dir_ / "two", u"PERSON", u"AGE", static_cast<std::size_t>(counts_.persons));
  EXPECT_EQ(std::count(age.states.begin(), age.states.end(), ValueState::Missing), counts_.ageMissing);
  const Column rooms = readColumn(dir_ / "two", u"DWELLING", u"ROOMS", static_cast<std::size_t>(counts_.dwellings));
  // A blank ROOMS is stored as not applicable. The generator counts those blanks separately.
  EXPECT_EQ(std::count(rooms.states.begin(), rooms.states.end(), ValueState::NotApplicable), counts_.roomsBlank);
}

TEST_F(SeveralSourcesTest, PersonsWithoutTheirDwellingFailTheBuildOrAreLeftOutWithSkipBad) {
  // The second dwelling's housing line is gone: its persons have no dwelling to go to.
  const std::string lost = housing_[1];
  const auto orphans = std::count_if(persons_.begin(), persons_.end(),
                                     [&](const std::string& p) { return p.compare(0, 9, lost, 0, 9) == 0; });
  std::vector<std::string> housing = housing_;
  housing.erase(housing.begin() + 1);
  writeLines(dir_ / "housing.txt", housing);

  const build::BuildReport failed = buildInto("two.dic", dir_ / "db");
  ASSERT_FALSE(failed.ok);
  // A failed build leaves no database directory behind.
  EXPECT_FALSE(fs::exists(dir_ / "db"));
  // Exactly one issue is reported for each orphaned person.
  ASSERT_EQ(failed.issueCount, orphans);
  const build::BuildIssue& first = failed.issues.front();
  EXPECT_EQ(toUtf8(first.source), "persons.txt");
  // first.record counts from 1, hence the -1 when indexing persons_.
  EXPECT_EQ(persons_[static_cast<std::size_t>(first.record - 1)].substr(0, 9), lost.substr(0, 9));
  EXPECT_NE(toUtf8(first.reason).find("has no DWELLING with those codes"), std::string::npos) << toUtf8(first.reason);
  // The reason shows the dwelling's codes separated by spaces: columns 1–2, 3–5 and 6–9 of the
  // lost line.
  EXPECT_NE(toUtf8(first.reason).find(lost.substr(0, 2) + " " + lost.substr(2, 3) + " " + lost.substr(5, 4)),
            std::string::npos)
      << toUtf8(first.reason);

  build::BuildOptions skip;
  skip.skipBad = true;
  // With skipBad the orphans are skipped, and the database has one dwelling fewer. Skipped and
  // placed records together account for every record read.
  const build::BuildReport r = buildInto("two.dic", dir_ / "db", skip);
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  EXPECT_EQ(r.skippedRecords, orphans);
  EXPECT_EQ(r.placedRecords + r.skippedRecords, r.records);
  EXPECT_EQ(countOf(r, "DWELLING"), counts_.dwellings - 1);
  EXPECT_EQ(countOf(r, "PERSON"), counts_.persons - orphans);
}

TEST_F(SeveralSourcesTest, ADistrictFileGivesEachDistrictItsRecordByOtherlyNamedKeyFields) {
  std::vector<std::string> rows;
  // Each row is 11 characters. For p=2, d=3 the pieces "02", "003" and "020003" give the codes 02
  // and 003 and a weight of 2.0003.
  for (int p = 1; p <= 3; ++p)
    for (int d = 1; d <= 3; ++d) rows.push_back("0" + std::to_string(p) + "00" + std::to_string(d) + "0" +
                                                std::to_string(p) + "000" + std::to_string(d));
  addWeights(shuffled(rows));  // out of order: sorted by the build
  const build::BuildReport r = buildInto("two.dic", dir_ / "db");
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  // The 9 district rows count as records alongside the dwelling and person lines.
  EXPECT_EQ(r.records, counts_.dwellings + counts_.persons + 9);
  EXPECT_EQ(r.placedRecords, r.records);
  const Column weights = readColumn(dir_ / "db", u"DISTRICT", u"WGT", 9);
  // The weights come out in the census order of the districts, 01-001 to 03-003, although the rows
  // were written shuffled.
  EXPECT_EQ(weights.values, (std::vector<double>{1.0001, 1.0002, 1.0003, 2.0001, 2.0002, 2.0003, 3.0001, 3.0002,
                                                 3.0003}));
  EXPECT_EQ(weights.states, std::vector<ValueState>(9, ValueState::Valid));
}

TEST_F(SeveralSourcesTest, DistrictsAndDistrictRecordsWithoutEachOtherAreProblems) {
  // District 02-002 has no record; a record names district 04-001, which the census does not have; 01-001 is given twice.
  addWeights({"01001010001", "01001019999", "01002010002", "01003010003", "02001020001", "02003020003",
              "03001030001", "03002030002", "03003030003", "04001040001"});
  const build::BuildReport failed = buildInto("two.dic", dir_ / "db");
  ASSERT_FALSE(failed.ok);
  std::vector<std::string> reasons;
  for (const build::BuildIssue& i : failed.issues) reasons.push_back(toUtf8(i.source) + ": " + toUtf8(i.reason));
  // Sorted so the test does not depend on the order issues are reported. The district with no row
  // has an empty source, so its message starts with ": " and sorts first.
  std::sort(reasons.begin(), reasons.end());
  EXPECT_EQ(reasons, (std::vector<std::string>{
                         ": DISTRICT with codes 02 002 has no record in source WEIGHTS (weights.txt)",
                         "weights.txt: Codes 01 001 are given twice in source WEIGHTS: at record 1 and at record 2",
                         "weights.txt: Record of source WEIGHTS with codes 04 001 has no DISTRICT with those codes to go to"}));

  build::BuildOptions skip;
  skip.skipBad = true;
  const build::BuildReport r = buildInto("two.dic", dir_ / "db", skip);
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  // Two records are dropped: the repeated 01-001 row and the 04-001 row. The missing 02-002 row is
  // not a record, so it is not counted.
  EXPECT_EQ(r.skippedRecords, 2);  // the second 01-001 record and 04-001
  const Column weights = readColumn(dir_ / "db", u"DISTRICT", u"WGT", 9);
  // values[0] being 1.0001 shows the first of the two 01-001 rows was kept.
  EXPECT_DOUBLE_EQ(weights.values[0], 1.0001);
  // In census order, index 4 is 02-002, the district with no row.
  EXPECT_EQ(weights.states[4], ValueState::NotApplicable);  // 02-002: stored as not applicable
  // Index 5, 02-003, still holds its own weight, so the missing district does not shift the values
  // after it.
  EXPECT_DOUBLE_EQ(weights.values[5], 2.0003);
}

TEST_F(SeveralSourcesTest, ThePlanRefusesWhatCannotBeMatched) {
  struct Case {
    const char* name;
    std::string extra;
    const char* message;
  };
  const std::string weights =
      "[DataSet3]\r\nFileName=weights.ddf\r\nDataSetId=WEIGHTS\r\nDataFileName=weights.txt\r\n";
  const std::string wgt = "[Variable20]\r\nEntName=ENTITY\r\nName=WGT\r\nType=REAL\r\nDecimals=4\r\n"
                          "DataSetType=ASCII1\r\nField=WGT\r\nFileName=WEIGHTS\r\nStart=1\r\nFieldSize=6\r\n";
  // Replaces the 6-character placeholder "ENTITY" with the level the weight variable is put on.
  auto on = [&](const std::string& entity) {
    std::string v = wgt;
    v.replace(v.find("ENTITY"), 6, entity);
    return v;
  };
  writeLines(dir_ / "weights.txt", {"01001010001"});
  // Each case makes the build refuse with the quoted message in r.error. The single row in
  // weights.txt stays the same across the cases.
  for (const Case& c : {
           // With no KeyFields, the source is matched by the names of the code fields. WEIGHTS has
           // P, D and WGT, so no PROV is found.
           Case{"no field named like a code field", weights + on("DISTRICT"),
                "Source WEIGHTS has no field named like the code field of the top level (PROV)"},
           Case{"a key field it does not have", weights + "KeyFields=P,X\r\n" + on("DISTRICT"),
                "Source WEIGHTS has no key field X"},
           Case{"variables on another level", weights + "KeyFields=P,D\r\n" + on("PROVINCE"),
                "Source WEIGHTS is matched by the codes of DISTRICT, but its variables belong to PROVINCE"},
           Case{"an entity mixing sources", weights + "KeyFields=P,D,DWNUM\r\n" + on("PERSON"),
                "Entity PERSON has no code field and takes variables from more than one source"},
       }) {
    SCOPED_TRACE(c.name);
    writeDictionary("two.dic", c.extra, 3);
    const build::BuildReport r = buildInto("two.dic", dir_ / "db");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(toUtf8(r.error).find(c.message), std::string::npos) << toUtf8(r.error);
  }
}

// The commands: a dictionary proposed for the housing file, the person file
// attached by the code fields' names as a new entity under the dwellings.
TEST_F(SeveralSourcesTest, SourceAddAttachesThePersonFileByTheNamesOfTheCodeFields) {
  // Wraps a path in single quotes for the command line, so a path containing spaces stays one
  // argument.
  const auto at = [&](const char* name) { return "'" + (dir_ / name).string() + "'"; };
  CommandResult r = runZpdb("new " + at("housing.txt") + " --layout " + at("housing.ddf") +
                                " --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING --move-up -o " + at("cmd.dic"),
                            ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  // --leaf PERSON attaches the person file as a new entity under the dwellings. The output reports
  // that the codes matched by name.
  r = runZpdb("source add " + at("cmd.dic") + " " + at("persons.txt") + " --layout " + at("persons.ddf") +
                  " --leaf PERSON",
              ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("PERSONS added to"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("matched by PROV,DIST,DWNUM"), std::string::npos) << r.out;
  // Attached twice: refused, the dictionary left as it was.
  const std::string before = bytesOf(dir_ / "cmd.dic");
  // Adding the same file a second time exits with status 1, and the dictionary's bytes must be
  // unchanged.
  r = runZpdb("source add " + at("cmd.dic") + " " + at("persons.txt") + " --layout " + at("persons.ddf"),
              ErrorOutput::Merged);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(bytesOf(dir_ / "cmd.dic"), before);

  r = runZpdb("build --quiet " + at("cmd.dic") + " -o " + at("cmd_db"), ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto persons = static_cast<std::size_t>(counts_.persons);
  const Column sex = readColumn(dir_ / "cmd_db", u"PERSON", u"SEX", persons);
  std::map<int, long long> bySex;
  for (double x : sex.values) ++bySex[static_cast<int>(x)];
  EXPECT_EQ(bySex, counts_.sex);
  const Column age = readColumn(dir_ / "cmd_db", u"PERSON", u"AGE", persons);
  EXPECT_EQ(std::count(age.states.begin(), age.states.end(), ValueState::Valid), counts_.persons - counts_.ageMissing);
  // substr(10, 3) is columns 11–13, the AGE field. The first stored age must equal the first
  // person line's text read as a number.
  EXPECT_EQ(age.values.front(), std::stoi(persons_.front().substr(10, 3)));
}

// The weight sample of the corpus (a weight per province and district, its
// codes in fields PROV and DISTRICT) attached to the corpus census by the
// commands. Its codes do not line up with the census: 52 districts have their
// weight, 144 have none and 8 weights name districts the census lacks.
TEST(SeveralSourcesCorpusTest, TheWeightSampleJoinsThePopstanDistrictsItHas) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  // The corpus is optional, so the test is skipped when its data file is absent.
  if (!fs::exists(corpus / "weight_ex.dat")) GTEST_SKIP() << "corpus not present";
  TempDir temp("zpdb-corpus-weights");
  const fs::path dic = temp.path() / "census.dic";
  const fs::path db = temp.path() / "db";
  const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
  CommandResult r = runZpdb("new " + quoted(corpus / "popstan_census.dat") + " --dictionary " +
                                quoted(corpus / "popstan_census_7.7.dcf") + " --levels PROVINCE,DISTRICT -o " +
                                quoted(dic),
                            ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  r = runZpdb("source add " + quoted(dic) + " " + quoted(corpus / "weight_ex.dat") + " --dictionary " +
                  quoted(corpus / "weight_file_7.7.dcf") + " --id WEIGHTS --keys PROV,DISTRICT",
              ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WEIGHTS added to"), std::string::npos) << r.out;
  // --keys is written into the dictionary as KeyFields.
  EXPECT_NE(bytesOf(dic).find("KeyFields=PROV,DISTRICT"), std::string::npos);

  // Separate output keeps the problems on r.err, apart from r.out.
  r = runZpdb("build " + quoted(dic) + " -o " + quoted(db), ErrorOutput::Separate);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("record 14 of weight_ex.dat: Record of source WEIGHTS with codes 01 14 has no DISTRICT with "
                       "those codes to go to"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("DISTRICT with codes 05 01 has no record in source WEIGHTS (weight_ex.dat)"), std::string::npos)
      << r.err;
  // 152 = 144 districts with no weight row + 8 weight rows that name no census district.
  EXPECT_NE(r.err.find("152 problems in the source"), std::string::npos) << r.err;

  r = runZpdb("build --quiet --skip-bad " + quoted(dic) + " -o " + quoted(db), ErrorOutput::Merged);
  ASSERT_EQ(r.status, 0) << r.out;
  // The census has 196 districts, the 52 that get a weight plus the 144 that do not.
  const Column weights = readColumn(db, u"DISTRICT", u"WGT", 196);
  EXPECT_DOUBLE_EQ(weights.values[0], 1.2345);    // 01-01: " 12345"
  EXPECT_DOUBLE_EQ(weights.values[5], 10.1234);   // 01-06: "101234"
  // Index 13 is 02-01, so province 01 has 13 districts. That is why the weight row with codes 01
  // 14 finds no district.
  EXPECT_DOUBLE_EQ(weights.values[13], 1.2345);   // 02-01, the 14th district of the census
  EXPECT_EQ(std::count(weights.states.begin(), weights.states.end(), ValueState::Valid), 52);
  EXPECT_EQ(std::count(weights.states.begin(), weights.states.end(), ValueState::NotApplicable), 144);
  const nlohmann::json report = nlohmann::json::parse(bytesOf(db / "build-report.json"));
  // The 8 skipped records are exactly the weight rows with no district.
  EXPECT_EQ(report["records_skipped"], 8);
  // The 60 weight rows are the 52 that join plus the 8 that were skipped.
  EXPECT_EQ(report["records"], 29143 + 60);
}

}  // namespace
}  // namespace zpdb::testing
