// The "STATA" loader on the real .dta files of the corpus (counts and values
// from the `readstat` command's CSV output, labels and missing values from the
// corpus README) and on files written here with ReadStat's writer for strL
// values and the 8-bit text of an old format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_loader_support.hpp"
#include "loaders/stata_loader.hpp"
#include "stat_file_writer.hpp"

namespace zpdb::testing {
namespace {

// One corpus file with its expected record count, field count, Stata format version and encoding
// name, and spot checks of single values.
struct StataCase {
  const char* file;
  std::size_t records;
  int fields;
  int version;
  const char* encoding;
  std::vector<ValueCheck> values;
};

// In these cases the format 118 files read as UTF-8 and the older ones, 115 and 117, as
// WINDOWS-1252.
const StataCase kCorpus[] = {
    {"census.dta", 50, 13, 118, "UTF-8",
     {{0, "state", "Alabama"}, {0, "state2", "AL"}, {0, "region", "3"}, {0, "pop", "3893888"}, {0, "medage", "29.3"},
      {1, "medage", "26.1"}}},
    {"auto.dta", 74, 12, 118, "UTF-8",
     {{0, "make", "AMC Concord"}, {0, "price", "4099"}, {0, "headroom", "2.5"}, {2, "rep78", "<blank>"},
      {0, "gear_ratio", "3.58"}, {0, "foreign", "0"}}},
    {"missing_test.dta", 1, 9, 117, "WINDOWS-1252",
     {{0, "var1", "<missing>"}, {0, "var6", "<missing>"}, {0, "var7", "<blank>"}, {0, "var9", "1"}}},
    {"tagged-na-int.dta", 8, 1, 118, "UTF-8", {{0, "x", "1"}, {4, "x", "5"}, {5, "x", "<missing>"}, {7, "x", "<missing>"}}},
    {"tagged-na-double.dta", 8, 1, 118, "UTF-8", {{1, "x", "2"}, {6, "x", "<missing>"}}},
    {"notes.dta", 5, 4, 115, "WINDOWS-1252", {{0, "id", "1"}, {2, "outcome", "4"}, {4, "outcome", "1"}}},
    {"types.dta", 2, 8, 117, "WINDOWS-1252",
     {{0, "vfloat", "3.14"}, {0, "vdouble", "3.14"}, {0, "vlong", "2"}, {0, "vbyte", "2"}, {1, "vstr", "Hello, World!"},
      {0, "vdate", "19600101"}, {1, "vdate", "20151201"}, {0, "vdatetime", "1764558855000"}}},
};

class StataCorpusTest : public FileLoaderTest, public ::testing::WithParamInterface<StataCase> {};

TEST_P(StataCorpusTest, CountsVersionAndValues) {
  const StataCase& c = GetParam();
  TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
  loader->setDataSourceName(corpusFile("stata", c.file));
  ASSERT_TRUE(loader->loadDictionary()) << utf8(loader->lastError());
  EXPECT_EQ(loader->getFieldCount(), c.fields);
  EXPECT_EQ(loader->getRecordCount(), static_cast<int>(c.records));
  // getFormatVersion is known after loadDictionary alone, before the source is opened.
  EXPECT_EQ(loader->getFormatVersion(), c.version);
  EXPECT_EQ(utf8(loader->getEncoding()), c.encoding);
  ASSERT_TRUE(loader->openSource());
  const std::vector<Row> rows = walk(*loader);
  loader->closeSource();
  ASSERT_EQ(rows.size(), c.records);
  expectValues(rows, c.values, c.file);
  EXPECT_TRUE(loader->lastError().empty()) << utf8(loader->lastError());
}

INSTANTIATE_TEST_SUITE_P(Files, StataCorpusTest, ::testing::ValuesIn(kCorpus));

using StataLoaderTest = FileLoaderTest;

TEST_F(StataLoaderTest, ValueLabelsAlsoOnExtendedMissingCodes) {
  TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
  // The lookup by "Stata" returns the same loader as "STATA", so the name is matched whatever its
  // letter case.
  EXPECT_EQ(GetDataClassLoader(u"Stata"), loader);
  EXPECT_EQ(GuessSourceType(corpusFile("stata", "notes.dta")), u"STATA");
  struct Case {
    const char* file;
    const char16_t* field;
    const char16_t* code;
    const char16_t* label;
  };
  // The codes ".a" and ".z" are extended missing codes, and they can carry value labels like any
  // other code.
  const Case cases[] = {
      {"census.dta", u"region", u"1", u"NE"},        {"census.dta", u"region", u"4", u"West"},
      {"auto.dta", u"foreign", u"1", u"Foreign"},    {"auto.dta", u"foreign", u"0", u"Domestic"},
      {"tagged-na-int.dta", u"x", u".a", u"apple"},  {"tagged-na-int.dta", u"x", u".z", u".zebra"},
      {"missing_test.dta", u"var1", u".a", u"missing"},
  };
  for (const Case& c : cases) {
    loader->setDataSourceName(corpusFile("stata", c.file));
    ASSERT_TRUE(loader->loadDictionary()) << c.file;
    TGenericField* field = loader->fieldByName(c.field);
    ASSERT_NE(field, nullptr) << c.file;
    EXPECT_EQ(field->getValueLabel(c.code), c.label) << c.file;
  }
  // The raw text of an extended missing value is its code, which the labels use.
  loader->setDataSourceName(corpusFile("stata", "tagged-na-int.dta"));
  ASSERT_TRUE(loader->openSource());
  TGenericField* x = loader->fieldByName(u"x");
  std::vector<Text> tags;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext())
    if (x->isMissing()) tags.push_back(x->text + u"=" + x->getValueLabel(x->text));
  // Three rows are missing. ".h" has no label, so nothing follows its "=".
  EXPECT_EQ(tags, (std::vector<Text>{u".a=apple", u".h=", u".z=.zebra"}));
}

TEST_F(StataLoaderTest, FieldShapesFollowStorageTypesAndFormats) {
  TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
  loader->setDataSourceName(corpusFile("stata", "types.dta"));
  ASSERT_TRUE(loader->loadDictionary());
  struct Expected {
    const char16_t* name;
    int type;
    int size;
  };
  // vstr is 13 wide, the length of "Hello, World!", and vdate is 8 wide, the yyyymmdd form of its
  // values.
  for (const Expected& e : {Expected{u"vfloat", gftReal, 9}, Expected{u"vdouble", gftReal, 9},
                            Expected{u"vlong", gftInteger, 11}, Expected{u"vint", gftInteger, 9},
                            Expected{u"vbyte", gftInteger, 9}, Expected{u"vstr", gftString, 13},
                            Expected{u"vdate", gftInteger, 8}}) {
    TGenericField* field = loader->fieldByName(e.name);
    ASSERT_NE(field, nullptr) << utf8(e.name);
    EXPECT_EQ(field->type, e.type) << utf8(e.name);
    EXPECT_EQ(field->size, e.size) << utf8(e.name);
  }
  loader->setDataSourceName(corpusFile("stata", "census.dta"));
  ASSERT_TRUE(loader->loadDictionary());
  EXPECT_EQ(loader->fieldByName(u"pop")->label, u"Population");
  EXPECT_EQ(loader->getDataSetId(), u"census");
}

TEST_F(StataLoaderTest, StrLValuesAreReadWholeUpToTheTextBound) {
  TempDir dir;
  const std::string path = dir.file("strl.dta").string();
  // Far beyond 256 characters; the last one beyond the bound of a field's text.
  const std::string longText(5000, 'x');
  const std::string hugeText(TGenericField::kMaxTextLength + 100, 'y');
  {
    StatFileWriter writer(path);
    readstat_variable_t* id = readstat_add_variable(writer.get(), "id", READSTAT_TYPE_INT32, 0);
    readstat_variable_t* note = readstat_add_variable(writer.get(), "note", READSTAT_TYPE_STRING_REF, 0);
    readstat_string_ref_t* first = readstat_add_string_ref(writer.get(), "caf\xc3\xa9 au lait");
    readstat_string_ref_t* second = readstat_add_string_ref(writer.get(), longText.c_str());
    readstat_string_ref_t* third = readstat_add_string_ref(writer.get(), hugeText.c_str());
    // A format 118 file with 3 rows, each pairing an id with one of the three strL values in
    // order.
    ASSERT_TRUE(writer.beginStata(118, 3));
    readstat_string_ref_t* refs[] = {first, second, third};
    for (int row = 0; row < 3; ++row) {
      readstat_begin_row(writer.get());
      readstat_insert_int32_value(writer.get(), id, row + 1);
      readstat_insert_string_ref(writer.get(), note, refs[row]);
      readstat_end_row(writer.get());
    }
    ASSERT_TRUE(writer.end());
  }
  TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
  loader->setDataSourceName(fromUtf8(path));
  ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
  // A strL field is given kMaxTextLength as its size, whatever lengths its values have.
  EXPECT_EQ(loader->fieldByName(u"note")->size, TGenericField::kMaxTextLength);
  const std::vector<Row> rows = walk(*loader);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(utf8(rows[0].at(u"note")), "caf\xc3\xa9 au lait");
  EXPECT_EQ(utf8(rows[1].at(u"note")), longText);
  // The value longer than the bound is cut to its first kMaxTextLength characters; the two shorter
  // values come whole.
  EXPECT_EQ(utf8(rows[2].at(u"note")), hugeText.substr(0, TGenericField::kMaxTextLength));
}

TEST_F(StataLoaderTest, OldFormatTextIsWindows1252UnlessTheCallerSaysOtherwise) {
  TempDir dir;
  const std::string path = dir.file("old.dta").string();
  {
    StatFileWriter writer(path);
    readstat_variable_t* name = readstat_add_variable(writer.get(), "name", READSTAT_TYPE_STRING, 8);
    // Format 114, one row, and a fixed 8-byte string.
    ASSERT_TRUE(writer.beginStata(114, 1));
    readstat_begin_row(writer.get());
    readstat_insert_string_value(writer.get(), name, "\xd1\x61nd\xfa\x80");  // "Ñandú€" in Windows-1252
    readstat_end_row(writer.get());
    ASSERT_TRUE(writer.end());
  }
  struct Case {
    const char16_t* encoding;
    const char* expected;
  };
  // An empty encoding leaves the loader's default for the old format, Windows-1252. CP850 reads
  // the same bytes as other characters.
  for (const Case& c : {Case{u"", "\xc3\x91\x61nd\xc3\xba\xe2\x82\xac"}, Case{u"CP850", "\xc3\x90\x61nd\xc2\xb7\xc3\x87"}}) {
    TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
    loader->setEncoding(c.encoding);
    loader->setDataSourceName(fromUtf8(path));
    ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
    EXPECT_EQ(loader->getFormatVersion(), 114);
    const std::vector<Row> rows = walk(*loader);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(utf8(rows[0].at(u"name")), c.expected) << utf8(c.encoding);
  }
}

// A label set name may fill its whole field, with no zero after it (33 bytes before format 118, 129 since).
TEST_F(StataLoaderTest, LabelSetNameMayFillItsField) {
  TempDir dir;
  for (const int version : {117, 118}) {
    // The name is one byte shorter than its field so that the writer can still end it with a zero.
    const std::size_t field = version < 118 ? 33 : 129;
    const std::string written(field - 1, 'L');
    const std::string name = "written" + std::to_string(version) + ".dta";
    {
      StatFileWriter writer(dir.file(name).string());
      readstat_label_set_t* labels = readstat_add_label_set(writer.get(), READSTAT_TYPE_INT32, written.c_str());
      readstat_label_int32_value(labels, 1, "one");
      readstat_variable_t* code = readstat_add_variable(writer.get(), "code", READSTAT_TYPE_INT32, 0);
      readstat_variable_set_label_set(code, labels);
      ASSERT_TRUE(writer.beginStata(version, 1));
      readstat_begin_row(writer.get());
      readstat_insert_int32_value(writer.get(), code, 1);
      readstat_end_row(writer.get());
      ASSERT_TRUE(writer.end());
    }
    // The writer ends each name with a zero; put one more letter in its place, at the variable and at the table.
    std::string bytes = dir.read(name);
    int filled = 0;
    // After each match the search starts again a full field further on. It should find the name
    // twice, once at the variable and once at the label table.
    for (std::size_t at = bytes.find(written + '\0'); at != std::string::npos;
         at = bytes.find(written + '\0', at + field)) {
      // The ending zero becomes one more 'L', so the name fills its field with no zero after it.
      bytes[at + written.size()] = 'L';
      ++filled;
    }
    ASSERT_EQ(filled, 2) << version;
    TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
    // dir.write overwrites the file with the changed bytes and returns its path for the loader.
    loader->setDataSourceName(dir.write(name, bytes));
    ASSERT_TRUE(loader->loadDictionary()) << utf8(loader->lastError());
    EXPECT_EQ(loader->fieldByName(u"code")->getValueLabel(u"1"), u"one") << version;
  }
}

TEST_F(StataLoaderTest, FileOfAnotherFormatIsRefusedAtOpen) {
  TempDir dir;
  struct Case {
    Text path;
    const char* reason;
  };
  // An SPSS file, an old binary header, and a header that gives release 120. Each one comes with
  // the reason the loader must give.
  const Case cases[] = {
      {corpusFile("spss", "employee_data.sav"), "it does not start with a Stata file header"},
      {dir.write("old.dta", std::string("\x71\x02\x01\x00", 4) + std::string(100, '\0')),
       "its Stata format 113 is older than 114"},
      {dir.write("new.dta", "<stata_dta><header><release>120</release>"), "its Stata format 120 is not one of 114 to 119"},
  };
  for (const Case& c : cases) {
    TStataLoader* loader = builtinLoader<TStataLoader>(u"STATA");
    loader->setDataSourceName(c.path);
    EXPECT_FALSE(loader->loadDictionary());
    EXPECT_EQ(loader->getFieldCount(), 0);
    // The message starts with the file name as the loader holds it, followed by the reason for the
    // refusal.
    EXPECT_EQ(utf8(loader->lastError()),
              "File " + utf8(loader->getDataSourceName()) + " is not a Stata data file: " + c.reason);
  }
}

}  // namespace
}  // namespace zpdb::testing
