/*
 * Covers message texts. ReplaceMessageParams fills [%n] markers with the n-th parameter, and the
 * MLDB functions load a per-language .msg catalogue whose entries override the default texts
 * callers pass in. Keys are written Section.key and matched without regard to letter case; with a
 * missing key or no catalogue, the caller's default is used. ZpErrorManager builds its what() text
 * from a section and number, taking it from the catalogue entry Error.<number> when one is loaded.
 * Each catalogue test ends with CloseMLDB, so no language carries over into the next test.
 */
#include "zpdb/platform/data_dir.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

struct ReplaceCase {
  const char16_t* text;
  std::vector<Text> params;
  const char16_t* expected;
};

class ReplaceParams : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceParams, ReplacesMarkersInOnePass) {
  const ReplaceCase& c = GetParam();
  EXPECT_EQ(ReplaceMessageParams(c.text, c.params), c.expected);
}

// [%1] takes params[0]. Markers are replaced in one pass, so text that comes from a parameter is
// never scanned again. A marker with no matching parameter, a zero index or a missing close
// bracket is copied as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceParams,
    ::testing::Values(
        ReplaceCase{u"Unable to open source file [%1]. File", {u"a.dat"}, u"Unable to open source file a.dat. File"},
        ReplaceCase{u"[%2] then [%1] and [%2]", {u"x", u"y"}, u"y then x and y"},
        ReplaceCase{u"No markers", {u"x"}, u"No markers"},
        // A parameter that contains a marker is not expanded again.
        ReplaceCase{u"[%1]-[%2]", {u"[%2]", u"b"}, u"[%2]-b"},
        // Markers without a parameter, broken markers and brackets stay.
        ReplaceCase{u"[%3] [%1 [%] [x] [%0]", {u"a"}, u"[%3] [%1 [%] [x] [%0]"},
        ReplaceCase{u"end [%", {u"a"}, u"end [%"}));

class Catalogue : public ::testing::Test {
 protected:
  void TearDown() override { CloseMLDB(); }
  TempDir dir;
};

TEST_F(Catalogue, DefaultsWithoutCatalogueAndAllSixParameters) {
  // An empty language loads no catalogue yet succeeds, and the language reported is "en".
  EXPECT_TRUE(InitMLDB(dir.text(), u""));
  EXPECT_EQ(MLDBGetLanguage(), u"en");
  // Six parameters can be passed, each filling its own marker.
  EXPECT_EQ(MLDBGetMessage("A.b.c", u"[%1][%2][%3][%4][%5][%6]", u"1", u"2", u"3", u"4", u"5", u"6"),
            u"123456");
}

TEST_F(Catalogue, LanguageFileReplacesTextsCaseInsensitively) {
  std::filesystem::create_directories(dir.file("messages"));
  // The catalogue starts with a UTF-8 mark and a ';' comment line, and groups keys under [Section]
  // headers. A line break is written as \n in the file and returned as CR LF.
  dir.write("messages/es.msg",
            "\xEF\xBB\xBF; catalogue\r\n[DataImport]\r\ngetDictionary.couldNotOpen=No se puede abrir [%1]\r\n"
            "[System]\r\nCommon.Error=Error\\nsegunda l\xC3\xADnea\r\n");
  ASSERT_TRUE(InitMLDB(dir.text(), u"es"));
  EXPECT_EQ(MLDBGetLanguage(), u"es");
  // One entry in each of the two sections.
  EXPECT_EQ(MLDBGetMessageCount(), 2);
  EXPECT_EQ(MLDBGetMessage("dataimport.GETDICTIONARY.couldNotOpen", u"Unable to open [%1]", u"f.dat"),
            u"No se puede abrir f.dat");
  EXPECT_EQ(MLDBGetMessage("System.Common.Error", u"Error"), u"Error\r\nsegunda l\u00EDnea");
  EXPECT_EQ(MLDBGetMessage("System.Common.Missing", u"Default [%1]", u"x"), u"Default x");
  CloseMLDB();
  // Once closed, the catalogue's text is gone and the caller's default comes back.
  EXPECT_EQ(MLDBGetMessage("System.Common.Error", u"Error"), u"Error");
}

TEST_F(Catalogue, BadCataloguesAreReportedAndDefaultsKept) {
  dir.write("fr.msg", "[Module]\r\nkey=value\r\n[Module]\r\nkey=again\r\n");
  // A section header that appears twice makes InitMLDB fail with an error text, and none of the
  // file's entries are used.
  EXPECT_FALSE(InitMLDB(dir.text(), u"fr"));
  EXPECT_NE(MLDBGetErrorMessage().find(u"appears twice"), Text::npos);
  EXPECT_EQ(MLDBGetMessage("Module.key", u"default"), u"default");

  // A language name from the settings never walks out of the catalogue folder.
  dir.write("evil.msg", "[Module]\r\nkey=stolen\r\n");
  // With the catalogue folder set to messages, "../evil" would reach the file one level up.
  // InitMLDB refuses it and names the language in the error.
  EXPECT_FALSE(InitMLDB(dir.text() + u"/messages", u"../evil"));
  EXPECT_NE(MLDBGetErrorMessage().find(u"../evil"), Text::npos);
  EXPECT_EQ(MLDBGetMessage("Module.key", u"default"), u"default");
}

TEST_F(Catalogue, ShippedCataloguesLoad) {
  // With no catalogue under the given path, the data folder is used: a test
  // program runs in the build tree, so the source tree's.
  EXPECT_EQ(DataDirectory(), fromUtf8(ZPDB_DATA_DIR));
  // The temporary folder holds no catalogue, so the shipped Spanish one is loaded.
  ASSERT_TRUE(InitMLDB(dir.text(), u"es")) << toUtf8(MLDBGetErrorMessage());
  EXPECT_EQ(MLDBGetLanguage(), u"es");
  EXPECT_EQ(MLDBGetMessage("System.Common.True", u"True"), u"Verdadero");
  EXPECT_EQ(MLDBGetMessage("ZpLib.CheckIdentifierName.ResName", u"Identifier [%1] is a reserved name", u"IF"),
            u"El identificador IF es una palabra reservada");
}

TEST(ErrorObject, CarriesSectionNumberParameterAndText) {
  // Error 101 of Workspace has a built-in English text, and no parameter is stored.
  const ZpErrorManager plain("Workspace", 101);
  EXPECT_EQ(plain.getSection(), "Workspace");
  EXPECT_EQ(plain.getNumber(), 101);
  EXPECT_TRUE(plain.getParameter().empty());
  EXPECT_STREQ(plain.what(), "A required object is missing");

  // A long long parameter is kept as its decimal text and appears in the message.
  const ZpErrorManager indexed("Workspace", 211, 7LL);
  EXPECT_EQ(indexed.getParameter(), u"7");
  EXPECT_STREQ(indexed.what(), "Index 7 is outside the list");

  const ZpErrorManager unknown("Storage", 999, Text(u"r\u00E9sum\u00E9.rbf"));
  EXPECT_STREQ(unknown.what(), "Storage error 999: r\xC3\xA9sum\xC3\xA9.rbf");

  // A fourth argument supplies the message text, and its [%1] is filled from the parameter.
  const ZpErrorManager custom("Storage", 5, Text(u"x"), u"Block [%1] is damaged");
  EXPECT_EQ(custom.getMessage(), u"Block x is damaged");

  try {
    // Caught as std::exception, the object still reports its full message.
    throw ZpErrorManager("DataImport", 107, Text(u"CSV"));
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Loader type CSV is not registered");
  }
}

TEST_F(Catalogue, ErrorTextsComeFromTheCatalogue) {
  // The entry Error.103 under [Range] replaces the built-in text of error 103 in what().
  dir.write("de.msg", "[Range]\r\nError.103=Grenze [%1] ist keine Zahl\r\n");
  ASSERT_TRUE(InitMLDB(dir.text(), u"de"));
  EXPECT_STREQ(ZpErrorManager("Range", 103, Text(u"A")).what(), "Grenze A ist keine Zahl");
}

}  // namespace
