// The "SPSS" loader on the real .sav files of the corpus. Counts and values
// were taken from the `readstat` command's CSV output of each file, labels and
// missing values from the corpus README.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_loader_support.hpp"
#include "loaders/spss_loader.hpp"
#include "stat_file_writer.hpp"

namespace zpdb::testing {
namespace {

// One corpus file with its expected record count, field count and encoding name, and spot checks
// of single values by row index and field name.
struct SpssCase {
  const char* file;
  std::size_t records;
  int fields;
  const char* encoding;
  std::vector<ValueCheck> values;
};

// Dates such as bdate come as yyyymmdd integers, for example 19520203.
const SpssCase kCorpus[] = {
    {"employee_data.sav", 474, 10, "UTF-8",
     {{0, "id", "1"}, {0, "gender", "m"}, {0, "bdate", "19520203"}, {0, "salary", "57000"}, {2, "gender", "f"},
      {473, "id", "474"}}},
    {"sample_missing.sav", 7, 7, "WINDOWS-1252",
     {{0, "mynum", "1.1"}, {2, "mynum", "-1000.3"}, {5, "mynum", "<missing>"}, {6, "mynum", "<missing>"},
      {0, "mydate", "20180506"}, {4, "mydate", "<blank>"}, {6, "mychar", "<blank>"}, {5, "mylabl", "<missing>"},
      {6, "myord", "<missing>"}, {0, "mytime", "36610"}}},
    {"missing_char.sav", 2, 1, "WINDOWS-1252", {{0, "mychar", "<missing>"}, {1, "mychar", "a"}}},
    {"tegulu.sav", 1, 2, "UTF-8", {{0, "record", "210"}}},
    {"hebrews.sav", 99, 1, "UTF-8", {{0, "\xd7\x95\xd7\xaa\xd7\xa7_\xd7\x91", "33"}, {1, "\xd7\x95\xd7\xaa\xd7\xa7_\xd7\x91", "34"}}},
    {"labelled-str.sav", 2, 1, "UTF-8", {{0, "gender", "M"}, {1, "gender", "F"}}},
    {"labelled-num-na.sav", 2, 1, "UTF-8", {{0, "VAR00002", "1"}, {1, "VAR00002", "<missing>"}}},
};

class SpssCorpusTest : public FileLoaderTest, public ::testing::WithParamInterface<SpssCase> {};

// loadDictionary alone gives the field count, the record count and the encoding. Only then is the
// source opened and walked, and lastError() must stay empty on these good files.
TEST_P(SpssCorpusTest, CountsEncodingAndValues) {
  const SpssCase& c = GetParam();
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  loader->setDataSourceName(corpusFile("spss", c.file));
  ASSERT_TRUE(loader->loadDictionary()) << utf8(loader->lastError());
  EXPECT_EQ(loader->getFieldCount(), c.fields);
  EXPECT_EQ(loader->getRecordCount(), static_cast<int>(c.records));
  EXPECT_EQ(utf8(loader->getEncoding()), c.encoding);
  ASSERT_TRUE(loader->openSource());
  EXPECT_GT(loader->getSourceExtent(), 0);
  const std::vector<Row> rows = walk(*loader);
  loader->closeSource();
  ASSERT_EQ(rows.size(), c.records);
  expectValues(rows, c.values, c.file);
  EXPECT_TRUE(loader->lastError().empty()) << utf8(loader->lastError());
}

// One test instance runs for each entry of kCorpus.
INSTANTIATE_TEST_SUITE_P(Files, SpssCorpusTest, ::testing::ValuesIn(kCorpus));

using SpssLoaderTest = FileLoaderTest;

TEST_F(SpssLoaderTest, LabelsMissingCodesAndShapesOfEmployeeData) {
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  // The loader under "SPSS" is the same instance that GetDataClassLoader returns, and a .sav file
  // is guessed to be SPSS.
  EXPECT_EQ(GetDataClassLoader(u"SPSS"), loader);
  EXPECT_EQ(GuessSourceType(corpusFile("spss", "hebrews.sav")), u"SPSS");
  loader->setDataSourceName(corpusFile("spss", "employee_data.sav"));
  ASSERT_TRUE(loader->loadDictionary()) << utf8(loader->lastError());
  struct Expected {
    const char16_t* name;
    const char16_t* label;
    int type;
    int size;
    const char16_t* missing;
    const char16_t* code;
    const char16_t* codeLabel;
  };
  // An empty missing means no missing code is expected. An empty code skips the value label check.
  const Expected expected[] = {
      {u"gender", u"Gender", gftString, 8, u"", u"f", u"Female"},
      {u"jobcat", u"Employment Category", gftInteger, 1, u"0", u"3", u"Manager"},
      {u"jobcat", u"Employment Category", gftInteger, 1, u"0", u"0", u"0 (Missing)"},
      {u"minority", u"Minority Classification", gftInteger, 1, u"9", u"9", u"9 (Missing)"},
      {u"salary", u"Current Salary", gftInteger, 8, u"0", u"0", u"missing"},
      {u"bdate", u"Date of Birth", gftInteger, 8, u"", u"", u""},
      {u"prevexp", u"Previous Experience (months)", gftInteger, 6, u"", u"", u""},
  };
  for (const Expected& e : expected) {
    TGenericField* field = loader->fieldByName(e.name);
    ASSERT_NE(field, nullptr) << utf8(e.name);
    EXPECT_EQ(field->label, e.label);
    EXPECT_EQ(field->type, e.type) << utf8(e.name);
    EXPECT_EQ(field->size, e.size) << utf8(e.name);
    EXPECT_EQ(field->missing, e.missing) << utf8(e.name);
    if (*e.code != u'\0') {
      EXPECT_EQ(field->getValueLabel(e.code), e.codeLabel) << utf8(e.name);
    }
  }
  // The layout source lists the 10 field names in file order, starting with id.
  const auto names = loader->selectLayoutSource();
  ASSERT_EQ(names->Count(), 10);
  EXPECT_EQ(names->Strings(0), u"id");
}

TEST_F(SpssLoaderTest, MissingRangesAndLabelsOfSampleMissing) {
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  loader->setDataSourceName(corpusFile("spss", "sample_missing.sav"));
  // openSource is called with no loadDictionary before it, and the fields are still found by name
  // afterwards.
  ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
  TGenericField* mynum = loader->fieldByName(u"mynum");
  TGenericField* mylabl = loader->fieldByName(u"mylabl");
  TGenericField* myord = loader->fieldByName(u"myord");
  EXPECT_EQ(mynum->type, gftReal);
  EXPECT_EQ(mynum->decimals, u"2");
  EXPECT_EQ(mynum->missing, u"-1");  // "2000 THRU 3000; -1": the discrete value is the code
  EXPECT_EQ(mylabl->getValueLabel(u"-1"), u"undetermined");
  EXPECT_EQ(myord->getValueLabel(u"3"), u"high");
  EXPECT_EQ(myord->missing, u"-1");
  // A user-missing value keeps its own text while it reports missing; getAsString gives the code.
  std::vector<Text> rawMissing;
  // Every record is walked, and for each missing myord the raw text and getAsString are kept.
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext())
    if (myord->isMissing()) rawMissing.push_back(myord->text + u"->" + myord->getAsString());
  // Two rows are missing. The raw -3 is missing as well, but getAsString reports it as the code
  // -1, the same as the raw -1.
  EXPECT_EQ(rawMissing, (std::vector<Text>{u"-1->-1", u"-3->-1"}));
}

TEST_F(SpssLoaderTest, LongStringAndStringLabels) {
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  loader->setDataSourceName(corpusFile("spss", "tegulu.sav"));
  ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
  TGenericField* text = loader->fieldByName(u"Q16br9oe_Q24br9oe");
  ASSERT_NE(text, nullptr);
  // The string field is 512 wide. Its value is stored across several 255-byte segments, as the
  // comment below says.
  EXPECT_EQ(text->size, 512);
  EXPECT_EQ(loader->fieldByName(u"record")->label, u"record : Record number");
  loader->moveFirst();
  ASSERT_FALSE(loader->isEof());
  // The text readstat shows for the file (Telugu; it crosses the 255-byte segments whole).
  EXPECT_EQ(utf8(text->getAsString()).substr(0, 32), "\xe0\xb0\xa8\xe0\xb1\x87\xe0\xb0\xa8\xe0\xb1\x81 \xe0\xb0\x97\xe0\xb0\xa4\xe0\xb0\x82\xe0\xb0\xb2\xe0\xb1\x8b \xe0\xb0\xb5");
  // No replacement character means no multibyte character was broken where one segment meets the
  // next.
  EXPECT_EQ(text->getAsString().find(u'\xfffd'), Text::npos);

  // The same loader is pointed at other files in turn. Each loadDictionary replaces the fields it
  // had before.
  loader->setDataSourceName(corpusFile("spss", "labelled-str.sav"));
  ASSERT_TRUE(loader->loadDictionary());
  EXPECT_EQ(loader->fieldByName(u"gender")->getValueLabel(u"F"), u"Female");
  EXPECT_EQ(loader->fieldByName(u"gender")->getValueLabel(u"M"), u"Male");
  loader->setDataSourceName(corpusFile("spss", "missing_char.sav"));
  ASSERT_TRUE(loader->loadDictionary());
  EXPECT_EQ(loader->fieldByName(u"mychar")->missing, u"Z");
  EXPECT_EQ(loader->fieldByName(u"mychar")->getValueLabel(u"a"), u"labeled");
  loader->setDataSourceName(corpusFile("spss", "labelled-num-na.sav"));
  ASSERT_TRUE(loader->loadDictionary());
  EXPECT_EQ(loader->fieldByName(u"VAR00002")->getValueLabel(u"1"), u"This is one");
  EXPECT_EQ(loader->fieldByName(u"VAR00002")->missing, u"9");
}

TEST_F(SpssLoaderTest, VeryLongStringsComeWhole) {
  TempDir dir;
  const std::string path = dir.file("long.sav").string();
  std::string text;
  // The numbers 0, 1, 2 and on, each followed by a space, are appended until there are at least
  // 3000 characters; resize then cuts the text to exactly 3000.
  for (int i = 0; text.size() < 3000; ++i) text += std::to_string(i) + ' ';
  text.resize(3000);
  {
    StatFileWriter writer(path);
    readstat_variable_t* note = readstat_add_variable(writer.get(), "note", READSTAT_TYPE_STRING, 3000);
    // One row, with compressed rows.
    ASSERT_TRUE(writer.beginSpss(1, true));
    readstat_begin_row(writer.get());
    readstat_insert_string_value(writer.get(), note, text.c_str());
    readstat_end_row(writer.get());
    ASSERT_TRUE(writer.end());
  }
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  loader->setDataSourceName(fromUtf8(path));
  ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
  // The field keeps the full declared width of 3000, well past 255 bytes.
  EXPECT_EQ(loader->fieldByName(u"note")->size, 3000);
  const std::vector<Row> rows = walk(*loader);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(utf8(rows[0].at(u"note")), text);
}

TEST_F(SpssLoaderTest, CutFileReportsTheRecordWhereReadingFailed) {
  // An uncompressed file of 99 rows cut after 1000 bytes: readstat shows 75 rows and then fails.
  TempDir dir;
  // The whole file is read as bytes, and only its first 1000 bytes are written to cut.sav.
  const std::filesystem::path full = std::filesystem::path(utf8(corpusFile("spss", "hebrews.sav")));
  std::ifstream in(full, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  const Text path = dir.write("cut.sav", bytes.substr(0, 1000));
  for (bool stop : {true, false}) {
    TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
    std::vector<std::string> reports;
    loader->OnError = [&](const Text& text) { reports.push_back(utf8(text)); };
    loader->setStopOnBadRecord(stop);
    loader->setDataSourceName(path);
    ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
    const std::vector<Row> rows = walk(*loader);
    EXPECT_EQ(rows.size(), 75u);
    // Whether the loader stops or goes on, only 75 rows come and exactly one report is made.
    ASSERT_EQ(reports.size(), 1u) << "stop " << stop;  // going on cannot pass the end of a cut file
    // Records are numbered from 1 in the report, so the first row that could not be read is case
    // 76.
    const std::string prefix = utf8(loader->getDataSourceName()) + ": case 76: ";
    EXPECT_EQ(reports[0].substr(0, prefix.size()), prefix) << reports[0];
    EXPECT_GT(reports[0].size(), prefix.size());
  }
}

TEST_F(SpssLoaderTest, CloseAndRestartInTheMiddleOfAWalk) {
  TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
  loader->setDataSourceName(corpusFile("spss", "employee_data.sav"));
  ASSERT_TRUE(loader->openSource());
  TGenericField* id = loader->fieldByName(u"id");
  loader->moveFirst();
  loader->moveNext();
  // After moveFirst and one moveNext, the second record has id 2 and record number 2, counted from
  // 1.
  EXPECT_EQ(id->getAsInteger(), 2);
  EXPECT_EQ(loader->getRecordNumber(), 2);
  loader->moveFirst();  // the reader starts over
  EXPECT_EQ(id->getAsInteger(), 1);
  loader->moveNext();
  loader->closeSource();  // the worker waiting with row 3 is ended
  EXPECT_TRUE(loader->isEof());
  ASSERT_TRUE(loader->openSource());
  // Only id is selected. The walk sums ids 1 to 474, which is 474 * 475 / 2 = 112575.
  loader->selectField(id);
  long long sum = 0;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) sum += id->getAsInteger();
  EXPECT_EQ(sum, 474LL * 475 / 2);
  EXPECT_TRUE(loader->fieldByName(u"gender")->isBlank());  // not selected, not loaded
}

TEST_F(SpssLoaderTest, FileOfAnotherFormatIsRefusedAtOpen) {
  TempDir dir;
  // A Stata file, a dBASE file and an empty file, none of which starts like an SPSS system file.
  const Text cases[] = {corpusFile("stata", "auto.dta"), corpusFile("dbf", "people.dbf"), dir.write("empty.sav", "")};
  for (const Text& path : cases) {
    TSpssLoader* loader = builtinLoader<TSpssLoader>(u"SPSS");
    loader->setDataSourceName(path);
    EXPECT_FALSE(loader->loadDictionary());
    // Both loadDictionary and openSource refuse the file, and no fields are left behind.
    EXPECT_FALSE(loader->openSource());
    EXPECT_EQ(loader->getFieldCount(), 0);
    EXPECT_EQ(utf8(loader->lastError()), "File " + utf8(loader->getDataSourceName()) +
                                                 " is not an SPSS system file: it does not start with an SPSS system "
                                                 "file signature");
  }
}

}  // namespace
}  // namespace zpdb::testing
