// The CSPro loaders on the corpus: counts, values, labels and absent values
// checked against the folder's README and against independent reads (the
// standard library's line reader on the text data, SQLite on the .csdb).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "loaders/loader_support.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::testing {
namespace {

// Folder of the CSPro corpus files, built once for all tests.
const fs::path kCspro = corpus("cspro");

// Throws when the name is unknown, so a misspelt field fails the test instead of dereferencing
// null.
TGenericField& field(TDataImport& loader, const char* name) {
  TGenericField* f = loader.fieldByName(fromUtf8(name));
  if (f == nullptr) throw std::runtime_error(std::string("no field ") + name);
  return *f;
}

TEST(CsproCorpus, PopstanCensusCountsAndValuesMatchAnIndependentRead) {
  const fs::path data = kCspro / "popstan_census.dat";
  REQUIRE_CORPUS_FILE(data);
  // Opens the text data with the version 7.7 text dictionary through the registered CSPRO loader.
  TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / "popstan_census_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->isMultiple());
  // Group 0 is the person record; group 1 is the housing record, whose record-type value is "2".
  ASSERT_EQ(loader->getGroupCount(), 2);
  EXPECT_EQ(loader->getGroupName(0), u"PERSON");
  EXPECT_EQ(loader->getGroupValue(1), u"2");
  // 29143 counts every line: 24271 person lines plus 4872 housing lines, as checked below.
  EXPECT_EQ(loader->getRecordCount(), 29143);  // README

  // Independent sums over the person lines: age (columns 24-25) and the
  // blanks of occupation (columns 39-40), which are not-applicable values.
  long long ageSum = 0;
  long long occupationBlank = 0;
  // Only lines whose first character is '1' are person lines.
  for (const std::string& line : plainLines(data)) {
    if (line[0] != '1') continue;
    // substr(23, 2) takes the 1-based columns 24-25; a shorter line counts as a blank age.
    const std::string age = line.size() >= 25 ? line.substr(23, 2) : std::string();
    // A blank age adds 0 here, so the sums match only if the loader also reads a blank age as 0.
    ageSum += age.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(age);
    const std::string occ = line.size() > 38 ? line.substr(38, 2) : std::string();
    if (occ.find_first_not_of(' ') == std::string::npos) ++occupationBlank;
  }
  long long persons = 0, housing = 0, loaderAgeSum = 0, loaderOccNa = 0;
  TGenericField& age = field(*loader, "P04_AGE");
  TGenericField& occ = field(*loader, "P15_OCC");
  // A cursor pass: moveFirst, then moveNext until isEof, with each field reading the current
  // record.
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    if (loader->getRecordTypeCurrent() == u"PERSON") {
      ++persons;
      loaderAgeSum += age.getAsInteger();
      if (occ.isNotApplicable()) ++loaderOccNa;
    } else {
      ++housing;
      EXPECT_TRUE(age.isBlank()) << "a person field must be empty on a housing line";
    }
  }
  EXPECT_EQ(persons, 24271);  // README
  EXPECT_EQ(housing, 4872);
  EXPECT_EQ(loaderAgeSum, ageSum);
  EXPECT_EQ(loaderOccNa, occupationBlank);
  EXPECT_EQ(loader->badRecordCount(), 0);

  // The first record, after the byte-order mark.
  loader->moveFirst();
  EXPECT_EQ(field(*loader, "PROVINCE").getAsInteger(), 1);
  EXPECT_EQ(field(*loader, "VILLAGE").getAsInteger(), 30);
  EXPECT_EQ(age.getAsInteger(), 19);
  EXPECT_EQ(field(*loader, "PROVINCE").getValueLabel(u"1"), u"Artesia");
  EXPECT_EQ(field(*loader, "P03_SEX").getValueLabel(u"2"), u"Female");
  // An id item belongs to the common group shared by both record types.
  EXPECT_EQ(field(*loader, "PROVINCE").getGroup(), u"COMMON");  // an id item
  EXPECT_EQ(age.getGroup(), u"PERSON");
  loader->closeSource();
}

TEST(CsproCorpus, JsonAndTextDictionariesGiveTheSameFields) {
  const fs::path data = kCspro / "popstan_census.dat";
  REQUIRE_CORPUS_FILE(data);
  REQUIRE_CORPUS_FILE(kCspro / "popstan_census_8.0_json.dcf");
  std::vector<std::string> fromText;
  // The first pass stores the text dictionary's fields; the second, with the JSON one, must match
  // it field for field.
  for (const char* dcf : {"popstan_census_7.7.dcf", "popstan_census_8.0_json.dcf"}) {
    TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / dcf);
    ASSERT_NE(loader, nullptr);
    std::vector<std::string> described;
    for (int i = 0; i < loader->getFieldCount(); ++i) {
      TGenericField& f = *loader->getField(i);
      // Joins name, group, value labels, not-applicable text, start and size, so any difference in
      // layout or labels shows up.
      described.push_back(toUtf8(f.name + u"|" + f.getGroup() + u"|" + f.valueLabels + u"|" + f.notApplicable) + "|" +
                          std::to_string(f.start) + "|" + std::to_string(f.size));
    }
    loader->closeSource();
    if (fromText.empty())
      fromText = described;
    else
      EXPECT_EQ(described, fromText);
  }
  // Makes sure the compared lists are not trivially small.
  EXPECT_GT(fromText.size(), 40u);
}

TEST(CsproCorpus, RelExMissingCodesAndRecordTypes) {
  const fs::path data = kCspro / "rel_ex_test.dat";
  REQUIRE_CORPUS_FILE(data);
  TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / "rel_ex_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  std::map<std::string, long long> expected;
  // A line starting with "1" is HOUSING, "2" is POP, and any other first character is FERT.
  for (const std::string& line : plainLines(data)) ++expected[line.substr(0, 1) == "1" ? "HOUSING" : line.substr(0, 1) == "2" ? "POP" : "FERT"];
  EXPECT_EQ(countByGroup(*loader), expected);
  EXPECT_EQ(expected["HOUSING"] + expected["POP"] + expected["FERT"], 997);  // README
  EXPECT_EQ(field(*loader, "SEX").missing, u"9");
  EXPECT_EQ(field(*loader, "AGE").missing, u"99");
  EXPECT_EQ(field(*loader, "SEX").getValueLabel(u"2"), u"Female");
  loader->closeSource();

  // No line of the file holds these codes: a fixture line with SEX 9 and AGE 99.
  TempDir dir;
  dir.write("missing.dat", "20001 11999\n");
  loader = openRegistered("CSPRO", dir.file("missing.dat"), kCspro / "rel_ex_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  loader->moveFirst();
  // The single line must load as a record.
  ASSERT_FALSE(loader->isEof());
  EXPECT_TRUE(field(*loader, "SEX").isMissing());
  EXPECT_TRUE(field(*loader, "AGE").isMissing());
  // A missing value still reads back as its code text.
  EXPECT_EQ(field(*loader, "AGE").getAsString(), u"99");
  EXPECT_TRUE(field(*loader, "MS").isNotApplicable()) << "a blank numeric item is not applicable";
  loader->closeSource();
}

TEST(CsproCorpus, WeightFileHasImpliedDecimalsAndNoRecordType) {
  const fs::path data = kCspro / "weight_ex.dat";
  REQUIRE_CORPUS_FILE(data);
  TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / "weight_file_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  EXPECT_FALSE(loader->isMultiple());
  EXPECT_EQ(loader->getRecordCount(), 60);  // README
  TGenericField& weight = field(*loader, "WGT");
  EXPECT_FALSE(weight.hasDecimalPoint);
  loader->moveFirst();
  EXPECT_DOUBLE_EQ(weight.getAsFloat(), 1.2345);  // " 12345" with 4 implied decimals
  long long records = 0;
  // Counting resumes from the first record, so all 60 are seen.
  for (; !loader->isEof(); loader->moveNext()) ++records;
  EXPECT_EQ(records, 60);
  loader->closeSource();
}

// ---- the SQLite container ----

long long sqliteCount(const fs::path& db, const char* sql) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* s = nullptr;
  long long n = -1;
  if (sqlite3_prepare_v2(raw, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  sqlite3_close(raw);
  return n;
}

TEST(CsdbCorpus, CasesRecordsAndValuesMatchSqlite) {
  const fs::path data = kCspro / "capi_household.csdb";
  REQUIRE_CORPUS_FILE(data);
  // Without a dictionary the embedded one is used; with the .dcf the same.
  for (const fs::path& dcf : {fs::path(), kCspro / "capi_household_7.7.dcf"}) {
    TSourceLoader* loader = openRegistered("CSDB", data, dcf);
    ASSERT_NE(loader, nullptr);
    // The expected per-record counts come straight from each record's table in SQLite.
    std::map<std::string, long long> expected{
        {"POPULATION_RECORD", sqliteCount(data, "SELECT count(*) FROM population_record")},
        {"DWELLING_UNIT_RECORD", sqliteCount(data, "SELECT count(*) FROM dwelling_unit_record")},
        {"METADATA_RECORD", sqliteCount(data, "SELECT count(*) FROM metadata_record")}};
    EXPECT_EQ(countByGroup(*loader), expected);
    EXPECT_EQ(loader->getRecordCount(), 14);
    loader->moveFirst();
    EXPECT_EQ(loader->getRecordTypeCurrent(), u"POPULATION_RECORD");
    EXPECT_EQ(Trim(field(*loader, "HH_NAME").getAsString()), u"LINCOLN DAVIS");
    EXPECT_EQ(field(*loader, "HH_EA").getAsInteger(), 37);
    EXPECT_EQ(field(*loader, "HH_AGE").getAsInteger(), 56);
    // The GPS item writes its decimal character.
    double latitude = 0;
    // Walks forward to the first metadata record and reads its latitude.
    for (; !loader->isEof(); loader->moveNext())
      if (loader->getRecordTypeCurrent() == u"METADATA_RECORD") {
        latitude = field(*loader, "HH_GPS_LATITUDE").getAsFloat();
        break;
      }
    EXPECT_DOUBLE_EQ(latitude, 38.922705);
    loader->closeSource();
  }
}

TEST(CsdbCorpus, DeletedCasesAreSkipped) {
  const fs::path original = kCspro / "capi_household.csdb";
  REQUIRE_CORPUS_FILE(original);
  TempDir dir;
  const fs::path copy = dir.file("household.csdb");
  // The corpus file is copied so the update below leaves it untouched.
  fs::copy_file(original, copy);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
  // Marks the case with file_order 1 as deleted.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE cases SET deleted = 1 WHERE file_order = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // Counts the persons reached through level-1 from cases that are not deleted; the loader must
  // report the same figure.
  const long long keptPersons = sqliteCount(
      copy, "SELECT count(*) FROM population_record p JOIN `level-1` l USING(`level-1-id`) JOIN cases c "
            "ON c.id = l.`case-id` WHERE c.deleted = 0");
  // No dictionary is given, so the embedded one is used.
  TSourceLoader* loader = openRegistered("CSDB", copy);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(countByGroup(*loader)["POPULATION_RECORD"], keptPersons);
  loader->moveFirst();
  EXPECT_EQ(Trim(field(*loader, "HH_NAME").getAsString()), u"MILA WILLIAMS") << "the first kept case comes first";
  loader->closeSource();
}

// A small dictionary: record type in column 1, id in 2-3, NAME (alpha) in
// 4-8, AGE in 9-10; `version` is its "Version" line.
std::string nameAgeDictionary(const std::string& version) {
  return "[Dictionary]\nVersion=" + version +
         "\nLabel=T\nName=T\nRecordTypeStart=1\nRecordTypeLen=1\n\n[Level]\nLabel=Q\nName=Q\n\n[IdItems]\n\n"
         "[Item]\nLabel=Id\nName=ID\nStart=2\nLen=2\nDataType=Numeric\n\n"
         "[Record]\nLabel=Person\nName=PERSON\nRecordTypeValue='1'\nRecordLen=10\n\n"
         "[Item]\nLabel=Name\nName=NAME\nStart=4\nLen=5\nDataType=Alpha\n\n"
         "[Item]\nLabel=Age\nName=AGE\nStart=9\nLen=2\nDataType=Numeric\n";
}

// The two cases use the same dictionary apart from its Version line.
TEST(CsproLoader, ColumnsCountCharactersFromVersion7AndBytesBefore) {
  TempDir dir;
  struct Case {
    const char* version;
    std::string data;
    std::vector<std::string> names;
    std::vector<long long> ages;
  } const cases[] = {
      // UTF-8: an accented name and a CJK one take five columns each.
      {"CSPro 7.7", "101Jos\xC3\xA9 42\n102\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D  37\n103Ann  29\n",
       {"Jos\xC3\xA9", "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x8D", "Ann"}, {42, 37, 29}},
      // Before 7.0 columns are bytes (8-bit data): the same name in Windows-1252.
      {"CSPro 6.1", "101Jos\xE9 42\n103Ann  29\n", {"Jos\xC3\xA9", "Ann"}, {42, 29}},
  };
  for (const Case& c : cases) {
    // The dictionary and data files are overwritten on each pass.
    dir.write("t.dcf", nameAgeDictionary(c.version));
    dir.write("t.dat", c.data);
    TSourceLoader* loader = openRegistered("CSPRO", dir.file("t.dat"), dir.file("t.dcf"));
    ASSERT_NE(loader, nullptr);
    std::vector<std::string> names;
    std::vector<long long> ages;
    for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
      names.push_back(toUtf8(Trim(field(*loader, "NAME").getAsString())));
      ages.push_back(field(*loader, "AGE").getAsInteger());
    }
    // In the 6.1 case the single-byte name is expected back as the same UTF-8 text as in the 7.7
    // case.
    EXPECT_EQ(names, c.names) << c.version;
    EXPECT_EQ(ages, c.ages) << c.version;
    loader->closeSource();
  }
}

// Runs SQL on a new database file; false with a failure when it does not run.
void sqliteRun(const fs::path& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  // sqlite3_open creates the file when it is absent; the same helper also adds tables to an
  // existing file.
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  char* message = nullptr;
  // sqlite3_exec runs each semicolon-separated statement in turn and stops at the first error,
  // whose message is reported and then freed.
  const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message != nullptr ? message : "");
  sqlite3_free(message);
  sqlite3_close(raw);
}

// The container's tables for the two-level dictionary of the corpus: two
// buildings, the first with two households (one with two persons), the
// second with none; a deleted third case.
std::string twoLevelTables() {
  return "CREATE TABLE cases (id TEXT NOT NULL, `key` TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0,"
         " file_order REAL NOT NULL UNIQUE);"
         "CREATE TABLE `level-1`(`level-1-id` INTEGER PRIMARY KEY NOT NULL, `case-id` TEXT NOT NULL,"
         " `prov` INTEGER, `dist` INTEGER, `village` INTEGER, `ea` INTEGER, `build` INTEGER);"
         "CREATE TABLE `build_rec`(`build_rec-id` INTEGER PRIMARY KEY NOT NULL, `level-1-id` INTEGER NOT NULL,"
         " `roof` INTEGER, `water` INTEGER, `number_of_hus` INTEGER);"
         "CREATE TABLE `level-2`(`level-2-id` INTEGER PRIMARY KEY NOT NULL, `level-1-id` INTEGER NOT NULL,"
         " `occ` INTEGER NOT NULL DEFAULT 1, `house_number` INTEGER);"
         "CREATE TABLE `house_rec`(`house_rec-id` INTEGER PRIMARY KEY NOT NULL, `level-2-id` INTEGER NOT NULL,"
         " `telephone` INTEGER, `heat` INTEGER, `pc` INTEGER);"
         "CREATE TABLE `pop_recc`(`pop_recc-id` INTEGER PRIMARY KEY NOT NULL, `level-2-id` INTEGER NOT NULL,"
         " `occ` INTEGER NOT NULL DEFAULT 1, `line` INTEGER, `sex` INTEGER, `age` INTEGER, `m_status` INTEGER);"
         "INSERT INTO cases VALUES ('a', '0102030040005', 0, 1), ('b', '0102030040006', 0, 2),"
         " ('c', '0102030040007', 1, 3);"
         "INSERT INTO `level-1` VALUES (1, 'a', 1, 2, 3, 4, 5), (2, 'b', 1, 2, 3, 4, 6), (3, 'c', 1, 2, 3, 4, 7);"
         "INSERT INTO build_rec VALUES (1, 1, 1, 2, 2), (2, 2, 3, 1, 0), (3, 3, 1, 1, 1);"
         // Node 11 is the second household of building 1 (occ 2) though stored first.
         "INSERT INTO `level-2` VALUES (11, 1, 2, 102), (10, 1, 1, 101), (12, 3, 1, 301);"
         "INSERT INTO house_rec VALUES (1, 10, 1, 0, 1), (2, 11, 0, 1, 0), (3, 12, 1, 1, 1);"
         "INSERT INTO pop_recc VALUES (1, 10, 2, 2, 2, 31, 1), (2, 10, 1, 1, 1, 35, 1), (3, 11, 1, 1, 2, 70, 4),"
         " (4, 12, 1, 1, 1, 20, 1);";
}

TEST(CsdbLoader, TwoLevelCasesGiveEachNodeItsRecordsWithBothLevelsIds) {
  REQUIRE_CORPUS_FILE(kCspro / "two_level_7.7.dcf");
  TempDir dir;
  sqliteRun(dir.file("two.csdb"), twoLevelTables());
  TSourceLoader* loader = openRegistered("CSDB", dir.file("two.csdb"), kCspro / "two_level_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  // The ten data rows minus the three of deleted case c leave 7 records.
  EXPECT_EQ(loader->getRecordCount(), 7);
  // Record, building, house number, and the record's first item.
  std::vector<std::string> seen;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    const Text record = loader->getRecordTypeCurrent();
    // Reads the first item of each record type to identify the row.
    const char* first = record == u"BUILD_REC" ? "ROOF" : (record == u"HOUSE_REC" ? "TELEPHONE" : "AGE");
    seen.push_back(toUtf8(record) + " " + toUtf8(Trim(field(*loader, "BUILD").getAsString())) + " " +
                   toUtf8(Trim(field(*loader, "HOUSE_NUMBER").getAsString())) + " " +
                   toUtf8(Trim(field(*loader, first).getAsString())));
  }
  // Records come out in tree order: building 5, household 101 with its persons by occ (35 before
  // 31), household 102, then building 6. Building 6 has no household and so shows a blank house
  // number.
  EXPECT_EQ(seen, (std::vector<std::string>{"BUILD_REC 5  1", "HOUSE_REC 5 101 1", "POP_RECC 5 101 35",
                                            "POP_RECC 5 101 31", "HOUSE_REC 5 102 0", "POP_RECC 5 102 70",
                                            "BUILD_REC 6  3"}));
  loader->closeSource();

  // A third level, or a level-2 table without its links, is refused by name.
  sqliteRun(dir.file("two.csdb"), "CREATE TABLE `level-3`(`level-3-id` INTEGER PRIMARY KEY NOT NULL);");
  // The registered loader is driven directly so its error text can be read after the failed open.
  auto* csdb = dynamic_cast<TSourceLoader*>(GetDataClassLoader(u"CSDB"));
  csdb->setSourceName(fromUtf8((kCspro / "two_level_7.7.dcf").string()));
  csdb->setDataSourceName(dir.text("two.csdb"));
  // Short-circuit: the result is false if either the dictionary load or the open fails.
  EXPECT_FALSE(csdb->loadDictionary() && csdb->openSource());
  EXPECT_NE(toUtf8(csdb->lastError()).find("more than two levels"), std::string::npos) << toUtf8(csdb->lastError());
  // Here level-2 has no level-1-id column linking it to its parent.
  sqliteRun(dir.file("bad.csdb"), "CREATE TABLE cases (id TEXT, `key` TEXT, deleted INTEGER, file_order REAL);"
                                  "CREATE TABLE `level-1`(`level-1-id` INTEGER, `case-id` TEXT);"
                                  "CREATE TABLE `level-2`(`level-2-id` INTEGER, `house_number` INTEGER);");
  csdb->setDataSourceName(dir.text("bad.csdb"));
  EXPECT_FALSE(csdb->loadDictionary() && csdb->openSource());
  EXPECT_NE(toUtf8(csdb->lastError()).find("lacks the columns level-2-id and level-1-id"), std::string::npos)
      << toUtf8(csdb->lastError());
  csdb->closeSource();
}

// A record that repeats (up to 3 times) holding an item with 3 occurrences
// (4 columns each, written decimal character) and one plain item.
const char* const kOccurrenceDictionary =
    "[Dictionary]\nVersion=CSPro 7.7\nLabel=W\nName=W\nRecordTypeStart=1\nRecordTypeLen=1\n\n"
    "[Level]\nLabel=Q\nName=Q\n\n[IdItems]\n\n[Item]\nLabel=Id\nName=ID\nStart=2\nLen=2\nDataType=Numeric\n\n"
    "[Record]\nLabel=Week\nName=WEEK\nRecordTypeValue='1'\nRequired=No\nMaxRecords=3\nRecordLen=16\n\n"
    "[Item]\nLabel=Hours\nName=HOURS\nStart=4\nLen=4\nDataType=Numeric\nOccurrences=3\nDecimal=1\nDecimalChar=Yes\n\n"
    "[Item]\nLabel=Days\nName=DAYS\nStart=16\nLen=1\nDataType=Numeric\n";

TEST(CsproLoader, ItemOccurrencesAreFieldsAndRecordOccurrencesAreLines) {
  TempDir dir;
  dir.write("w.dcf", kOccurrenceDictionary);
  // The first line gives " 8.5", " 7.0", " 0.5" and "3"; the second gives " 1.0", four blanks,
  // "12.5" and "2".
  dir.write("w.dat", "101 8.5 7.0 0.53\n101 1.0    12.52\n");
  TSourceLoader* loader = openRegistered("CSPRO", dir.file("w.dat"), dir.file("w.dcf"));
  ASSERT_NE(loader, nullptr);
  std::vector<std::string> rows;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    std::string row;
    // The item's occurrences become the fields HOURS, HOURS_0 and HOURS_1.
    for (const char* name : {"HOURS", "HOURS_0", "HOURS_1", "DAYS"}) {
      TGenericField& f = field(*loader, name);
      std::ostringstream value;
      value << f.getAsFloat();
      // A blank field prints "-", so the blank second occurrence on line two shows as "-".
      row += (f.isBlank() ? std::string("-") : value.str()) + " ";
    }
    rows.push_back(row);
  }
  // Each data line of the repeating record is read as its own record.
  EXPECT_EQ(rows, (std::vector<std::string>{"8.5 7 0.5 3 ", "1 - 12.5 2 "}));
  loader->closeSource();

  // In the SQLite container a table with one column for the item is refused by name.
  sqliteRun(dir.file("w.csdb"),
            "CREATE TABLE cases (id TEXT, `key` TEXT, deleted INTEGER, file_order REAL);"
            "CREATE TABLE `level-1`(`level-1-id` INTEGER, `case-id` TEXT, `id` INTEGER);"
            "CREATE TABLE `week`(`week-id` INTEGER, `level-1-id` INTEGER, `occ` INTEGER, `hours` REAL, `days` INTEGER);");
  auto* csdb = dynamic_cast<TSourceLoader*>(GetDataClassLoader(u"CSDB"));
  csdb->setSourceName(dir.text("w.dcf"));
  csdb->setDataSourceName(dir.text("w.csdb"));
  EXPECT_FALSE(csdb->loadDictionary() && csdb->openSource());
  EXPECT_NE(toUtf8(csdb->lastError()).find("item HOURS has occurrences"), std::string::npos) << toUtf8(csdb->lastError());
  csdb->closeSource();
}

TEST(CsproCorpus, FilesOfAnotherFormatAreRefusedAtOpen) {
  REQUIRE_CORPUS_FILE(kCspro / "capi_household.csdb");
  struct Case {
    const char* type;
    fs::path data;
    fs::path dcf;
    const char* reason;
  };
  // Each case pairs a file with the wrong loader or dictionary and gives the text the error must
  // contain. The last case passes the data file as its own dictionary.
  const Case cases[] = {
      {"CSPRO", kCspro / "capi_household.csdb", kCspro / "capi_household_7.7.dcf", "an SQLite file"},
      {"CSPRO", kCspro / "popstan_census.dat", kCspro / "capi_household_7.7.dcf", "does not define"},
      {"CSDB", kCspro / "popstan_census.dat", kCspro / "popstan_census_7.7.dcf", "not a CSPro SQLite"},
      {"CSPRO", kCspro / "popstan_census.dat", kCspro / "popstan_census.dat", "[Dictionary]"},
  };
  for (const Case& c : cases) {
    auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(fromUtf8(c.type)));
    ASSERT_NE(loader, nullptr);
    loader->setSourceName(fromUtf8(c.dcf.string()));
    loader->setDataSourceName(fromUtf8(c.data.string()));
    const bool opened = loader->loadDictionary() && loader->openSource();
    EXPECT_FALSE(opened) << c.type << " " << c.data;
    EXPECT_NE(toUtf8(loader->lastError()).find(c.reason), std::string::npos) << toUtf8(loader->lastError());
    // Closes after each case so the shared loader starts the next case closed.
    loader->closeSource();
  }
}

}  // namespace
}  // namespace zpdb::testing
