// The "DBASE" loader on the real tables of the corpus (values checked against
// the bytes of each table as a plain struct reading of the header and records
// shows them) and on small tables built here for what the corpus lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "file_loader_support.hpp"
#include "loaders/dbase_loader.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::testing {
namespace {

// Tests the dBASE loader on corpus tables, through a parameterized suite, and on small tables
// built here byte by byte. Each test takes the registered loader from builtinLoader and points it
// at a file. Then it calls loadDictionary alone, which reads only the header and descriptors, or
// openSource followed by walk, which gives each record's fields as text. dbaseTable writes a dBASE
// III header, one 32-byte descriptor per field, the records with their deletion flags and the end
// byte. walkReporting adds an error handler and the stop-on-bad-record setting to that walk. The
// last test reads a dictionary file twice through the workspace reader and removes the dBASE file
// between the reads.
struct CorpusCase {
  const char* file;
  std::size_t records;  // not deleted
  int fields;
  int headerRecords;
  const char* codePage;
  std::size_t record;  // 0-based among delivered records
  const char* field;
  const char* value;  // UTF-8
};

const CorpusCase kCorpus[] = {
    {"blockgroups.dbf", 663, 43, 663, "CP1252", 0, "BKG_KEY", "060750179029"},
    {"blockgroups.dbf", 663, 43, 663, "CP1252", 662, "POP90_SQMI", "6138.5"},
    {"blockgroups.dbf", 663, 43, 663, "CP1252", 0, "POP1990", "4531"},
    {"naturalearth_lowres.dbf", 177, 5, 177, "ISO-8859-1", 60, "name", "C\xc3\xb4te d'Ivoire"},
    {"naturalearth_lowres.dbf", 177, 5, 177, "ISO-8859-1", 0, "pop_est", "889953"},
    {"ne_110m_admin_0_countries.dbf", 177, 168, 177, "UTF-8", 43, "NAME_ZH", "\xe6\xb3\x95\xe5\x9b\xbd"},
    {"ne_110m_admin_0_countries.dbf", 177, 168, 177, "UTF-8", 43, "NAME_RU",
     "\xd0\xa4\xd1\x80\xd0\xb0\xd0\xbd\xd1\x86\xd0\xb8\xd1\x8f"},
    {"ne_110m_admin_0_countries.dbf", 177, 168, 177, "UTF-8", 0, "NAME", "Fiji"},
    {"latin1.dbf", 1, 2, 1, "", 0, "Name", "\xc3\x91\x61nd\xc3\xba"},
    {"people.dbf", 2, 2, 3, "", 1, "BIRTHDATE", "19801112"},
    {"people.dbf", 2, 2, 3, "", 1, "NAME", "Bob"},
};

class DbaseCorpusTest : public FileLoaderTest, public ::testing::WithParamInterface<CorpusCase> {};

// The counts and code page are checked after loadDictionary alone. The value is checked after a
// full walk, with record as an index into the delivered rows.
TEST_P(DbaseCorpusTest, CountsCodePageAndValue) {
  const CorpusCase& c = GetParam();
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  loader->setDataSourceName(corpusFile("dbf", c.file));
  ASSERT_TRUE(loader->loadDictionary()) << utf8(loader->lastError());
  EXPECT_EQ(loader->getFieldCount(), c.fields);
  EXPECT_EQ(loader->getRecordCount(), c.headerRecords);
  EXPECT_EQ(utf8(loader->getCodePage()), c.codePage);
  ASSERT_TRUE(loader->openSource());
  EXPECT_GT(loader->getSourceExtent(), 0);
  const std::vector<Row> rows = walk(*loader);
  loader->closeSource();
  ASSERT_EQ(rows.size(), c.records);
  EXPECT_EQ(utf8(rows[c.record].at(fromUtf8(c.field))), c.value);
  EXPECT_TRUE(loader->lastError().empty()) << utf8(loader->lastError());
}

INSTANTIATE_TEST_SUITE_P(Tables, DbaseCorpusTest, ::testing::ValuesIn(kCorpus));

using DbaseLoaderTest = FileLoaderTest;

// The same loader comes back for "dbase" and "DBASE", and a .dbf file is guessed as DBASE.
// Descriptor types map as follows: AREA is a real of width 18 with 5 decimals, BKG_KEY is a string
// of width 12, POP1990 is an integer of width 9, and POP90_SQMI is a real of width 10 with 1
// decimal.
TEST_F(DbaseLoaderTest, ProposesTypesWidthsAndDecimalsFromTheDescriptors) {
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  EXPECT_EQ(GetDataClassLoader(u"dbase"), loader);
  EXPECT_EQ(GuessSourceType(corpusFile("dbf", "people.dbf")), u"DBASE");
  loader->setDataSourceName(corpusFile("dbf", "blockgroups.dbf"));
  ASSERT_TRUE(loader->loadDictionary());
  struct Expected {
    const char16_t* name;
    int type;
    int size;
    const char16_t* decimals;
  };
  for (const Expected& e : {Expected{u"AREA", gftReal, 18, u"5"}, Expected{u"BKG_KEY", gftString, 12, u""},
                            Expected{u"POP1990", gftInteger, 9, u""}, Expected{u"POP90_SQMI", gftReal, 10, u"1"}}) {
    TGenericField* field = loader->fieldByName(e.name);
    ASSERT_NE(field, nullptr) << utf8(e.name);
    EXPECT_EQ(field->type, e.type) << utf8(e.name);
    EXPECT_EQ(field->size, e.size) << utf8(e.name);
    EXPECT_EQ(field->decimals, e.decimals) << utf8(e.name);
  }
  EXPECT_EQ(loader->getField(0)->name, u"AREA");
  EXPECT_EQ(loader->getField(0)->start, 2);  // after the deletion flag
  // selectLayoutSource lists all 43 field names from the dictionary alone, in file order. Index 1
  // is the second field, and the source stays closed.
  const auto names = loader->selectLayoutSource();
  ASSERT_EQ(names->Count(), 43);
  EXPECT_EQ(names->Strings(1), u"BKG_KEY");
  EXPECT_FALSE(loader->isSourceOpen());
}

// The date field BIRTHDATE is exposed as an 8-wide integer. The two delivered records get record
// numbers 1 and 2 even though the header counts three.
TEST_F(DbaseLoaderTest, DeletedRecordIsSkippedAndDateIsAnInteger) {
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  loader->setDataSourceName(corpusFile("dbf", "people.dbf"));
  ASSERT_TRUE(loader->openSource());  // reads the dictionary itself
  TGenericField* date = loader->fieldByName(u"BIRTHDATE");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->type, gftInteger);
  EXPECT_EQ(date->size, 8);
  std::vector<long long> dates;
  std::vector<long long> numbers;
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    dates.push_back(date->getAsInteger());
    numbers.push_back(loader->getRecordNumber());
  }
  EXPECT_EQ(dates, (std::vector<long long>{19870301, 19801112}));
  EXPECT_EQ(numbers, (std::vector<long long>{1, 2}));
}

// A code page set before openSource replaces the one guessed from the file. An unknown name makes
// loadDictionary fail, and lastError names it.
TEST_F(DbaseLoaderTest, ForcedCodePageReplacesTheGuess) {
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  loader->setDataSourceName(corpusFile("dbf", "latin1.dbf"));
  loader->setCodePage(u"CP850");
  ASSERT_TRUE(loader->openSource());
  EXPECT_EQ(utf8(loader->getCodePage()), "CP850");
  const std::vector<Row> rows = walk(*loader);
  ASSERT_EQ(rows.size(), 1u);
  // The Latin-1 bytes of "Ñandú" read in code page 850, where 0xD1 is "Ð" and 0xFA is "·".
  EXPECT_EQ(utf8(rows[0].at(u"Name")), "\xc3\x90\x61nd\xc2\xb7");
  loader->setCodePage(u"no-such-code-page");
  EXPECT_FALSE(loader->loadDictionary());
  EXPECT_NE(utf8(loader->lastError()).find("no-such-code-page"), std::string::npos);
}

// ---- small tables for what the corpus does not show ----

struct FieldSpec {
  std::string name;
  // A dBASE type letter, written to byte 11 of the descriptor.
  char type;
  // Written as a single descriptor byte.
  int width;
  int decimals;
};

// A dBASE III table: header, descriptors, the records (each given without its
// deletion flag, prefixed by `flags[i]`), the end-of-file byte; `cut` bytes
// are dropped from the end.
std::string dbaseTable(const std::vector<FieldSpec>& fields, const std::vector<std::string>& records,
                       const std::string& flags, std::size_t cut = 0) {
  // The record length starts at 1 for the deletion flag. For kMixedFields it is 1 + 3 + 8 + 1 + 8
  // = 21.
  int recordLength = 1;
  for (const FieldSpec& f : fields) recordLength += f.width;
  // The header is 32 bytes, plus 32 for each field descriptor, plus the 0x0D terminator. For four
  // fields that is 32 + 128 + 1 = 161.
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  std::string out(32, '\0');
  out[0] = 0x03;
  out[1] = 124;
  out[2] = 1;
  out[3] = 2;
  const auto n = static_cast<std::uint32_t>(records.size());
  // The record count is stored little-endian in bytes 4 to 7, taken from records.size(). Tests can
  // overwrite these bytes later to claim another count.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  // The header length is a little-endian 16-bit value in bytes 8 and 9, and the record length
  // follows in bytes 10 and 11.
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  for (const FieldSpec& f : fields) {
    std::string d(32, '\0');
    // The name goes at the start of a zero-filled descriptor. The width and decimals go in bytes
    // 16 and 17.
    d.replace(0, f.name.size(), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    out += d;
  }
  // 0x0D ends the descriptor array, and the records follow right after it.
  out += '\x0D';
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string record = records[i];
    // Each record is padded with spaces, or truncated, to the record length minus the flag byte.
    // So "  1   2.500T20240229" fills ID, RATE, OK and WHEN exactly.
    record.resize(static_cast<std::size_t>(recordLength - 1), ' ');
    // flags needs one byte per record. A blank marks a live record, and other bytes let tests feed
    // a broken flag.
    out += flags[i];
    out += record;
  }
  // 0x1A marks the end of the file. cut is applied after it, so a cut of 6 drops that byte and the
  // last 5 bytes of the final record.
  out += '\x1A';
  out.resize(out.size() - cut);
  return out;
}

// A walk through the loader's table, set up to report bad records: the ID of
// each row given and every report, in order.
struct ReportedWalk {
  std::vector<Text> ids;
  std::vector<std::string> reports;
};

// The handler and the stop setting are installed before openSource, so problems found while
// opening are collected too. EXPECT is used instead of ASSERT because the function returns a
// value. A failed open leaves ids empty.
ReportedWalk walkReporting(TDbaseLoader& loader, const Text& path, bool stopOnBadRecord) {
  ReportedWalk walked;
  loader.OnError = [&walked](const Text& text) { walked.reports.push_back(utf8(text)); };
  loader.setStopOnBadRecord(stopOnBadRecord);
  loader.setDataSourceName(path);
  const bool opened = loader.openSource();
  EXPECT_TRUE(opened) << utf8(loader.lastError());
  if (opened)
    for (const Row& row : walk(loader)) walked.ids.push_back(row.at(u"ID"));
  loader.OnError = nullptr;  // the handler must not outlive `walked`
  return walked;
}

// These give a record width of 21: a 3-wide number, an 8-wide float with 3 decimals, a logical and
// an 8-wide date.
const std::vector<FieldSpec> kMixedFields = {{"ID", 'N', 3, 0}, {"RATE", 'F', 8, 3}, {"OK", 'L', 1, 0}, {"WHEN", 'D', 8, 0}};

// Blank cases in the second record: eight spaces in the F and D fields, and '?' in the logical
// field. In the third record the logical 'n' reads as 0 and the all-zero date is blank. In the
// fourth, 'y' reads as 1 and "***" in ID is missing.
TEST_F(DbaseLoaderTest, FloatLogicalAndDateFieldsWithTheirBlanks) {
  TempDir dir;
  // ID, RATE, OK, WHEN
  const Text path = dir.write("mixed.dbf", dbaseTable(kMixedFields,
                                                      {"  1   2.500T20240229", "  2        ?        ",
                                                       "  3  -0.125n00000000", "***    1.5 y19991231"},
                                                      "    "));
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  loader->setDataSourceName(path);
  ASSERT_TRUE(loader->openSource()) << utf8(loader->lastError());
  EXPECT_EQ(loader->fieldByName(u"RATE")->type, gftReal);
  // A logical field holds 1 or 0, and 1 carries the value label "True".
  EXPECT_EQ(loader->fieldByName(u"OK")->getValueLabel(u"1"), u"True");
  const std::vector<Row> rows = walk(*loader);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<std::vector<const char*>> expected = {
      {"1", "2.5", "1", "20240229"},
      {"2", "<blank>", "<blank>", "<blank>"},
      {"3", "-0.125", "0", "<blank>"},
      {"<missing>", "1.5", "1", "19991231"},  // asterisks: the number did not fit
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<Text> got = {rows[r].at(u"ID"), rows[r].at(u"RATE"), rows[r].at(u"OK"), rows[r].at(u"WHEN")};
    for (std::size_t f = 0; f < got.size(); ++f) EXPECT_EQ(utf8(got[f]), expected[r][f]) << "record " << r << " field " << f;
  }
}

// The flags put '#' on record 3. The cut of 6 shortens record 6. With stop on, the walk ends at
// record 2 and lastError repeats the report. With stop off, records 1 and 5 are delivered, each
// bad record is reported once in file order, and every report starts with the data source name and
// ": ".
TEST_F(DbaseLoaderTest, BadRecordsAreReportedWithFileNumberAndReason) {
  TempDir dir;
  // Record 2 has text in a number, record 3 a broken deletion flag, record 4 a
  // month 13, record 6 is cut short.
  const std::string table = dbaseTable(
      kMixedFields, {"  1   2.500T20240229", " x2   1.000F20240101", "  3   1.000F20240101", "  4   1.000F20241301",
                     "  5   1.000F20240101", "  6   1.000F20240101"},
      "  #   ", 6);
  const Text path = dir.write("bad.dbf", table);
  struct Mode {
    bool stop;
    std::vector<Text> ids;
    std::vector<std::string> reasons;  // one per report, in order
  };
  const Mode modes[] = {
      {true, {u"1"}, {"record 2: field ID holds x2, which is not a number"}},
      {false,
       {u"1", u"5"},
       {"record 2: field ID holds x2, which is not a number", "record 3: the deletion flag is neither blank nor '*'",
        "record 4: field WHEN holds 20241301, which is not a date YYYYMMDD",
        "record 6: the record is cut short by the end of the file"}},
  };
  for (const Mode& mode : modes) {
    TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
    const ReportedWalk walked = walkReporting(*loader, path, mode.stop);
    EXPECT_EQ(walked.ids, mode.ids) << "stop " << mode.stop;
    ASSERT_EQ(walked.reports.size(), mode.reasons.size()) << "stop " << mode.stop;
    for (std::size_t i = 0; i < walked.reports.size(); ++i) {
      EXPECT_EQ(walked.reports[i], utf8(loader->getDataSourceName()) + ": " + mode.reasons[i]);
    }
    if (mode.stop) {
      EXPECT_EQ(utf8(loader->lastError()), walked.reports.back());
    }
  }
}

TEST_F(DbaseLoaderTest, HeaderClaimingMoreRecordsThanTheFileHoldsEndsAtTheFirstMissingOne) {
  TempDir dir;
  std::string table = dbaseTable(kMixedFields, {"  1   2.500T20240229", "  2   1.000F20240101"}, "  ");
  // Byte 7 is the high byte of the record count. 0x40 << 24 is 2^30, and adding the 2 already in
  // byte 4 gives a claim of 1,073,741,826 records. The walk still delivers the two records present
  // and reports only record 3.
  table[7] = 0x40;  // 2^30 + 2 records claimed
  const Text path = dir.write("claims.dbf", table);
  const ReportedWalk walked = walkReporting(*builtinLoader<TDbaseLoader>(u"DBASE"), path, false);
  EXPECT_EQ(walked.ids, (std::vector<Text>{u"1", u"2"}));
  EXPECT_EQ(walked.reports,
            std::vector<std::string>{utf8(path) + ": record 3: the record is cut short by the end of the file"});
}

// After selectField, only BIRTHDATE is loaded, so NAME reads as blank. clearSelectedFields
// restores every field, and the next moveFirst loads NAME again.
TEST_F(DbaseLoaderTest, SelectedFieldsAloneAreLoaded) {
  TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
  loader->setDataSourceName(corpusFile("dbf", "people.dbf"));
  ASSERT_TRUE(loader->openSource());
  TGenericField* name = loader->fieldByName(u"NAME");
  TGenericField* date = loader->fieldByName(u"BIRTHDATE");
  loader->selectField(date);
  loader->moveFirst();
  EXPECT_EQ(date->getAsString(), u"19870301");
  EXPECT_TRUE(name->isBlank());
  loader->clearSelectedFields();
  loader->moveFirst();
  EXPECT_EQ(name->getAsString(), u"Alice");
}

// Each file must fail both loadDictionary and openSource and leave no fields. The error must name
// the file and the reason. The cases are a file of another format from the corpus, a 2-byte file,
// a descriptor of type 'I', and a path that does not exist.
TEST_F(DbaseLoaderTest, FileOfAnotherFormatIsRefusedAtOpen) {
  TempDir dir;
  struct Case {
    Text path;
    const char* reason;
  };
  const Case cases[] = {
      {corpusFile("spss", "labelled-str.sav"), "is not a dBASE table: the version byte"},
      {dir.write("short.dbf", "\x03\x01"), "is not a dBASE table: the file is shorter than a table header"},
      {dir.write("types.dbf", dbaseTable({{"X", 'I', 4, 0}}, {}, "")), "field type 'I' is not a dBASE III/IV type"},
      {dir.text("absent.dbf"), "Unable to open source file"},
  };
  for (const Case& c : cases) {
    TDbaseLoader* loader = builtinLoader<TDbaseLoader>(u"DBASE");
    loader->setDataSourceName(c.path);
    EXPECT_FALSE(loader->loadDictionary());
    EXPECT_FALSE(loader->openSource());
    EXPECT_EQ(loader->getFieldCount(), 0);
    const std::string error = utf8(loader->lastError());
    EXPECT_NE(error.find(utf8(GetFileName(c.path))), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// A dictionary whose dBASE source has no layout is described by the shared
// loader, which keeps the fields of the file it read last. Read again after
// the file is gone, the loader still knows the name but cannot open the
// file: a reported problem, not an exception out of the reader.
TEST(DbaseBinding, SourceGoneSinceTheLastReadIsReported) {
  namespace fs = std::filesystem;
  TempDir temp("zpdb-dbase-binding");
  const fs::path fixtures = fs::path(ZPDB_TEST_DATA_DIR) / "dictionaries";
  for (const char* name : {"census.dic", "census.ddf", "survey.ddf", "schools.dbf"})
    fs::copy_file(fixtures / name, temp.path() / name);
  const fs::path dic = temp.path() / "census.dic";
  std::ifstream in(dic, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  in.close();
  const std::string layout = "FileName=schools.ddf\r\n";
  ASSERT_NE(text.find(layout), std::string::npos);
  // Erasing this line leaves schools.dbf without a layout in census.dic, so SCHOOL is described
  // through the dBASE loader.
  text.erase(text.find(layout), layout.size());
  // The edited text is written back in binary, truncating the copy, so the CR LF line ends of the
  // other lines are kept.
  std::ofstream(dic, std::ios::binary | std::ios::trunc) << text;

  TZpWorkspace first;
  const DictionaryReadResult read = readDictionaryFile(fromUtf8(dic.string()), first);
  const TZpVariable* pupils = first.retrieveVariable(u"SCHOOL.PUPILS", nullptr);
  ASSERT_NE(pupils, nullptr);
  ASSERT_NE(pupils->getSourceField(), nullptr) << "bound through the loader";

  // The file is removed only after the first read has bound SCHOOL.PUPILS, so the second read sees
  // a name the loader knows but cannot open.
  fs::remove(temp.path() / "schools.dbf");
  TZpWorkspace second;
  DictionaryReadResult again;
  ASSERT_NO_THROW(again = readDictionaryFile(fromUtf8(dic.string()), second));
  // The missing file must add at least one problem compared with the first read.
  EXPECT_GT(again.problems.size(), read.problems.size());
  const TZpVariable* gone = second.retrieveVariable(u"SCHOOL.PUPILS", nullptr);
  // Either the variable is not created or it has no source field, and both outcomes are accepted.
  EXPECT_TRUE(gone == nullptr || gone->getSourceField() == nullptr);
}

}  // namespace
}  // namespace zpdb::testing
