// zpdb convert end to end: the result in words with the counts, exit
// statuses, and no output file left behind by a failed conversion.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "convert_support.hpp"
#include "support/run_command.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb {
namespace {

namespace fs = std::filesystem;

using CliRun = testing::CommandResult;

// Standard output and standard error together in `out`.
CliRun runCli(const std::string& arguments) { return testing::runZpdb(arguments, testing::ErrorOutput::Merged); }

// Wraps a path in single quotes, so that a path with spaces stays one argument on the command
// line.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A CSPro text dictionary with the record type in column 1, one ID item, record P with AGE
// occurring twice, and record H with ROOMS. Each occurrence becomes its own field, giving the
// expected "2 records, 4 fields": ID, two AGE fields and ROOMS.
constexpr std::string_view kDictionary =
    "[Dictionary]\nName=D\nRecordTypeStart=1\nRecordTypeLen=1\n[IdItems]\n[Item]\nName=ID\nStart=2\nLen=2\n"
    "[Record]\nName=P\nRecordTypeValue='1'\n[Item]\nName=AGE\nStart=4\nLen=2\nOccurrences=2\n"
    "[Record]\nName=H\nRecordTypeValue='2'\n[Item]\nName=ROOMS\nStart=4\nLen=1\n";

// A single-record layout with exactly one field, used to check the singular words "1 record, 1
// field".
constexpr std::string_view kSingleRecordLayout =
    "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=ID\nStart=1\nSize=2\n";

TEST(ConvertCommand, SuccessPrintsTheCountsInWords) {
  test::ScratchDir dir;
  test::writeBytes(dir.file("in.dcf"), kDictionary);
  test::writeBytes(dir.file("one.ddf"), kSingleRecordLayout);
  // Without "Fields" (or "Records") the sections that are there are read.
  test::writeBytes(dir.file("uncounted.ddf"), "[General]\nDataSetType=ASCII1\n[Field1]\nName=ID\nStart=1\nSize=2\n"
                                             "[Field2]\nName=B\nStart=3\nSize=1\n");
  // A multi-record layout without Fields or Records counts: one record P, one COMMON field and one
  // field of P, reported as 1 record, 2 fields.
  test::writeBytes(dir.file("records.ddf"), "[General]\nDataSetType=ASCIIM\nRecTypeStart=1\nRecTypeSize=1\n"
                                           "[Field1]\nName=ID\nRecord=COMMON\nStart=2\nSize=2\n"
                                           "[Field2]\nName=B\nRecord=P\nStart=4\nSize=1\n"
                                           "[Record1]\nName=P\nValue=1\n");
  // Each case gives the arguments, the output file that must then exist, and the words the output
  // must start with.
  const struct {
    std::string arguments;
    const char* output;
    std::string expected;
  } cases[] = {
      {"cspro-to-layout " + quoted(dir.file("in.dcf")) + " " + quoted(dir.file("out.ddf")), "out.ddf",
       "converted 2 records, 4 fields into "},
      {"layout-to-cspro " + quoted(dir.file("out.ddf")) + " " + quoted(dir.file("back.dcf")), "back.dcf",
       "converted 2 records, 4 fields into "},
      {"layout-to-cspro " + quoted(dir.file("one.ddf")) + " " + quoted(dir.file("one.dcf")), "one.dcf",
       "converted 1 record, 1 field into "},
      {"layout-to-cspro " + quoted(dir.file("uncounted.ddf")) + " " + quoted(dir.file("two.dcf")), "two.dcf",
       "converted 1 record, 2 fields into "},
      {"layout-to-cspro " + quoted(dir.file("records.ddf")) + " " + quoted(dir.file("rec.dcf")), "rec.dcf",
       "converted 1 record, 2 fields into "},
  };
  // The cases run in order; the second converts back the out.ddf that the first wrote. rfind(...,
  // 0) == 0 tests that the output starts with the expected words.
  for (const auto& c : cases) {
    const CliRun run = runCli("convert " + c.arguments);
    EXPECT_EQ(run.status, 0) << c.arguments << "\n" << run.out;
    EXPECT_EQ(run.out.rfind(c.expected, 0), 0u) << run.out;
    EXPECT_TRUE(fs::exists(dir.file(c.output))) << c.output;
  }
  // The written CSPro dictionary starts with a UTF-8 byte-order mark and uses CRLF line ends.
  EXPECT_EQ(test::readBytes(dir.file("back.dcf")).rfind("\xEF\xBB\xBF[Dictionary]\r\n", 0), 0u);
}

// Every failure: one line naming what went wrong, exit 1, and neither the
// output nor a temporary file in the output's folder.
TEST(ConvertCommand, FailuresExitOneAndWriteNothing) {
  // Inputs for each way to fail: missing, a folder, empty, not text, cut short, bad numbers,
  // inconsistent counts.
  test::ScratchDir dir;
  test::writeBytes(dir.file("in.dcf"), kDictionary);
  test::writeBytes(dir.file("empty.dcf"), "");
  // Nine bytes that are not a text dictionary. The length is given so that the trailing zero bytes
  // are written rather than ending the string.
  test::writeBytes(dir.file("binary.dcf"), std::string("\x7F" "ELF\x02\x01\x01\x00\x00", 9));
  // Promises three fields but stops inside the first section.
  test::writeBytes(dir.file("cut.ddf"), "[General]\nDataSetType=ASCIIM\nFields=3\n[Field1]\nName=A\n");
  // Impossible starts and sizes, and field counts that would drop fields.
  const std::string fields = "[Field1]\nName=ID\nStart=1\nSize=2\n[Field2]\nName=B\nStart=3\nSize=1\n";
  const std::string general = "[General]\nDataSetType=ASCII1\n";
  // Field1 starts at column 0 here, and Field2 below has a negative size. Both must be refused
  // with the section and key named.
  test::writeBytes(dir.file("start0.ddf"), general + "Fields=2\n[Field1]\nName=ID\nStart=0\nSize=2\n"
                                                    "[Field2]\nName=B\nStart=3\nSize=1\n");
  test::writeBytes(dir.file("size0.ddf"), general + "Fields=2\n[Field1]\nName=ID\nStart=1\nSize=2\n"
                                                   "[Field2]\nName=B\nStart=3\nSize=-4\n");
  test::writeBytes(dir.file("fieldsword.ddf"), general + "Fields=two\n" + fields);
  // Fields=1 while a [Field2] section exists; converting would silently drop that field.
  test::writeBytes(dir.file("fieldsfew.ddf"), general + "Fields=1\n" + fields);
  // A multi-record layout: no field at all, a record count that is no
  // number, a field of a record the layout does not have.
  const std::string multi = "[General]\nDataSetType=ASCIIM\nRecTypeStart=1\nRecTypeSize=1\n";
  const std::string record = "[Field1]\nName=ID\nRecord=COMMON\nStart=2\nSize=2\n[Record1]\nName=P\nValue=1\n";
  // Multi-record: a record but no field at all.
  test::writeBytes(dir.file("nofield.ddf"), multi + "[Record1]\nName=P\nValue=1\n");
  test::writeBytes(dir.file("recordsword.ddf"), multi + "Records=-2\n" + record);
  // Field2 belongs to record Q, which the layout never declares.
  test::writeBytes(dir.file("orphan.ddf"), multi + record + "[Field2]\nName=B\nRecord=Q\nStart=4\nSize=1\n");
  // Every failing case writes into this empty folder. Checking that it is still empty catches both
  // a partial output and a leftover temporary file.
  fs::create_directory(dir.file("out"));
  const std::string out = quoted(dir.file("out") / "result");
  // Arguments and a phrase the one-line message must contain. Passing the scratch folder itself as
  // input gives "cannot be read", and an output in a folder that does not exist gives "could not
  // be written".
  const struct {
    std::string arguments;
    const char* meaning;
  } cases[] = {
      {"cspro-to-layout " + quoted(dir.file("absent.dcf")) + " " + out, "does not exist"},
      {"cspro-to-layout " + quoted(dir.path()) + " " + out, "cannot be read"},
      {"cspro-to-layout " + quoted(dir.file("empty.dcf")) + " " + out, "not a usable CSPro dictionary"},
      {"cspro-to-layout " + quoted(dir.file("binary.dcf")) + " " + out, "not a usable CSPro dictionary"},
      {"cspro-to-layout " + quoted(dir.file("in.dcf")) + " " + quoted(dir.file("no/dir/x.ddf")),
       "could not be written"},
      {"layout-to-cspro " + quoted(dir.file("absent.ddf")) + " " + out, "does not exist"},
      {"layout-to-cspro " + quoted(dir.file("cut.ddf")) + " " + out, "lacks a section"},
      {"layout-to-cspro " + quoted(dir.file("start0.ddf")) + " " + out, "[Field1] Start=0: must be a whole number"},
      {"layout-to-cspro " + quoted(dir.file("size0.ddf")) + " " + out, "[Field2] Size=-4: must be a whole number"},
      {"layout-to-cspro " + quoted(dir.file("fieldsword.ddf")) + " " + out, "Fields=two is not a number of fields"},
      {"layout-to-cspro " + quoted(dir.file("fieldsfew.ddf")) + " " + out,
       "Fields=1 but the layout has a section [Field2]"},
      {"layout-to-cspro " + quoted(dir.file("nofield.ddf")) + " " + out, "the layout has no field"},
      {"layout-to-cspro " + quoted(dir.file("recordsword.ddf")) + " " + out, "Records=-2 is not a number of records"},
      {"layout-to-cspro " + quoted(dir.file("orphan.ddf")) + " " + out, "[Field2] Record=Q: the layout has no such record"},
      // A CSPro dictionary repeats its section names: not a layout.
      {"layout-to-cspro " + quoted(dir.file("in.dcf")) + " " + out, "could not be opened"},
  };
  // The first newline must be the last character of the output, so the message is exactly one
  // line.
  for (const auto& c : cases) {
    const CliRun run = runCli("convert " + c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.meaning), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line expected:\n" << run.out;
    EXPECT_TRUE(fs::is_empty(dir.file("out"))) << c.arguments;
  }
}

// A failed conversion must leave a file already at the output path byte for byte as it was.
TEST(ConvertCommand, FailureKeepsAnExistingOutputFile) {
  test::ScratchDir dir;
  test::writeBytes(dir.file("empty.dcf"), "");
  test::writeBytes(dir.file("keep.ddf"), "previous");
  const CliRun run = runCli("convert cspro-to-layout " + quoted(dir.file("empty.dcf")) + " " +
                            quoted(dir.file("keep.ddf")));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(test::readBytes(dir.file("keep.ddf")), "previous");
}

// Usage errors exit 64, not 1: no direction, an unknown direction, or only one path.
TEST(ConvertCommand, BadUsageExits64) {
  for (const char* arguments : {"convert", "convert sideways a b", "convert cspro-to-layout only-one"}) {
    EXPECT_EQ(runCli(arguments).status, 64) << arguments;
  }
}

// Searches from the "Layout conversion" heading on, so matching lines elsewhere in the demo output
// cannot satisfy the checks. The spaces in the expected lines are part of the alignment being
// checked.
TEST(ConvertCommand, DemoConvertsItsLayoutBothWays) {
  const CliRun run = runCli("demo");
  ASSERT_EQ(run.status, 0) << run.out;
  const std::size_t at = run.out.find("Layout conversion");
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string tail = run.out.substr(at);
  for (const char* line : {"layout file           2 records,  9 fields", "-> CSPro dictionary   2 records,  9 items",
                           "-> layout file        2 records,  9 fields"}) {
    EXPECT_NE(tail.find(line), std::string::npos) << line << "\n" << tail;
  }
}

// The layout of a dictionary's source: every field and record type of the
// source it was made from, read back by `zpdb new --layout` to the same
// dictionary.
TEST(ConvertCommand, DictionaryToLayoutRoundTripsThroughNew) {
  const fs::path corpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";
  if (!fs::exists(corpus / "popstan_census.dat")) GTEST_SKIP() << "corpus not present";
  test::ScratchDir dir;
  const std::string data = quoted(corpus / "popstan_census.dat");
  // Builds a.dic from the census data and its CSPro dictionary; the test later expects `new` to
  // have written a.ddf beside it.
  const CliRun made = runCli("new " + data + " --dictionary " + quoted(corpus / "popstan_census_7.7.dcf") + " -o " +
                             quoted(dir.file("a.dic")));
  ASSERT_EQ(made.status, 0) << made.out;
  // Writes the layout of a.dic's source into out.ddf.
  const CliRun layout = runCli("convert dictionary-to-layout " + quoted(dir.file("a.dic")) + " " + quoted(dir.file("out.ddf")));
  ASSERT_EQ(layout.status, 0) << layout.out;
  EXPECT_EQ(layout.out.rfind("wrote the layout of source ", 0), 0u) << layout.out;

  // Both layouts are opened as sectioned files and compared key by key, the one from `new` serving
  // as reference.
  TDerozev original, written;
  ASSERT_TRUE(original.openFile(fromUtf8(dir.file("a.ddf").string())));
  ASSERT_TRUE(written.openFile(fromUtf8(dir.file("out.ddf").string())));
  // The [General] counts and the record-type columns must match exactly.
  for (const char16_t* key : {u"DataSetType", u"Fields", u"Records", u"RecTypeStart", u"RecTypeSize"})
    EXPECT_EQ(written.getString(u"General", key), original.getString(u"General", key)) << toUtf8(key);
  // More than 40 fields, so that the field-by-field loop below is known to compare a real layout.
  const long long fields = original.getInteger(u"General", u"Fields");
  ASSERT_GT(fields, 40);
  bool sawAge = false;
  for (long long n = 1; n <= fields; ++n) {
    const Text section = u"Field" + fromUtf8(std::to_string(n));
    for (const char16_t* key : {u"Name", u"Start", u"Size", u"Record", u"Decimals", u"ValueLabels", u"VL1", u"Missing",
                                u"NotApplicable", u"RangeMin", u"RangeMax", u"Label"})
      EXPECT_EQ(written.getString(section, key), original.getString(section, key)) << toUtf8(section + u" " + key);
    // Numbers are written NUMERIC, their decimals telling INTEGER from REAL.
    const Text type = original.getString(section, u"Type");
    // STRING stays STRING; every other type, integer or real, is written NUMERIC.
    EXPECT_EQ(written.getString(section, u"Type"), type == u"STRING" ? Text(u"STRING") : Text(u"NUMERIC"));
    // A spot check on one known field: P04_AGE of record PERSON, in columns 24 and 25.
    if (written.getString(section, u"Name") == u"P04_AGE") {
      sawAge = true;
      EXPECT_EQ(written.getString(section, u"Start"), u"24");
      EXPECT_EQ(written.getString(section, u"Size"), u"2");
      EXPECT_EQ(written.getString(section, u"Record"), u"PERSON");
      EXPECT_EQ(written.getString(section, u"Type"), u"NUMERIC");
    }
  }
  EXPECT_TRUE(sawAge);
  // Keys are read with "0" as default, so a key the writer leaves out compares equal to an
  // explicit 0 in the original.
  for (long long n = 1; n <= original.getInteger(u"General", u"Records"); ++n)
    for (const char16_t* key : {u"Name", u"Value", u"MaxNumber", u"MinNumber"}) {
      const Text section = u"Record" + fromUtf8(std::to_string(n));
      EXPECT_EQ(written.getString(section, key, u"0"), original.getString(section, key, u"0"))  // 0 is left out
          << toUtf8(section + u" " + key);
    }

  // The layout makes the same dictionary as the source dictionary did (but
  // for the value sets, which only a source dictionary gives).
  const CliRun again = runCli("new " + data + " --layout " + quoted(dir.file("out.ddf")) + " -o " + quoted(dir.file("b.dic")));
  ASSERT_EQ(again.status, 0) << again.out;
  // Keeps a dictionary's lines in order, dropping file names, timestamps and value-set lines.
  // Everything else in b.dic must then equal a.dic.
  const auto definitions = [&](const char* name) {
    std::string kept;
    std::istringstream in(test::readBytes(dir.file(name)));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("FileName=", 0) != 0 && line.rfind("Created=", 0) != 0 && line.rfind("Updated=", 0) != 0 &&
          line.rfind("VS", 0) != 0 && line.rfind("ValueSets=", 0) != 0)
        kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(definitions("b.dic"), definitions("a.dic"));

  // Never over a file the dictionary reads; a source without columns has no layout.
  for (const char* input : {"a.dic", "a.ddf"}) {
    const std::string before = test::readBytes(dir.file(input));
    const CliRun refused = runCli("convert dictionary-to-layout " + quoted(dir.file("a.dic")) + " " + quoted(dir.file(input)));
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(test::readBytes(dir.file(input)), before);
  }
  // A CSV source has no columns, so dictionary-to-layout must exit 1 with that reason and create
  // no c.ddf.
  test::writeBytes(dir.file("t.csv"), "ID,AGE\n1,20\n2,31\n");
  ASSERT_EQ(runCli("new " + quoted(dir.file("t.csv")) + " -o " + quoted(dir.file("c.dic"))).status, 0);
  const CliRun csv = runCli("convert dictionary-to-layout " + quoted(dir.file("c.dic")) + " " + quoted(dir.file("c.ddf")));
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.out.find("only a fixed-column source has a layout"), std::string::npos) << csv.out;
  EXPECT_FALSE(fs::exists(dir.file("c.ddf")));
}

}  // namespace
}  // namespace zpdb
