// Lookup variables in a build: values from the table by each element's
// compound code, read back through the export dictionary; codes the table
// lacks fail the build or, with skipBad, are stored as missing and counted.
#include <gtest/gtest.h>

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
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory holding a generated census of 3 provinces with 2
// districts each, so 3 PROVINCE and 6 DISTRICT elements; the element counts checked below rest on
// these options.
class LookupBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CensusOptions o;
    o.provinces = 3;
    o.districtsPerProvince = 2;
    o.dwellingsPerDistrict = 2;
    o.maxPersons = 2;
    CensusGenerator(o).write(dir_);
  }

  // Adds to both generated dictionaries the lookups PROVNAMES (comma) and
  // DISTNAMES (blank), PROVINCE.PROVNAME as the province label and
  // DISTRICT.DNAME, and `extra` sections.
  void addLookups(const std::string& provinces, const std::string& extra = {}) {
    // The province table comes from the caller, so each test chooses which province codes have an
    // entry; the district table is fixed and keyed by compound codes, province digits then
    // district digits (01001 is province 01, district 001).
    std::ofstream(dir_ / "provinces.txt", std::ios::binary) << provinces;
    std::ofstream(dir_ / "districts.txt", std::ios::binary)
        << "01001 Alder Vale\n01002 Birchmoor\n02001 Cedar Bay\n02002 Dunmore\n03001 Elm Hollow\n03002 Fenwick\n";
    // Both generated dictionaries get the same edits, so either stem can be built.
    for (const char* stem : {"census_m", "census_f"}) {
      const fs::path dic = dir_ / (std::string(stem) + ".dic");
      std::string text = bytesOf(dic);
      const std::string code = "RefCode=PROV\r\n";
      // The label line goes right after the first RefCode=PROV; if that text were absent, find
      // would return npos and replace would throw std::out_of_range.
      text.replace(text.find(code), code.size(), code + "RefLabel=PROVNAME\r\n");
      // The sections are appended after everything the generator wrote; a lookup variable names
      // its table through Field= and the table's file through FileName=, and `extra` lets a test
      // add one more variable.
      text += "[Lookup1]\r\nIdent=PROVNAMES\r\nLabel=Provinces\r\nDataFile=provinces.txt\r\nSeparator=2\r\n"
              "[Lookup2]\r\nIdent=DISTNAMES\r\nLabel=Districts\r\nDataFile=districts.txt\r\nSeparator=0\r\n"
              "[Variable90]\r\nEntName=PROVINCE\r\nName=PROVNAME\r\nLabel=Province name\r\nType=STRING\r\n"
              "DataSetType=LOOKUP\r\nFileName=provinces.txt\r\nField=PROVNAMES\r\nFieldSize=16\r\n"
              "[Variable91]\r\nEntName=DISTRICT\r\nName=DNAME\r\nLabel=District name\r\nType=STRING\r\n"
              "DataSetType=LOOKUP\r\nFileName=districts.txt\r\nField=DISTNAMES\r\nFieldSize=12\r\n" +
              extra;
      std::ofstream(dic, std::ios::binary) << text;
    }
  }
  // Builds one stem's dictionary through the library API rather than the command line, returning
  // the report whose ok, error and lookups fields the tests inspect; skipBad plays the part of
  // --skip-bad.
  build::BuildReport buildInto(const char* stem, const fs::path& db, bool skipBad = false) {
    build::BuildOptions options;
    options.skipBad = skipBad;
    return build::buildDatabase(fromUtf8((dir_ / (std::string(stem) + ".dic")).string()), fromUtf8(db.string()),
                                options);
  }

  TempDir temp_{"zpdb-lookup-build"};
  // Members are initialized in declaration order, so dir_ must stay below temp_, whose path it
  // copies.
  fs::path dir_ = temp_.path();
};

TEST_F(LookupBuildTest, LookupVariablesHoldTheTableValuesOfTheirElementsCodes) {
  addLookups("01,North Cape\n02,R\xC3\xADo Seco\n03,East Lakes\n");
  for (const char* stem : {"census_m", "census_f"}) {
    SCOPED_TRACE(stem);
    const fs::path db = dir_ / (std::string(stem) + "_db");
    const build::BuildReport r = buildInto(stem, db);
    ASSERT_TRUE(r.ok) << toUtf8(r.error);
    const TextColumn provinces = readTextColumn(db, u"PROVINCE", u"PROVNAME", 3);
    EXPECT_EQ(provinces.values, (std::vector<Text>{u"North Cape", u"R\u00EDo Seco", u"East Lakes"}));
    EXPECT_EQ(provinces.states, std::vector<ValueState>(3, ValueState::Valid));
    // District keys are the compound codes: province and district.
    const TextColumn districts = readTextColumn(db, u"DISTRICT", u"DNAME", 6);
    EXPECT_EQ(districts.values, (std::vector<Text>{u"Alder Vale", u"Birchmoor", u"Cedar Bay", u"Dunmore", u"Elm Hollow",
                                                   u"Fenwick"}));
    // Lookups are reported in dictionary order: PROVNAMES with its 3 elements, then DISTNAMES with
    // 6.
    ASSERT_EQ(r.lookups.size(), 2U);
    EXPECT_EQ(r.lookups[0].elements, 3);
    EXPECT_EQ(r.lookups[1].elements, 6);
    EXPECT_EQ(r.lookups[0].unmatched + r.lookups[1].unmatched, 0);
  }
  // The label variable names the provinces where a query shows them.
  const CommandResult area = runZpdb("area '" + (dir_ / "census_m_db").string() + "' PROVINCE");
  ASSERT_EQ(area.status, 0) << area.out;
  for (const char* name : {"North Cape", "R\xC3\xADo Seco", "East Lakes"})
    EXPECT_NE(area.out.find(name), std::string::npos) << name << "\n" << area.out;
}

TEST_F(LookupBuildTest, CodesWithoutAnEntryFailTheBuildUnlessSkipBadStoresThemAsMissing) {
  // Province 02 has no entry, so exactly one of the three province codes is unmatched, while every
  // district still matches.
  addLookups("01,North Cape\n03,East Lakes\n");
  const fs::path db = dir_ / "db";
  const build::BuildReport failed = buildInto("census_m", db);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(toUtf8(failed.error).find("1 element codes have no entry in their lookup table, first in "
                                      "PROVINCE.PROVNAME (PROVNAMES)"),
            std::string::npos)
      << toUtf8(failed.error);
  // A failed build leaves no database directory behind, which lets the next build reuse the same
  // path.
  EXPECT_FALSE(fs::exists(db));

  const build::BuildReport r = buildInto("census_m", db, true);
  ASSERT_TRUE(r.ok) << toUtf8(r.error);
  ASSERT_EQ(r.lookups.size(), 2U);
  EXPECT_EQ(r.lookups[0].lookup, u"PROVNAMES");
  EXPECT_EQ(r.lookups[0].unmatched, 1);
  EXPECT_EQ(r.lookups[0].unmatchedCodes, std::vector<Text>{u"02"});
  EXPECT_EQ(r.lookups[1].unmatched, 0);
  const TextColumn provinces = readTextColumn(db, u"PROVINCE", u"PROVNAME", 3);
  // The missing state sits at index 1, the element with code 02; its neighbours keep their table
  // values.
  EXPECT_EQ(provinces.states, (std::vector<ValueState>{ValueState::Valid, ValueState::Missing, ValueState::Valid}));
  EXPECT_EQ(provinces.values[2], u"East Lakes");

  // The command line with --skip-bad prints the same count per variable and writes it to
  // build-report.json as codes_without_entry.
  const CommandResult built =
      runZpdb("build '" + (dir_ / "census_m.dic").string() + "' -o '" + (dir_ / "cmd").string() + "' --skip-bad");
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_NE(built.out.find("PROVINCE.PROVNAME: 1 codes without an entry in lookup PROVNAMES (02), stored as missing\n"),
            std::string::npos)
      << built.out;
  const std::string report = bytesOf(dir_ / "cmd" / "build-report.json");
  EXPECT_NE(report.find("\"codes_without_entry\": 1"), std::string::npos) << report;
}

TEST_F(LookupBuildTest, LookupOfAnEntityWithoutCodesIsRefusedByThePlan) {
  // PERSON has no code field, so a lookup variable on it cannot be keyed; the plan rejects it
  // before any database is written.
  addLookups("01,North Cape\n02,South\n03,East Lakes\n",
             "[Variable92]\r\nEntName=PERSON\r\nName=PNAME\r\nType=STRING\r\nDataSetType=LOOKUP\r\n"
             "FileName=provinces.txt\r\nField=PROVNAMES\r\nFieldSize=12\r\n");
  const build::BuildReport r = buildInto("census_m", dir_ / "db");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(toUtf8(r.error).find("Variable PERSON.PNAME takes its values from lookup PROVNAMES by the codes of its "
                                 "entity's elements, but entity PERSON has no code field"),
            std::string::npos)
      << toUtf8(r.error);
  EXPECT_FALSE(fs::exists(dir_ / "db"));
}

}  // namespace
}  // namespace zpdb::testing
