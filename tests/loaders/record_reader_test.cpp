// The fixed-column record reader: field cutting, line ends, layouts and
// questionnaires, and the layout-file loader on a converted CSPro dictionary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaders/loader_support.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/loaders/record_reader.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb::testing {
namespace {

// Columns are 1-based and inclusive: start 5, size 3 of "ABCDEFG" gives columns 5 to 7, "EFG". The
// cases cover a field that runs past the line end (6, 3 keeps only the two columns left, "FG"), a
// start past the end, an empty line, a start of 0 taken as 1, and a size of 0, each of which gives
// an empty or shortened result rather than an error.
TEST(CutField, TakesTheColumnsOrTheTailOrNothing) {
  struct Case {
    std::string_view line;
    int start, size;
    std::string_view expected;
  } const cases[] = {
      {"ABCDEFG", 1, 3, "ABC"}, {"ABCDEFG", 5, 3, "EFG"}, {"ABCDEFG", 6, 3, "FG"},  // line ends inside
      {"ABCDEFG", 8, 2, ""},    {"", 1, 2, ""},           {"ABC", 0, 2, "AB"},     // start below 1 counts as 1
      {"ABC", 2, 0, ""},
  };
  // The line and start are streamed so a failing case can be told apart from the others in the
  // output.
  for (const Case& c : cases) EXPECT_EQ(cutField(c.line, c.start, c.size), c.expected) << c.line << " " << c.start;
}

// Opens the file and gathers every line next() yields until it returns false. Each view is copied
// into an owned string before the next call, so the result does not depend on the view outliving
// later reads.
std::vector<std::string> readAll(const fs::path& file, RecordLineReader& reader) {
  std::vector<std::string> lines;
  std::string_view line;
  EXPECT_TRUE(reader.open(file));
  while (reader.next(line)) lines.emplace_back(line);
  return lines;
}

// Each case is a raw byte string and the lines expected from it. LF, CR LF and a lone CR all end a
// line, and one file may mix them. A leading byte order mark is dropped, an empty line comes back
// as "", and a last line with no line end is still returned. An empty file gives no lines.
TEST(RecordLineReader, LineEndsByteOrderMarkAndLastLine) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } const cases[] = {
      {"a\nbb\n", {"a", "bb"}},
      {"a\r\nbb\r\n", {"a", "bb"}},
      {"a\rbb\r", {"a", "bb"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},  // one rule for every line, whatever the first block holds
      {"\xEF\xBB\xBF" "a\nbb", {"a", "bb"}},
      {"a\n\nb", {"a", "", "b"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The same file name is rewritten for every case, and a fresh reader is made for each one so
    // nothing carries over from the previous case.
    dir.write("f.dat", c.bytes);
    RecordLineReader reader;
    EXPECT_EQ(readAll(dir.file("f.dat"), reader), c.lines) << c.bytes;
    EXPECT_FALSE(reader.failed());
    // The position reaching the file size shows every byte was consumed, the byte order mark and
    // the final line end included.
    EXPECT_EQ(reader.position(), reader.fileSize());
  }
}

TEST(RecordLineReader, LinesAcrossBlocksAndTooLongLines) {
  TempDir dir;
  // 3 MB of 100-byte lines: lines cross the 1 MB block boundaries.
  std::string bytes;
  // Each line is a six-digit number (100000 + i), then 93 'x', then LF, so 100 bytes; 30000 lines
  // make 3,000,000 bytes.
  for (int i = 0; i < 30000; ++i) bytes += std::to_string(100000 + i) + std::string(93, 'x') + "\n";
  dir.write("big.dat", bytes);
  RecordLineReader reader;
  const std::vector<std::string> lines = readAll(dir.file("big.dat"), reader);
  ASSERT_EQ(lines.size(), 30000u);
  EXPECT_EQ(lines[12345].substr(0, 6), "112345");
  EXPECT_EQ(lines[12345].size(), 99u);

  // A CR LF whose CR ends the first block is one line end.
  dir.write("split.dat", std::string(FileBlocks::kBlockBytes - 1, 'x') + "\r\nb\r\n");
  RecordLineReader splitReader;
  const std::vector<std::string> split = readAll(dir.file("split.dat"), splitReader);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].size(), FileBlocks::kBlockBytes - 1);
  EXPECT_EQ(split[1], "b");

  dir.write("long.dat", "short\n" + std::string(RecordLineReader::kMaxLineBytes + 10, 'y') + "\n");
  RecordLineReader longReader;
  EXPECT_EQ(readAll(dir.file("long.dat"), longReader).size(), 1u);
  EXPECT_TRUE(longReader.failed());
  EXPECT_NE(toUtf8(longReader.errorText()).find("line 2"), std::string::npos);
}

// A layout of three record types: H (household), P (person), X; id in columns 2-4.
FixedLayout householdLayout() {
  // The record type is the single character in column 1. The third number of each field is a
  // record index or kAllRecords: field 0 (columns 2 to 4, the id) is on every record, field 1
  // (columns 5 and 6) only on H, and field 2 (columns 5 to 7) only on P.
  FixedLayout layout;
  layout.recordTypeStart = 1;
  layout.recordTypeSize = 1;
  layout.records = {{"H", u"HOUSE"}, {"P", u"PERSON"}, {"X", u"EXTRA"}};
  layout.fields = {{2, 3, FixedLayout::kAllRecords}, {5, 2, 0}, {5, 3, 1}};
  return layout;
}

TEST(FixedColumnReader, RecordTypesFieldsAndQuestionnaires) {
  TempDir dir;
  // The six lines are H, P, P, a Q line whose type is in no layout, then H and P of the second
  // household. The ids are 001 on the first four lines and 002 on the last two.
  dir.write("q.dat", "H001 4\nP001 31\nP001 07\nQ001\nH002 1\nP002 55\n");
  const FixedLayout layout = householdLayout();
  FixedColumnReader reader;
  ASSERT_TRUE(reader.open(layout, dir.file("q.dat")));
  std::vector<int> types;
  std::vector<std::string> ages;
  while (reader.next()) {
    types.push_back(reader.recordIndex());
    // Field 2 is columns 5 to 7 of a P line, so "P001 31" gives " 31" with its leading space kept.
    // It is empty on every other record type.
    ages.emplace_back(reader.field(2));
    EXPECT_EQ(reader.field(1).empty(), reader.recordIndex() != 0) << "a house field only on house lines";
  }
  // The Q line matches no record code, so its index is -1.
  EXPECT_EQ(types, (std::vector<int>{0, 1, 1, -1, 0, 1}));
  EXPECT_EQ(ages, (std::vector<std::string>{"", " 31", " 07", "", "", " 55"}));

  // rewind() goes back to the start so the same reader can make a second pass by questionnaire.
  ASSERT_TRUE(reader.rewind());
  TQuestIndex index;
  std::vector<int> sizes;
  while (reader.nextQuestionnaire(index)) sizes.push_back(index.countLines());
  // The first questionnaire holds the four lines of id 001, the Q line included; the second holds
  // the two lines of id 002.
  EXPECT_EQ(sizes, (std::vector<int>{4, 2}));
  // These are read from index after nextQuestionnaire has returned false, so it still holds what
  // the loop last filled in.
  EXPECT_EQ(index.getRecordValue(1), u"P");
  EXPECT_EQ(index.recordTypeStart, 1);
}

// The type is the two columns 3 and 4. "xx12" gives "12", record 1. "xx1" has only "1" there and
// still matches "1 ". "xx3 " gives "3 ", which matches nothing. "x" has no column 3 at all.
TEST(FixedLayout, ShortRecordTypeCodesAndUnknownRecords) {
  FixedLayout layout;
  layout.recordTypeStart = 3;
  layout.recordTypeSize = 2;
  layout.records = {{"1 ", u"A"}, {"12", u"B"}};
  EXPECT_EQ(layout.recordIndexOf("xx12"), 1);
  EXPECT_EQ(layout.recordIndexOf("xx1"), 0) << "a line cut short in the code";
  EXPECT_EQ(layout.recordIndexOf("xx3 "), -1);
  EXPECT_EQ(layout.recordIndexOf("x"), -1);
}

TEST(LayoutLoader, ConvertedDictionaryReadsLikeTheCsproLoader) {
  const fs::path cspro = corpus("cspro");
  REQUIRE_CORPUS_FILE(cspro / "popstan_census.dat");
  TempDir dir;
  const Text ddf = dir.text("census.ddf");
  // The CSPro dictionary is converted to a layout file first; a return of 0 means the conversion
  // succeeded.
  ASSERT_EQ(Conversion_CSPRO_2_DDF(fromUtf8((cspro / "popstan_census_7.7.dcf").string()), ddf), 0);
  std::unique_ptr<TSourceLoader> loader = CreateLayoutLoader();
  loader->setSourceName(ddf);
  loader->setDataSourceName(fromUtf8((cspro / "popstan_census.dat").string()));
  ASSERT_TRUE(loader->loadDictionary()) << toUtf8(loader->lastError());
  ASSERT_TRUE(loader->openSource()) << toUtf8(loader->lastError());
  EXPECT_EQ(loader->getDataSetType(), u"ASCIIM");
  // 4872 housing plus 24271 person records make the 29143 lines checked at the end of this test.
  EXPECT_EQ(countByGroup(*loader), (std::map<std::string, long long>{{"HOUSING", 4872}, {"PERSON", 24271}}));
  loader->closeSource();

  // Questionnaires: one per run of lines with the same id items (columns 2-19).
  Text error;
  std::unique_ptr<TZpDataProvider> provider = readLayoutProvider(ddf, error);
  ASSERT_NE(provider, nullptr) << toUtf8(error);
  FixedLayout layout;
  // compileLayout turns the dictionary read from the layout file into the FixedLayout the column
  // reader needs.
  ASSERT_TRUE(compileLayout(*provider, layout, error)) << toUtf8(error);
  long long expected = 0;
  std::string previous;
  for (const std::string& line : plainLines(cspro / "popstan_census.dat")) {
    // substr(1, 18) is columns 2 to 19. A new questionnaire is counted whenever they differ from
    // the line before. previous starts empty, so the first line always counts.
    if (line.substr(1, 18) != previous) ++expected;
    previous = line.substr(1, 18);
  }
  FixedColumnReader reader;
  ASSERT_TRUE(reader.open(layout, cspro / "popstan_census.dat"));
  TQuestIndex index;
  long long questionnaires = 0;
  long long lines = 0;
  while (reader.nextQuestionnaire(index)) {
    ++questionnaires;
    lines += index.countLines();
  }
  EXPECT_EQ(questionnaires, expected);
  // All 29143 lines of the file are taken up by some questionnaire.
  EXPECT_EQ(lines, 29143);
}

// The census dictionary of the corpus as the CSPro loader reads it (HOUSING
// mandatory and single, PERSON optional and repeated); null with a failure.
std::unique_ptr<TZpDataProvider> censusDictionary() {
  // A failure is reported through EXPECT, but null is still returned, so each caller must assert
  // on the result itself.
  Text error;
  std::unique_ptr<TZpDataProvider> provider =
      ReadCsproDictionary(fromUtf8((corpus("cspro") / "popstan_census_7.7.dcf").string()), error);
  EXPECT_NE(provider, nullptr) << toUtf8(error);
  return provider;
}

// Questionnaires of the census sample: person lines come before the housing
// line of their questionnaire; each questionnaire is checked as it is read.
TEST(QuestionnaireReader, CensusQuestionnairesAreWholeAndChecked) {
  const fs::path cspro = corpus("cspro");
  REQUIRE_CORPUS_FILE(cspro / "popstan_census.dat");
  const std::unique_ptr<TZpDataProvider> provider = censusDictionary();
  ASSERT_NE(provider, nullptr);
  // Independently: runs of lines with the same id columns 2-19, and their housing lines.
  std::vector<int> housingPerCase;
  std::string previous;
  for (const std::string& line : plainLines(cspro / "popstan_census.dat")) {
    // A new run starts at the first line and whenever columns 2 to 19 change. Lines with type '2'
    // in column 1 are counted as housing for the current run.
    if (housingPerCase.empty() || line.substr(1, 18) != previous) housingPerCase.push_back(0);
    previous = line.substr(1, 18);
    if (line[0] == '2') ++housingPerCase.back();
  }
  // The 4872 runs match the 4872 housing records that the layout loader counted.
  ASSERT_EQ(housingPerCase.size(), 4872u);

  QuestionnaireReader reader;
  ASSERT_TRUE(reader.open(*provider, cspro / "popstan_census.dat")) << toUtf8(reader.errorText());
  TQuestIndex index;
  std::size_t n = 0;
  long long lines = 0;
  while (reader.next(index)) {
    ASSERT_LT(n, housingPerCase.size());
    const int housing = housingPerCase[n++];
    // One housing line means a whole questionnaire (0), none means kMissingRecord, and two or more
    // mean kDuplicateRecord.
    const int expected = housing == 1 ? 0 : (housing == 0 ? TQuestIndex::kMissingRecord : TQuestIndex::kDuplicateRecord);
    EXPECT_EQ(index.errorCode, expected) << "questionnaire " << n << ": " << toUtf8(index.errorMessage);
    if (index.errorCode == 0) {
      // The housing record, in the width of its items (38 columns).
      ASSERT_EQ(reader.assembled().size(), 38u);
      EXPECT_EQ(reader.assembled().substr(0, 19), index.getRecordString(u"2").substr(0, 19));
    }
    // No line of the census sample has a record type that the dictionary does not know.
    EXPECT_EQ(reader.unknownLines(), 0);
    lines += index.countLines();
  }
  EXPECT_FALSE(reader.failed()) << toUtf8(reader.errorText());
  EXPECT_EQ(n, 4872u);
  EXPECT_EQ(lines, 29143);
}

TEST(QuestionnaireReader, DuplicateMissingAndEmptyRecordsAreReportedPerQuestionnaire) {
  const std::unique_ptr<TZpDataProvider> provider = censusDictionary();
  ASSERT_NE(provider, nullptr);
  // Type in column 1 (1 person, 2 housing), id in columns 2-19.
  const std::string id1 = "010103000110210241", id2 = "010103000110210242", id3 = "010103000110210243",
                    id4 = "010103000110210244", id5 = "010103000110210245";
  TempDir dir;
  dir.write("q.dat", "1" + id1 + "01121951010121111\n" + "2" + id1 + "1123021000522150003\n" +  // whole
                         "1" + id2 + "01121951010121111\n" + "2" + id2 + "11\n2" + id2 + "22\n" +  // housing twice
                         "1" + id3 + "01121951010121111\n" +                                        // no housing
                         " " + id4 + "xx\n" + "2" + id4 + "1\n" +                                  // blank type
                         "9" + id5 + "xx\n" + "2" + id5 + "1\n");                                  // unknown type
  QuestionnaireReader reader;
  ASSERT_TRUE(reader.open(*provider, dir.file("q.dat"))) << toUtf8(reader.errorText());
  struct Expected {
    int code;
    const char* message;
    long long firstLine;
    int unknown;
  } const expected[] = {
      {0, "", 1, 0},
      {TQuestIndex::kDuplicateRecord, "Duplicate record HOUSING", 3, 0},
      {TQuestIndex::kMissingRecord, "Missing record HOUSING", 6, 0},
      {TQuestIndex::kEmptyRecordValue, "Empty Record Value", 7, 0},
      {0, "", 9, 1},
  };
  TQuestIndex index;
  for (const Expected& e : expected) {
    ASSERT_TRUE(reader.next(index));
    EXPECT_EQ(index.errorCode, e.code) << e.firstLine;
    EXPECT_EQ(toUtf8(index.errorMessage), e.message);
    EXPECT_EQ(reader.firstLine(), e.firstLine);
    EXPECT_EQ(reader.unknownLines(), e.unknown) << e.firstLine;
    // assembled() is filled only for a questionnaire without errors and is empty for every error
    // code.
    EXPECT_EQ(reader.assembled().empty(), e.code != 0);
  }
  // The last housing line is 1 + 18 + 1 = 20 characters; 18 spaces pad it to the 38 columns of the
  // housing items.
  EXPECT_EQ(toUtf8(reader.assembled()), "2" + id5 + "1" + std::string(18, ' '));
  EXPECT_FALSE(reader.next(index));
  EXPECT_FALSE(reader.failed());
}

TEST(FixedFileLoader, BadRecordsAreReportedWithTheirLineThenSkippedOrStop) {
  TempDir dir;
  const fs::path cspro = corpus("cspro");
  REQUIRE_CORPUS_FILE(cspro / "rel_ex_7.7.dcf");
  dir.write("bad.dat", "10001 3 1\n20001 1 1 25 1\n70001 junk\n20001 2 2 24 1\n");
  for (const bool stop : {false, true}) {
    TSourceLoader* loader = openRegistered("CSPRO", dir.file("bad.dat"), cspro / "rel_ex_7.7.dcf");
    ASSERT_NE(loader, nullptr);
    std::vector<std::string> reports;
    loader->OnError = [&](const Text& text) { reports.push_back(toUtf8(text)); };
    loader->setStopOnBadRecord(stop);
    long long records = 0;
    for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) ++records;
    EXPECT_EQ(records, stop ? 2 : 3);
    ASSERT_EQ(reports.size(), 1u);
    // The report is made once under either setting and carries the file name, the line number and
    // the type found.
    EXPECT_NE(reports[0].find("bad.dat: line 3: unknown record type '7'"), std::string::npos) << reports[0];
    // lastError() is set only when the bad record stopped the walk.
    EXPECT_EQ(loader->lastError().empty(), !stop);
    loader->closeSource();
  }
}

}  // namespace
}  // namespace zpdb::testing
