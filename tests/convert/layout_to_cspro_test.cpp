/*
 * Checks the conversion of a sectioned layout file, with [General], [FieldN] and [RecordN]
 * sections, into a dictionary file written line by line. Each case goes through convertLayout,
 * which writes the layout into a scratch directory, calls Conversion_DDF_2_CSPRO and gathers its
 * return code, the two counts it fills and the output lines when a file appeared. Whole outputs
 * are compared for one multi-record and one single-record layout, while the other cases pick out
 * item names, value lines or raw bytes. Failure cases check that no file appears and that the
 * counts still hold the sentinel they started with.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert_support.hpp"
#include "zpdb/convert/conversions.hpp"

namespace zpdb {
namespace {

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

// Sentinel put into both count slots before a conversion; a failing conversion must leave it
// there, which shows the counts are only written on success.
constexpr std::int32_t kUntouched = -7;

// Everything one conversion call leaves behind, so a case can check return code, counts and file
// contents together.
struct Outcome {
  std::int32_t rc = -1;
  // Slot 0 receives the number of records written and slot 1 the number of fields read: 2 and 6
  // for the multi-record layout, but 1 and 3 for the single-record layout even though it declares
  // Records=5.
  std::int32_t counts[2] = {kUntouched, kUntouched};
  // Stays empty unless the output file exists.
  std::vector<Text> lines;
  // Kept apart from lines so a failure can be told from a written but empty file.
  bool written = false;
};

// Writes the layout under the given name, converts it to out.dcf in the same directory and returns
// the collected Outcome; the default name makes the dictionary name "survey".
Outcome convertLayout(const test::ScratchDir& dir, std::string_view layoutText,
                      std::string_view layoutName = "survey.ddf") {
  test::writeBytes(dir.file(layoutName), layoutText);
  Outcome out;
  // The input path gets two leading spaces and one trailing space and the output path a trailing
  // tab; successful cases still find out.dcf at the plain path, so the conversion has to trim both
  // paths before use.
  out.rc = Conversion_DDF_2_CSPRO(u"  " + dir.text(layoutName) + u" ", dir.text("out.dcf") + u"\t", out.counts);
  // Existence is checked rather than assumed, because the failure cases assert that no file was
  // created.
  out.written = std::filesystem::exists(dir.file("out.dcf"));
  if (out.written) out.lines = test::readLines(dir.file("out.dcf"));
  return out;
}

// Turns UTF-8 literals into Text so a whole expected file can be written as a readable list and
// compared with ElementsAreArray.
std::vector<Text> texts(std::initializer_list<std::string_view> lines) {
  std::vector<Text> out;
  for (const std::string_view line : lines) out.push_back(fromUtf8(line));
  return out;
}

// Two record types; identification field "_ID"; a name used in both records
// and once more in another letter case; value labels on numeric and string
// fields, one code too long for its field.
constexpr std::string_view kMultiRecordLayout = R"([General]
DataSetType=ASCIIM
Fields=6
Records=2
RecTypeStart=1
RecTypeSize=1
[Field1]
Record=COMMON
Name=_ID
Label=Identifier
Start=2
Size=4
Type=INTEGER
Decimals=1
[Field2]
Record=person
Name=AGE
Start=6
Size=2
Type=INTEGER
Decimals=0
ValueLabels=3
VL1=99 Not stated
VL2=100 Too long
VL3=
[Field3]
Record=PERSON
Name=INCOME
Label=Income
Start=8
Size=6
Type=REAL
Decimals=2
[Field4]
Record=HOUSE
Name=AGE
Label=Age of house
Start=6
Size=3
Type=INTEGER
[Field5]
Record=HOUSE
Name=age
Label=Age again
Start=9
Size=1
Type=STRING
ValueLabels=2
VL1=A  Label text
VL2=BB too long
[Field6]
Record=COMMON
Name=ID
Label=Second identifier
Start=10
Size=1
[Record1]
Name=person
Label=Person record
Value=1
[Record2]
Name=House
Label=Housing
Value=2
)";

// The field and record names are matched to records regardless of letter case ("PERSON" joins
// record "person"), names are upper-cased for records, a field without a label gets its name as
// label, and value labels that do not fit their field width are dropped.
TEST(LayoutToCspro, MultiRecordLayoutGivesTheFullDictionary) {
  test::ScratchDir dir;
  const Outcome out = convertLayout(dir, kMultiRecordLayout);
  // ASSERT rather than EXPECT, so the line comparison is skipped when the conversion took the
  // wrong path.
  ASSERT_EQ(out.rc, ConversionResult::ConvertedMultiRecord);
  EXPECT_EQ(out.counts[0], 2);
  EXPECT_EQ(out.counts[1], 6);
  // Details to note: the label upper-cases the file extension, Decimals=1 on the INTEGER
  // identifier is not written while Decimal=2 on the REAL field is, VL2 ("100" in a 2-wide field)
  // and the empty VL3 vanish, "BB" in a 1-wide string field vanishes, string codes are quoted, and
  // "age" becomes age2 because AGE and AGE1 are already taken with case ignored.
  EXPECT_THAT(out.lines, ElementsAreArray(texts({
                             "[Dictionary]", "Version=CSPro 6.3", "Label=Converted from survey.DDF", "Name=survey",
                             "RecordTypeStart=1", "RecordTypeLen=1", "Positions=Absolute", "ZeroFill=No",
                             "DecimalChar=No", " ", "[Level]", "Label=Questionnaire", "Name=QUEST", " ", "[IdItems]",
                             // "_ID" loses its "_"; the later "ID" then needs a number.
                             " ", "[Item]", "Name=ID", "Label=Identifier", "Start=2", "Len=4",
                             " ", "[Item]", "Name=ID1", "Label=Second identifier", "Start=10", "Len=1",
                             " ", "[Record]", "Label=Person record", "Name=PERSON", "RecordTypeValue='1'",
                             " ", "[Item]", "Name=AGE", "Label=AGE", "Start=6", "Len=2",
                             " ", "[ValueSet]", "Label=AGE", "Name=AGE_VS1", "Value=99;Not stated",
                             " ", "[Item]", "Name=INCOME", "Label=Income", "Start=8", "Len=6", "Decimal=2",
                             " ", "[Record]", "Label=Housing", "Name=HOUSE", "RecordTypeValue='2'",
                             " ", "[Item]", "Name=AGE1", "Label=Age of house", "Start=6", "Len=3",
                             " ", "[Item]", "Name=age2", "Label=Age again", "Start=9", "Len=1", "DataType=Alpha",
                             " ", "[ValueSet]", "Label=Age again", "Name=age2_VS1", "Value='A';Label text",
                         })));
}

// Here "ID" is read first, so stripping "_" from "_ID" would collide; the underscore stays and the
// first free number is added, giving "_ID1".
TEST(LayoutToCspro, UnderscoreNameKeepsItsCharacterWhenTheShortNameIsTaken) {
  test::ScratchDir dir;
  const Outcome out = convertLayout(dir, R"([General]
DataSetType=ASCIIM
Fields=2
Records=0
[Field1]
Record=COMMON
Name=ID
Start=1
Size=1
[Field2]
Record=COMMON
Name=_ID
Start=2
Size=1
)");
  ASSERT_EQ(out.rc, ConversionResult::ConvertedMultiRecord);
  EXPECT_THAT(out.lines, Contains(Text(u"Name=ID")));
  EXPECT_THAT(out.lines, Contains(Text(u"Name=_ID1")));
}

// Stripping the only character would leave no name at all, so "_" is written unchanged; with
// ASCII1 the single field is the identification item.
TEST(LayoutToCspro, IdentificationNameOfOneUnderscoreIsKept) {
  test::ScratchDir dir;
  const Outcome out = convertLayout(dir, "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=_\nStart=1\nSize=1\n");
  ASSERT_EQ(out.rc, ConversionResult::ConvertedSingleRecord);
  EXPECT_THAT(out.lines, Contains(Text(u"Name=_")));
}

// The names of the items, in order ("Name=" follows "[Item]").
std::vector<Text> itemNames(const std::vector<Text>& lines) {
  std::vector<Text> names;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // substr(5) drops the five characters of "Name=".
    if (lines[i - 1] == u"[Item]" && StartsWith(lines[i], u"Name=")) names.push_back(lines[i].substr(5));
  }
  return names;
}

// Names as emitted, for fields given as {record, name}: identification items
// lose a leading "_" or "@" when that name is free; a taken name gets the
// first free number after the name as read, letter case ignored; fields of a
// record keep layout order even when records interleave.
TEST(LayoutToCspro, ItemNamesAreUniqueAndKeepLayoutOrder) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Worked example for the first case: X stays X, the second X becomes X1, the X1 read next is
  // then taken and gets the first free number after its own name, X11, and the last X finds X1
  // taken and becomes X2.
  const struct {
    const char* what;
    Fields fields;
    std::vector<std::string> names;  // in emission order: ids, then records A and B
  } cases[] = {
      {"numbers after taken numbered names", {{"A", "X"}, {"A", "X"}, {"A", "X1"}, {"A", "X"}}, {"X", "X1", "X11", "X2"}},
      {"a numbered name taken first", {{"A", "X1"}, {"A", "X"}, {"A", "X"}}, {"X1", "X", "X2"}},
      {"letter case", {{"A", "x"}, {"B", "X"}, {"B", "x1"}}, {"x", "X1", "x11"}},
      {"leading @ and _", {{"COMMON", "@K"}, {"COMMON", "_K"}, {"A", "@K"}, {"A", "_K"}}, {"K", "_K1", "@K", "_K"}},
      {"interleaved records", {{"B", "B1"}, {"A", "A1"}, {"COMMON", "ID"}, {"B", "B2"}, {"A", "A2"}},
       {"ID", "A1", "A2", "B1", "B2"}},
  };
  for (const auto& c : cases) {
    // Records are declared before the fields and the second is named "b" while fields say "B", so
    // section order in the file and letter case in Record= do not affect placement.
    std::string layout = "[General]\nDataSetType=ASCIIM\nFields=" + std::to_string(c.fields.size()) +
                         "\nRecords=2\n[Record1]\nName=A\nValue=a\n[Record2]\nName=b\nValue=b\n";
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      // Each field starts one column later (Start=2, 3, ...) with width 1, so positions never
      // overlap.
      layout += "[Field" + std::to_string(i + 1) + "]\nRecord=" + c.fields[i].first + "\nName=" + c.fields[i].second +
                "\nStart=" + std::to_string(i + 2) + "\nSize=1\n";
    }
    test::ScratchDir dir;
    const Outcome out = convertLayout(dir, layout);
    // Streaming c.what names the failing case in the message, since all cases share one test.
    ASSERT_EQ(out.rc, ConversionResult::ConvertedMultiRecord) << c.what;
    std::vector<std::string> names;
    for (const Text& name : itemNames(out.lines)) names.push_back(toUtf8(name));
    EXPECT_EQ(names, c.names) << c.what;
  }
}

// Many fields of one name: each gets the next number.
TEST(LayoutToCspro, ManyFieldsOfOneName) {
  // Three thousand fields all named Q: the first keeps Q and each later one gets the next number,
  // so the last is Q2999.
  constexpr int kFields = 3000;
  std::string layout = "[General]\nDataSetType=ASCII1\nFields=" + std::to_string(kFields) + "\n";
  for (int i = 1; i <= kFields; ++i) {
    layout += "[Field" + std::to_string(i) + "]\nName=Q\nStart=" + std::to_string(i) + "\nSize=1\n";
  }
  test::ScratchDir dir;
  const Outcome out = convertLayout(dir, layout);
  ASSERT_EQ(out.rc, ConversionResult::ConvertedSingleRecord);
  const std::vector<Text> names = itemNames(out.lines);
  // ASSERT guards the index reads below against a short list.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ(names[0], u"Q");
  EXPECT_EQ(names[1], u"Q1");
  EXPECT_EQ(names.back(), u"Q" + fromUtf8(std::to_string(kFields - 1)));
}

// Any type other than exactly "ASCIIM" is the single-record form: the first
// field identifies, every other field goes into one record, "Record" ignored.
TEST(LayoutToCspro, SingleRecordForm) {
  // Lower-case "asciim" is included to show the type match is exact, not case-insensitive.
  for (const std::string_view type : {"ASCII1", "asciim"}) {
    test::ScratchDir dir;
    const std::string layout = std::string("[General]\nDataSetType=") + std::string(type) + R"(
Fields=3
Records=5
RecTypeStart=1
RecTypeSize=1
[Field1]
Record=ANY
Name=_KEY
Start=1
Size=2
Decimals=1
[Field2]
Record=OTHER
Name=X
Start=3
Size=1
Decimals=3
[Field3]
Name=Y
Start=4
Size=1
)";
    // A layout name with a space: the label keeps "my survey" while the dictionary name replaces
    // the space with "_".
    const Outcome out = convertLayout(dir, layout, "my survey.ddf");
    ASSERT_EQ(out.rc, ConversionResult::ConvertedSingleRecord) << type;
    EXPECT_EQ(out.counts[0], 1);
    EXPECT_EQ(out.counts[1], 3);
    // In single-record form RecTypeStart and RecTypeSize are ignored (both written as 0), the
    // record gets a fixed label and a name made from it, RecordTypeValue is empty, and as before
    // the identifier's Decimals=1 is not written while X keeps Decimal=3.
    EXPECT_THAT(out.lines, ElementsAreArray(texts({
                               "[Dictionary]", "Version=CSPro 6.3", "Label=Converted from my survey.DDF",
                               "Name=my_survey", "RecordTypeStart=0", "RecordTypeLen=0", "Positions=Absolute",
                               "ZeroFill=No", "DecimalChar=No", " ", "[Level]", "Label=Questionnaire", "Name=QUEST",
                               " ", "[IdItems]", " ", "[Item]", "Name=KEY", "Label=KEY", "Start=1", "Len=2",
                               " ", "[Record]", "Label=Single record label", "Name=Single_record_label",
                               "RecordTypeValue=''", " ", "[Item]", "Name=X", "Label=X", "Start=3", "Len=1",
                               "Decimal=3", " ", "[Item]", "Name=Y", "Label=Y", "Start=4", "Len=1",
                           })))
        << type;
  }
}

TEST(LayoutToCspro, WritesUtf8WithByteOrderMarkAndCrLf) {
  test::ScratchDir dir;
  // The label holds a non-ASCII character as UTF-8, to show it passes through unchanged.
  const Outcome out = convertLayout(dir, "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=A\nLabel=Caf\xC3\xA9\n"
                                         "Start=1\nSize=1\n");
  ASSERT_EQ(out.rc, ConversionResult::ConvertedSingleRecord);
  const std::string bytes = test::readBytes(dir.file("out.dcf"));
  // rfind with position 0 is a starts-with check: the file must begin with the byte order mark
  // right before the first line, each line ended by CR LF.
  EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF[Dictionary]\r\nVersion=CSPro 6.3\r\n", 0), 0u);
  EXPECT_NE(bytes.find("Label=Caf\xC3\xA9\r\n"), std::string::npos);
  // No two line feeds in a row, so no line ends with a bare LF and no empty line appears; the
  // separator lines are a single space.
  EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
  // The last line is terminated as well.
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

// A declared count far beyond the entries present must neither hang nor lose
// entries numbered out of order.
TEST(LayoutToCspro, HugeValueLabelCountReadsOnlyTheEntriesPresent) {
  test::ScratchDir dir;
  // Keys are read by number, so VL7 coming first in the file does not change the output order, a
  // lower-case "vl2" is accepted, and the zero-padded "VL02" is not taken as entry 2.
  const Outcome out = convertLayout(dir, R"([General]
DataSetType=ASCII1
Fields=1
[Field1]
Name=A
Start=1
Size=2
ValueLabels=2000000000
VL7=7 Seven
vl2=2 Two
VL02=3 Not a label key
)");
  ASSERT_EQ(out.rc, ConversionResult::ConvertedSingleRecord);
  std::vector<Text> values;
  for (const Text& line : out.lines) {
    if (StartsWith(line, u"Value=")) values.push_back(line);
  }
  EXPECT_THAT(values, ElementsAreArray(texts({"Value=2;Two", "Value=7;Seven"})));
}

// Every case must fail with the given code, leave no output file and leave both count slots at
// kUntouched.
TEST(LayoutToCspro, FailuresWriteNothingAndLeaveCountsAlone) {
  const struct {
    const char* what;
    std::string layout;
    std::int32_t rc;
  } cases[] = {
      {"no General", "[Field1]\nName=A\n", ConversionResult::SectionMissing},
      {"empty file", "", ConversionResult::SectionMissing},
      {"binary file", std::string("\x00\x01\xFE\xFF garbage", 12), ConversionResult::SectionMissing},
      {"no data-set type", "[General]\nFields=0\n", ConversionResult::SectionMissing},
      {"field section missing", "[General]\nDataSetType=ASCIIM\nFields=2\n[Field1]\nName=A\n",
       ConversionResult::SectionMissing},
      {"single form without fields", "[General]\nDataSetType=ASCII1\nFields=0\n", ConversionResult::SectionMissing},
      {"later field missing, single form", "[General]\nDataSetType=ASCII1\nFields=3\n[Field1]\n[Field2]\n",
       ConversionResult::SectionMissing},
      {"record section missing", "[General]\nDataSetType=ASCIIM\nFields=0\nRecords=1\n",
       ConversionResult::SectionMissing},
      {"unreadable layout", "[General\nDataSetType=ASCII1\n", ConversionResult::InputNotOpened},
      // What the reverse conversion would refuse is refused here.
      {"field without a name", "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName= \nStart=1\nSize=2\n",
       ConversionResult::SectionMissing},
      {"start beyond any record", "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=A\nStart=1000000001\nSize=1\n",
       ConversionResult::SectionMissing},
      {"item longer than an item can be", "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=A\nStart=1\nSize=32768\n",
       ConversionResult::SectionMissing},
      {"more fields than a dictionary holds", "[General]\nDataSetType=ASCIIM\nFields=100001\n",
       ConversionResult::SectionMissing},
  };
  // A fresh directory per case keeps an output file from one case out of the next.
  for (const auto& c : cases) {
    test::ScratchDir dir;
    const Outcome out = convertLayout(dir, c.layout);
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_FALSE(out.written) << c.what;
    EXPECT_EQ(out.counts[0], kUntouched) << c.what;
    EXPECT_EQ(out.counts[1], kUntouched) << c.what;
  }
}

// The optional fourth argument receives a message text on failure; the checks only require that it
// is not empty.
TEST(LayoutToCspro, MissingInputAndUnwritableOutput) {
  test::ScratchDir dir;
  std::int32_t counts[2] = {kUntouched, kUntouched};
  Text error;
  // The input path names a file never created, giving InputMissing rather than InputNotOpened.
  EXPECT_EQ(Conversion_DDF_2_CSPRO(dir.text("absent.ddf"), dir.text("out.dcf"), counts, &error),
            ConversionResult::InputMissing);
  EXPECT_FALSE(error.empty());

  test::writeBytes(dir.file("in.ddf"), "[General]\nDataSetType=ASCII1\nFields=1\n[Field1]\nName=A\nStart=1\nSize=1\n");
  // The output directory does not exist, so the file cannot be created although the layout itself
  // is valid.
  EXPECT_EQ(Conversion_DDF_2_CSPRO(dir.text("in.ddf"), dir.text("no/such/dir/out.dcf"), counts, &error),
            ConversionResult::OutputNotWritten);
  EXPECT_FALSE(error.empty());
  // A write failure also leaves the counts untouched.
  EXPECT_EQ(counts[0], kUntouched);
  // An existing output survives a failed conversion unchanged.
  test::writeBytes(dir.file("keep.dcf"), "old");
  // "[General]" with no DataSetType fails with SectionMissing, the same as the table case without
  // a data-set type.
  test::writeBytes(dir.file("bad.ddf"), "[General]\n");
  EXPECT_EQ(Conversion_DDF_2_CSPRO(dir.text("bad.ddf"), dir.text("keep.dcf"), counts), ConversionResult::SectionMissing);
  // The old contents survive, so the output is not opened for writing before the layout has been
  // checked.
  EXPECT_EQ(test::readBytes(dir.file("keep.dcf")), "old");
  // Exactly three entries remain, in.ddf, keep.dcf and bad.ddf: absent.ddf was never made and no
  // temporary or partial output is left.
  EXPECT_THAT(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(dir.path()), {}),
              ::testing::SizeIs(3));
}

}  // namespace
}  // namespace zpdb
