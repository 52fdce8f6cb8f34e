// The CSV loader: delimiters, quotes, encodings, column types, bad records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loaders/csv_reader.hpp"
#include "loaders/loader_support.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/loaders/source_loader.hpp"

namespace zpdb::testing {
namespace {

// Tests the CSV loader by writing bytes to a temporary file, opening it through the registered
// "CSV" loader and comparing the field names, types and each cell's string form with expected
// tables. readCsv is the shared path: openRegistered resets the loader, loads its dictionary and
// opens the source, then the header is collected and the records are walked from moveFirst until
// isEof. Tests that need the loader afterwards receive it through the out parameter and call
// closeSource themselves. The reader test skips the loader and drives CsvReader::next directly on
// a record larger than the read block. Table holds what one read collected.
struct Table {
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<std::vector<std::string>> rows;  // getAsString of every field
};

// Every call overwrites t.csv, so looped cases can share one TempDir. If openRegistered fails (it
// has already added a failure), an empty Table comes back, so later comparisons fail instead of
// indexing a null loader. When out is given, the caller gets the still-open loader.
Table readCsv(const TempDir& dir, const std::string& bytes, TSourceLoader** out = nullptr) {
  dir.write("t.csv", bytes);
  Table table;
  TSourceLoader* loader = openRegistered("CSV", dir.file("t.csv"));
  if (loader == nullptr) return table;
  for (int i = 0; i < loader->getFieldCount(); ++i) {
    table.names.push_back(toUtf8(loader->getField(i)->name));
    table.types.push_back(loader->getField(i)->type);
  }
  // Each cell is read with getAsString after the record becomes current, so every row holds the
  // converted text, not the raw bytes.
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) {
    std::vector<std::string> row;
    for (int i = 0; i < loader->getFieldCount(); ++i) row.push_back(toUtf8(loader->getField(i)->getAsString()));
    table.rows.push_back(row);
  }
  if (out != nullptr) *out = loader;
  return table;
}

// Each case gives the raw bytes and the expected names and rows. For example, with ';' as the
// delimiter the comma in "x,y" stays inside the cell. A blank line produces no row, but ",,"
// produces a row of three empty cells. An unnamed second header cell is named V2 after its 1-based
// column. Bytes that are not UTF-8 are converted to UTF-8.
TEST(CsvLoader, DelimitersQuotesAndEncodings) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
  } const cases[] = {
      {"comma", "a,b\n1,x\n2,y\n", {"a", "b"}, {{"1", "x"}, {"2", "y"}}},
      {"semicolon, CR LF", "a;b\r\n1;x,y\r\n", {"a", "b"}, {{"1", "x,y"}}},
      {"tab, no final line end", "a\tb\n1\tx y", {"a", "b"}, {{"1", "x y"}}},
      {"quotes, doubled quotes, delimiter and line break inside",
       "name,note\n\"Smith, J\",\"say \"\"hi\"\"\nthen go\"\n",
       {"name", "note"},
       {{"Smith, J", "say \"hi\"\nthen go"}}},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBFnom,ville\nJos\xC3\xA9,S\xC3\xA3o Paulo\n", {"nom", "ville"},
       {{"Jos\xC3\xA9", "S\xC3\xA3o Paulo"}}},
      {"Windows-1252", "nom,ville\nJos\xE9,S\xE3o Paulo\n", {"nom", "ville"}, {{"Jos\xC3\xA9", "S\xC3\xA3o Paulo"}}},
      {"empty cells are blank, empty lines skipped", "a,b,c\n1,,3\n\n,,\n", {"a", "b", "c"}, {{"1", "", "3"}, {"", "", ""}}},
      {"header cell without name", "a,,c\n1,2,3\n", {"a", "V2", "c"}, {{"1", "2", "3"}}},
      // A quote opens a quoted cell only as its first byte, for the record
      // end as for the cells: an inch mark does not join the next lines.
      {"quotes inside unquoted cells", "item,size\nscrew,3\"\nnail,2\"\nbolt,1\n", {"item", "size"},
       {{"screw", "3\""}, {"nail", "2\""}, {"bolt", "1"}}},
      {"bytes after a closing quote, a doubled quote before a line break",
       "a,b\n\"x\"y\"z,1\n\"p\"\"\nq\",2\n", {"a", "b"}, {{"xy\"z", "1"}, {"p\"\nq", "2"}}},
      {"CR line ends", "a;b\r1;x\r2;\"y\rz\"\r", {"a", "b"}, {{"1", "x"}, {"2", "y\rz"}}},
      {"mixed line ends", "a,b\r\n1,x\r2,y\n3,z", {"a", "b"}, {{"1", "x"}, {"2", "y"}, {"3", "z"}}},
  };
  // The what text labels each failure, because all cases run in one test.
  for (const Case& c : cases) {
    const Table t = readCsv(dir, c.bytes);
    EXPECT_EQ(t.names, c.names) << c.what;
    EXPECT_EQ(t.rows, c.rows) << c.what;
  }
}

// The types depend on every row. id is an integer of width 3 because of "333". share has 2
// decimals because of "-1.25", and its "3e2" is shown as "300". A column with no values at all
// becomes a string.
TEST(CsvLoader, ColumnTypesWidthsAndDecimalsComeFromTheWholeFile) {
  TempDir dir;
  TSourceLoader* loader = nullptr;
  // The last row turns "code" into text: a scan of the head only would miss it.
  const Table t = readCsv(dir, "id,share,code,empty\n1,0.5,10,\n22,-1.25,11,\n333,3e2,A7,\n", &loader);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(t.types, (std::vector<int>{gftInteger, gftReal, gftString, gftString}));
  EXPECT_EQ(loader->fieldByName(u"id")->size, 3);
  EXPECT_EQ(loader->fieldByName(u"share")->decimals, u"2");
  EXPECT_EQ(loader->getRecordCount(), 3);
  EXPECT_EQ(t.rows[2][1], "300");
  EXPECT_TRUE(loader->supportsValueScan());
  // readCsv handed the loader over, so this test closes it.
  loader->closeSource();
}

// With ';' as the delimiter, a single comma can be a decimal mark. rate reads 1,5, -0,25 and 12 as
// 1.5, -0.25 and 12, and takes 2 decimals from "-0,25".
TEST(CsvLoader, DecimalCommasReadAsNumbersWhenTheDelimiterIsNotAComma) {
  TempDir dir;
  TSourceLoader* loader = nullptr;
  // rate: decimal commas (and one integer); mixed: a comma and a point, so
  // text; codes: two commas in one value, so text; n: plain integers.
  const Table t = readCsv(dir, "rate;mixed;codes;n\n1,5;1,5;1,2;7\n-0,25;2.5;1,2,3;8\n12;;;9\n", &loader);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(t.types, (std::vector<int>{gftReal, gftString, gftString, gftInteger}));
  EXPECT_EQ(loader->fieldByName(u"rate")->decimals, u"2");
  std::vector<double> rates;
  // moveFirst rewinds after readCsv's walk, so the source is read a second time.
  for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) rates.push_back(loader->fieldByName(u"rate")->getAsFloat());
  EXPECT_EQ(rates, (std::vector<double>{1.5, -0.25, 12}));
  // mixed is text, so "2.5" comes back exactly as written.
  EXPECT_EQ(t.rows[1][1], "2.5");
  loader->closeSource();

  // In a comma-delimited file a quoted "1,5" stays text.
  EXPECT_EQ(readCsv(dir, "a,b\n\"1,5\",1\n").types, (std::vector<int>{gftString, gftInteger}));
}

TEST(CsvLoader, BadRecordsAreReportedWithTheirLineThenSkippedOrStop) {
  TempDir dir;
  struct Case {
    std::string bytes;
    const char* report;
  } const cases[] = {
      {"a,b\n1,2\n\"multi\nline\",2,3\n4,5\n", "bad.csv: line 3: 3 cells where the header has 2"},
      {"a,b\n1,2\n3\n4,5\n", "bad.csv: line 3: 1 cells where the header has 2"},
  };
  for (const Case& c : cases) {
    for (const bool stop : {false, true}) {
      dir.write("bad.csv", c.bytes);
      TSourceLoader* loader = openRegistered("CSV", dir.file("bad.csv"));
      ASSERT_NE(loader, nullptr);
      std::vector<std::string> reports;
      // The handler collects into this iteration's reports. openRegistered sets OnError back to
      // nullptr at the next open.
      loader->OnError = [&](const Text& text) { reports.push_back(toUtf8(text)); };
      loader->setStopOnBadRecord(stop);
      long long records = 0;
      for (loader->moveFirst(); !loader->isEof(); loader->moveNext()) ++records;
      // With stop off the walk counts 3 records. With stop on it ends after the one record before
      // the bad line. Either way there is exactly one report.
      EXPECT_EQ(records, stop ? 1 : 3) << c.report;
      ASSERT_EQ(reports.size(), 1u) << c.report;
      EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
      loader->closeSource();
    }
  }
}

TEST(CsvReader, RecordsLongerThanTheReadBlockGrowTheBuffer) {
  TempDir dir;
  // The string is 3u << 20 = 3,145,728 'z' bytes. The quoted first cell holds two of them joined
  // by a line break, 6,291,457 bytes.
  const std::string big(3u << 20, 'z');
  dir.write("long.csv", "a,b\n\"" + big + "\n" + big + "\",1\n2,3\n");
  CsvReader reader;
  ASSERT_TRUE(reader.open(dir.file("long.csv")));
  std::vector<std::string_view> cells;
  ASSERT_TRUE(reader.next(cells));
  ASSERT_TRUE(reader.next(cells));
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0].size(), 2 * big.size() + 1);
  EXPECT_EQ(cells[1], "1");
  ASSERT_TRUE(reader.next(cells));
  EXPECT_EQ(reader.lineNumber(), 4);
  EXPECT_EQ(cells[0], "2");
  EXPECT_FALSE(reader.next(cells));
  // The end of input makes next return false without setting failed.
  EXPECT_FALSE(reader.failed());
}

// These checks use only loadDictionary, so refusal happens while the dictionary is read, and
// lastError must contain the reason text.
TEST(CsvLoader, RefusesWhatIsNotDelimitedText) {
  TempDir dir;
  struct Case {
    std::string bytes;
    const char* reason;
  } const cases[] = {
      {std::string("SQLite format 3\0\x10\0", 19), "binary"},
      {"", "empty file"},
      {"a,b\n\"open,1\n", "quote not closed"},
  };
  auto* loader = dynamic_cast<TSourceLoader*>(GetDataClassLoader(u"CSV"));
  ASSERT_NE(loader, nullptr);
  for (const Case& c : cases) {
    dir.write("x.csv", c.bytes);
    loader->setDataSourceName(dir.text("x.csv"));
    EXPECT_FALSE(loader->loadDictionary()) << c.reason;
    EXPECT_NE(toUtf8(loader->lastError()).find(c.reason), std::string::npos) << toUtf8(loader->lastError());
  }
}

}  // namespace
}  // namespace zpdb::testing
