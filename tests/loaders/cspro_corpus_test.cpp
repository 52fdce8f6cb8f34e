// The CSPro loaders on the corpus: counts, values, labels and absent values
// checked against the folder's README and against independent reads (the
// standard library's line reader on the text data, SQLite on the .csdb).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "loaders/loader_support.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/loaders/source_loader.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::testing {
namespace {

const fs::path kCspro = corpus("cspro");

TGenericField& field(TDataImport& loader, const char* name) {
  TGenericField* f = loader.fieldByName(fromUtf8(name));
  if (f == nullptr) throw std::runtime_error(std::string("no field ") + name);
  return *f;
}

TEST(CsproCorpus, PopstanCensusCountsAndValuesMatchAnIndependentRead) {
  const fs::path data = kCspro / "popstan_census.dat";
  REQUIRE_CORPUS_FILE(data);
  TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / "popstan_census_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  EXPECT_TRUE(loader->isMultiple());
  ASSERT_EQ(loader->getGroupCount(), 2);
  EXPECT_EQ(loader->getGroupName(0), u"PERSON");
  EXPECT_EQ(loader->getGroupValue(1), u"2");
  EXPECT_EQ(loader->getRecordCount(), 29143);  // README

  // Independent sums over the person lines: age (columns 24-25) and the
  // blanks of occupation (columns 39-40), which are not-applicable values.
  long long ageSum = 0;
  long long occupationBlank = 0;
  for (const std::string& line : plainLines(data)) {
    if (line[0] != '1') continue;
    const std::string age = line.size() >= 25 ? line.substr(23, 2) : std::string();
    ageSum += age.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(age);
    const std::string occ = line.size() > 38 ? line.substr(38, 2) : std::string();
    if (occ.find_first_not_of(' ') == std::string::npos) ++occupationBlank;
  }
  long long persons = 0, housing = 0, loaderAgeSum = 0, loaderOccNa = 0;
  TGenericField& age = field(*loader, "P04_AGE");
  TGenericField& occ = field(*loader, "P15_OCC");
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
  EXPECT_EQ(field(*loader, "PROVINCE").getGroup(), u"COMMON");  // an id item
  EXPECT_EQ(age.getGroup(), u"PERSON");
  loader->closeSource();
}

TEST(CsproCorpus, JsonAndTextDictionariesGiveTheSameFields) {
  const fs::path data = kCspro / "popstan_census.dat";
  REQUIRE_CORPUS_FILE(data);
  REQUIRE_CORPUS_FILE(kCspro / "popstan_census_8.0_json.dcf");
  std::vector<std::string> fromText;
  for (const char* dcf : {"popstan_census_7.7.dcf", "popstan_census_8.0_json.dcf"}) {
    TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / dcf);
    ASSERT_NE(loader, nullptr);
    std::vector<std::string> described;
    for (int i = 0; i < loader->getFieldCount(); ++i) {
      TGenericField& f = *loader->getField(i);
      described.push_back(toUtf8(f.name + u"|" + f.getGroup() + u"|" + f.valueLabels + u"|" + f.notApplicable) + "|" +
                          std::to_string(f.start) + "|" + std::to_string(f.size));
    }
    loader->closeSource();
    if (fromText.empty())
      fromText = described;
    else
      EXPECT_EQ(described, fromText);
  }
  EXPECT_GT(fromText.size(), 40u);
}

TEST(CsproCorpus, RelExMissingCodesAndRecordTypes) {
  const fs::path data = kCspro / "rel_ex_test.dat";
  REQUIRE_CORPUS_FILE(data);
  TSourceLoader* loader = openRegistered("CSPRO", data, kCspro / "rel_ex_7.7.dcf");
  ASSERT_NE(loader, nullptr);
  std::map<std::string, long long> expected;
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
  ASSERT_FALSE(loader->isEof());
  EXPECT_TRUE(field(*loader, "SEX").isMissing());
  EXPECT_TRUE(field(*loader, "AGE").isMissing());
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
  fs::copy_file(original, copy);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE cases SET deleted = 1 WHERE file_order = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const long long keptPersons = sqliteCount(
      copy, "SELECT count(*) FROM population_record p JOIN `level-1` l USING(`level-1-id`) JOIN cases c "
            "ON c.id = l.`case-id` WHERE c.deleted = 0");
  TSourceLoader* loader = openRegistered("CSDB", copy);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(countByGroup(*loader)["POPULATION_RECORD"], keptPersons);
  loader->moveFirst();
  EXPECT_EQ(Trim(field(*loader, "HH_NAME").getAsString()), u"MILA WILLIAMS") << "the first kept case comes first";
  loader->closeSource();
}

TEST(CsproCorpus, FilesOfAnotherFormatAreRefusedAtOpen) {
  REQUIRE_CORPUS_FILE(kCspro / "capi_household.csdb");
  struct Case {
    const char* type;
    fs::path data;
    fs::path dcf;
    const char* reason;
  };
  const Case cases[] = {
      {"CSPRO", kCspro / "capi_household.csdb", kCspro / "capi_household_7.7.dcf", "binary"},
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
    loader->closeSource();
  }
}

}  // namespace
}  // namespace zpdb::testing
