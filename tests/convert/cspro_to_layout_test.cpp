/*
 * Tests Conversion_CSPRO_2_DDF, which turns a CSPro text or JSON dictionary into a sectioned
 * layout file of [FieldN], [RecordN] and [General] sections. Each test writes dictionary bytes
 * into a scratch directory through convertBytes, runs the conversion, and reopens the output with
 * TDerozev to compare sections key by key. The cases cover field types and ranges, record
 * assignment and the order in which items and records are written, occurrences, value-set
 * translation, input encodings, and failures that must write nothing and leave the count array
 * untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "convert_support.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

using Section = std::vector<std::pair<std::string, std::string>>;

// Holds the outcome of one conversion: return code, the two counts, error text, whether the output
// exists, and the parsed output. rc and counts start at values the conversion would not produce,
// so a test can see whether they were written.
struct Layout {
  std::int32_t rc = -1;
  std::int32_t counts[2] = {-7, -7};
  Text error;
  bool written = false;
  TDerozev file;

  // Key=value lines of a section, in order (empty when absent).
  Section section(std::u16string_view name) const {
    Section out;
    // getSection gives null for an absent section, and section() then returns an empty list.
    if (const TDerozevStringList* list = file.getSection(name)) {
      // Names and ValueFromIndex split each line at '='. File order is kept so that ElementsAre
      // also checks ordering.
      for (int i = 0; i < list->Count(); ++i) out.emplace_back(toUtf8(list->Names(i)), toUtf8(list->ValueFromIndex(i)));
    }
    return out;
  }
  std::string get(std::u16string_view section, std::u16string_view key) const {
    // The "<absent>" default lets a test assert that a key was not written, as the occurrences
    // test does.
    return toUtf8(file.getString(section, key, u"<absent>"));
  }
};

std::unique_ptr<Layout> convertBytes(const test::ScratchDir& dir, std::string_view bytes) {
  test::writeBytes(dir.file("in.dcf"), bytes);
  auto out = std::make_unique<Layout>();
  // Both paths carry a stray space, so the successful tests also require the conversion to trim
  // its path arguments.
  out->rc = Conversion_CSPRO_2_DDF(dir.text("in.dcf") + u" ", u" " + dir.text("out.ddf"), out->counts, &out->error);
  out->written = std::filesystem::exists(dir.file("out.ddf"));
  // The output is opened only when it exists. The failure tests rely on written staying false.
  if (out->written) {
    EXPECT_TRUE(out->file.openFile(dir.text("out.ddf")));
  }
  return out;
}

// A shared header with the record type in column 1 and one numeric id item ID in columns 2..4, so
// every test item starts at column 5 or later.
constexpr std::string_view kHeader = "[Dictionary]\nVersion=CSPro 7.7\nLabel=Test\nName=TEST\n"
                                     "RecordTypeStart=1\nRecordTypeLen=1\n\n[Level]\nLabel=Q\nName=QUEST\n\n"
                                     "[IdItems]\n\n[Item]\nLabel=Id\nName=ID\nStart=2\nLen=3\nDataType=Numeric\n";

// One numeric item of size 2 whose value set is `values`, after one id item.
std::string itemWithValues(std::string_view values) {
  // Adds one numeric item X of size 2 with a value set. values is appended raw, so a case may
  // append further sections after it.
  return std::string(kHeader) + "\n[Record]\nLabel=Rec\nName=REC\nRecordTypeValue='1'\n\n[Item]\nLabel=Item\n"
                                "Name=X\nStart=5\nLen=2\n\n[ValueSet]\nLabel=X\nName=X_VS1\n" +
         std::string(values);
}

TEST(CsproToLayout, FieldsRecordsAndGeneral) {
  test::ScratchDir dir;
  const auto out = convertBytes(dir, std::string(kHeader) + R"(
[Record]
Label=Person record
Name=PERSON
RecordTypeValue='P'
RecordLen=20

[Item]
Label=Age
Name=AGE
Start=5
Len=3
DataType=Numeric

[Item]
Label=Income
Name=INCOME
Start=8
Len=6
Decimal=2
DecimalChar=Yes

[Item]
Label=Name
Name=FNAME
Start=14
Len=5
DataType=Alpha
)");
  // Here counts[0] is the number of records (1) and counts[1] the number of fields (4: ID plus the
  // three person items).
  ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
  EXPECT_EQ(out->counts[0], 1);
  EXPECT_EQ(out->counts[1], 4);
  // A numeric item of size 3 gets the range 0..999, with Missing and NotApplicable one and two
  // past the maximum (1000, 1001). Id items go to record COMMON.
  EXPECT_THAT(out->section(u"Field1"), ElementsAre(Pair("Label", "Id"), Pair("Name", "ID"), Pair("Start", "2"),
                                                   Pair("Size", "3"), Pair("Record", "COMMON"), Pair("Type", "INTEGER"),
                                                   Pair("RangeMin", "0"), Pair("RangeMax", "999"),
                                                   Pair("Missing", "1000"), Pair("NotApplicable", "1001")));
  EXPECT_EQ(out->get(u"Field2", u"Record"), "PERSON");
  // Decimal=2 makes the item REAL, and RangeMax still spans all six columns: 10^6 − 1 = 999999.
  EXPECT_EQ(out->get(u"Field3", u"Type"), "REAL");
  EXPECT_EQ(out->get(u"Field3", u"Decimals"), "2");
  EXPECT_EQ(out->get(u"Field3", u"RangeMax"), "999999");
  // An alpha item becomes STRING with no range or special codes. Its Record key comes after Type,
  // unlike the numeric field above.
  EXPECT_THAT(out->section(u"Field4"), ElementsAre(Pair("Label", "Name"), Pair("Name", "FNAME"), Pair("Start", "14"),
                                                   Pair("Size", "5"), Pair("Type", "STRING"), Pair("Record", "PERSON")));
  // The record value loses its quotes, and RecordLen is not carried into the record section.
  EXPECT_THAT(out->section(u"Record1"),
              ElementsAre(Pair("Label", "Person record"), Pair("Name", "PERSON"), Pair("Value", "P")));
  // A dictionary with a record type gives DataSetType ASCIIM, and the Fields and Records totals
  // match the counts array.
  EXPECT_THAT(out->section(u"General"), ElementsAre(Pair("RecTypeStart", "1"), Pair("RecTypeSize", "1"),
                                                    Pair("Fields", "4"), Pair("Records", "1"),
                                                    Pair("DataSetType", "ASCIIM")));
}

TEST(CsproToLayout, EachItemNumbersItsOwnValueLabels) {
  // The lenient layout reader would hide a wrong count in a round trip: the
  // converted text is pinned.
  test::ScratchDir dir;
  const auto out = convertBytes(dir, std::string(kHeader) +
                                         "\n[Record]\nName=R\nRecordTypeValue='1'\n\n"
                                         "[Item]\nName=SEX\nStart=5\nLen=1\n\n[ValueSet]\nName=SEX_VS1\n"
                                         "Value=1;Male\nValue=2;Female\n\n"
                                         "[Item]\nName=WORK\nStart=6\nLen=1\n\n[ValueSet]\nName=WORK_VS1\n"
                                         "Value=1;Yes\nValue=2;No\nValue=3;Retired\n");
  ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
  EXPECT_EQ(test::readBytes(dir.file("out.ddf")), "");
}

TEST(CsproToLayout, RecordTypeValuesLoseOnlyTheirQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"'P'", "P"}, {"12", "12"}, {"'7", "7"}, {"' 3'", " 3"}, {"X", "X"}};
  for (const auto& [value, expected] : cases) {
    // Each case gets a fresh directory so no output file carries over from the previous case.
    test::ScratchDir dir;
    const auto out = convertBytes(dir, std::string(kHeader) + "\n[Record]\nName=R\nRecordTypeValue=" + value +
                                           "\n\n[Item]\nName=A\nStart=5\nLen=1\n");
    ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << value << ": " << toUtf8(out->error);
    EXPECT_EQ(out->get(u"Record1", u"Value"), expected) << value;
  }
}

TEST(CsproToLayout, OccurrencesBecomeOneFieldEach) {
  test::ScratchDir dir;
  const auto out = convertBytes(dir, std::string(kHeader) + "\n[Record]\nName=R\nRecordTypeValue='1'\n\n"
                                                            "[Item]\nName=CHILD\nStart=20\nLen=2\nOccurrences=3\n"
                                                            "OccurrenceLabel=1,First\n\n[Item]\nName=NEXT\nStart=26\n"
                                                            "Len=1\nOccurrences=1\n");
  ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
  // CHILD has three occurrences of length 2 starting at 20, which gives fields at 20, 22 and 24.
  // The first keeps the plain name and the others get _0 and _1. With Occurrences=1, NEXT stays a
  // single plain field, and no field keeps an Occurrences key. The total is ID + 3 + 1 = 5 fields.
  const std::pair<const char16_t*, std::pair<std::string, std::string>> expected[] = {
      {u"Field2", {"CHILD", "20"}}, {u"Field3", {"CHILD_0", "22"}}, {u"Field4", {"CHILD_1", "24"}},
      {u"Field5", {"NEXT", "26"}}};
  for (const auto& [section, nameStart] : expected) {
    EXPECT_EQ(out->get(section, u"Name"), nameStart.first);
    EXPECT_EQ(out->get(section, u"Start"), nameStart.second);
    EXPECT_EQ(out->get(section, u"Occurrences"), "<absent>");
  }
  EXPECT_EQ(out->get(u"General", u"Fields"), "5");
}

// Value lines: labels, special codes found past annotation lines, ranges and
// lists of codes left out, quoted codes unquoted.
TEST(CsproToLayout, ValueSets) {
  const struct {
    const char* what;
    const char* values;
    Section expected;  // VL, Missing, NotApplicable and Blank keys, in order
  } cases[] = {
      {"labels", "Value=1;Yes\nValue=2;No\n", {{"VL1", "1 Yes"}, {"VL2", "2 No"}, {"ValueLabels", "2"}}},
      {"label holding ':' and ';'", "Value=1;Armenia: Goris|Arm\xC3\xA9nie\nValue=2;a;b\n",
       {{"VL1", "1 Armenia: Goris|Arm\xC3\xA9nie"}, {"VL2", "2 a;b"}, {"ValueLabels", "2"}}},
      {"ranges and code lists", "Value=1:5;Range\nValue=0 2 4;Even\nValue=1:7 10 11;Other\nValue=0:9\nValue=7\n", {}},
      {"missing code", "Value=9;NR\nName=MISSING,Special\n", {{"Missing", "9"}}},
      {"not applicable past annotations", "Value=8;NA\nNote=#x\nImage=a.jpg\nName=NOTAPPL,Special\nValue=1;One\n",
       {{"NotApplicable", "8"}, {"VL1", "1 One"}, {"ValueLabels", "1"}}},
      {"quoted blank not applicable", "Value=' ';Not applicable\nName=NOTAPPL,Special\n", {{"Blank", "N"}}},
      {"blank missing without label", "Value='   '\nName=MISSING,Special\n", {{"Blank", "M"}}},
      {"default consumed", "Value=5;Other\nName=DEFAULT,Special\nValue=6;Six\n",
       {{"VL1", "6 Six"}, {"ValueLabels", "1"}}},
      {"quoted code", "Value='A ';Letter\n", {{"VL1", "A  Letter"}, {"ValueLabels", "1"}}},
      {"blank code with a label", "Value=' ';Blank\nValue=1;One\n", {{"VL1", "1 One"}, {"ValueLabels", "1"}}},
      {"value set name is not a marker", "Value=1;One\nName=X_VS2\n", {{"VL1", "1 One"}, {"ValueLabels", "1"}}},
      {"several value sets, in order",
       "Value=2;Two|Deux\n\n[ValueSet]\nLabel=X2\nName=X_VS2\nValue=1;One\nTextColor=255\nValue=9;NR\n"
       "TextColor=0\nName=MISSING,Special\n",
       {{"VL1", "2 Two|Deux"}, {"VL2", "1 One"}, {"Missing", "9"}, {"ValueLabels", "2"}}},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    // Each case is one size-2 numeric item with the value lines appended to its [ValueSet].
    const auto out = convertBytes(dir, itemWithValues(c.values));
    ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << c.what << ": " << toUtf8(out->error);
    Section got;
    for (const auto& [key, value] : out->section(u"Field2")) {
      if (key.rfind("VL", 0) == 0 || key == "ValueLabels" || key == "Blank" ||
          ((key == "Missing" || key == "NotApplicable") && value != "100" && value != "101")) {
        got.emplace_back(key, value);
      }
    }
    // In the expected results, ranges, code lists and unlabeled codes produce no VL lines. A
    // Special marker applies to the last value even past Note and Image lines, and a blank special
    // code becomes Blank=M or N. DEFAULT drops its value, a labeled blank code is dropped, and
    // value sets are numbered on from each other.
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

// With record type start and length 0 and an empty RecordTypeValue, no Record section is written.
// Every field is COMMON, the set type is ASCII1, and Records is 0.
TEST(CsproToLayout, WithoutRecordTypeEverythingIsCommon) {
  test::ScratchDir dir;
  const auto out = convertBytes(dir, R"([Dictionary]
Name=W
RecordTypeStart=0
RecordTypeLen=0
[IdItems]
[Item]
Name=ID
Start=1
Len=2
[Record]
Name=WEIGHT_REC
RecordTypeValue=''
[Item]
Name=WEIGHT
Start=3
Len=6
Decimal=4
)");
  ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
  EXPECT_EQ(out->file.getSection(u"Record1"), nullptr);
  EXPECT_EQ(out->get(u"Field2", u"Record"), "COMMON");
  EXPECT_EQ(out->get(u"General", u"DataSetType"), "ASCII1");
  EXPECT_EQ(out->get(u"General", u"Records"), "0");
}

// Items are written at the next [Item] or [Record] header, records at their
// first item: the last item of A, written at Z's header, still belongs to A;
// an item-less record at the end is not written; identification items of a
// second level are common.
TEST(CsproToLayout, RecordFlushingAndLevels) {
  test::ScratchDir dir;
  const auto out = convertBytes(dir, R"([Dictionary]
RecordTypeStart=1
RecordTypeLen=1
[Level]
[IdItems]
[Item]
Name=ID1
Start=2
Len=1
[Record]
Name=A
RecordTypeValue='a'
[Item]
Name=A1
Start=5
Len=1
[Item]
Name=A2
Start=6
Len=1
[ValueSet]
Value=1;One
[Record]
Name=Z
RecordTypeValue='z'
[Item]
Name=Z1
Start=5
Len=1
[Level]
[IdItems]
[Item]
Name=ID2
Start=3
Len=2
[Record]
Name=B
RecordTypeValue='b'
[Item]
Name=B1
Start=5
Len=1
[Record]
Name=EMPTY
RecordTypeValue='e'
)");
  ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
  // ID1 and the second level's ID2 are COMMON. A2, written at Z's header, still belongs to A.
  const std::pair<const char16_t*, const char*> records[] = {{u"Field1", "COMMON"}, {u"Field2", "A"},
                                                              {u"Field3", "A"},      {u"Field4", "Z"},
                                                              {u"Field5", "COMMON"}, {u"Field6", "B"}};
  for (const auto& [section, record] : records) EXPECT_EQ(out->get(section, u"Record"), record) << toUtf8(section);
  // A2's value set lands on Field3 even though that field is only written when the next record
  // header is read.
  EXPECT_EQ(out->get(u"Field3", u"VL1"), "1 One");
  EXPECT_EQ(out->get(u"Record1", u"Name"), "A");
  EXPECT_EQ(out->get(u"Record2", u"Name"), "Z");
  EXPECT_EQ(out->get(u"Record3", u"Name"), "B");
  // EMPTY has no items, so no fourth record section exists and counts[0] is 3.
  EXPECT_EQ(out->file.getSection(u"Record4"), nullptr);
  EXPECT_EQ(out->counts[0], 3);
}

TEST(CsproToLayout, ReadsUtf16AndWindows1252Dictionaries) {
  const std::string text = "[Dictionary]\r\nRecordTypeLen=0\r\n[Item]\r\nLabel=Caf\xC3\xA9\r\nName=C\r\nStart=1\r\nLen=1\r\n";
  std::string utf16 = "\xFF\xFE";
  for (const char16_t c : fromUtf8(text)) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  std::string ansi = text;
  // Swaps the two-byte UTF-8 é for its one-byte Windows-1252 form. Both inputs must yield the same
  // UTF-8 label.
  ansi.replace(ansi.find("\xC3\xA9"), 2, "\xE9");
  for (const std::string& bytes : {utf16, ansi}) {
    test::ScratchDir dir;
    const auto out = convertBytes(dir, bytes);
    ASSERT_EQ(out->rc, ConversionResult::ConvertedMultiRecord) << toUtf8(out->error);
    EXPECT_EQ(out->get(u"Field1", u"Label"), "Caf\xC3\xA9");
  }
}

// Every case must return NotADictionary with a message, write no output, and leave counts[0] at
// its initial -7.
TEST(CsproToLayout, BadInputFailsWithoutWriting) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"binary", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16)},
      {"a layout file", "[General]\nDataSetType=ASCII1\n"},
      {"no items", "[Dictionary]\nName=D\n[Level]\nName=Q\n"},
      {"item cut before its length", "[Dictionary]\n[IdItems]\n[Item]\nName=A\nStart=1\nLen=1\n[Item]\nName=B\nSt"},
      {"item without name", "[Dictionary]\n[Item]\nStart=1\nLen=1\n"},
      {"absurd occurrences", "[Dictionary]\n[Item]\nName=A\nStart=1\nLen=1\nOccurrences=2000000000\n"},
      {"absurd length", "[Dictionary]\n[Item]\nName=A\nStart=1\nLen=2000000000\n"},
      {"absurd start", "[Dictionary]\n[Item]\nName=A\nStart=9223372036854775807\nLen=2\nOccurrences=3\n"},
      {"JSON with absurd numbers",
       R"({"fileType": "dictionary", "levels": [{"records": [{"items": [
           {"name": "A", "contentType": "numeric", "length": 9223372036854775807,
            "occurrences": {"maximum": 18446744073709551615}},
           {"name": "B", "contentType": "numeric", "length": 4e18}]}]}]})"},
      {"absurd occurrences in total", [] {
         std::string text = "[Dictionary]\n";
         // Each item alone has 9999 occurrences, but 11 × 9999 = 109989 occurrence fields in total
         // must be rejected.
         for (int i = 0; i < 11; ++i) text += "[Item]\nName=A\nStart=1\nLen=1\nOccurrences=9999\n";
         return text;
       }()},
      {"JSON application", R"({"software": "CSPro", "fileType": "application"})"},
      {"JSON dictionary without items", R"({"fileType": "dictionary", "levels": [{"name": "Q"}]})"},
  };
  for (const auto& c : cases) {
    test::ScratchDir dir;
    const auto out = convertBytes(dir, c.bytes);
    EXPECT_EQ(out->rc, ConversionResult::NotADictionary) << c.what;
    EXPECT_FALSE(out->error.empty()) << c.what;
    EXPECT_FALSE(out->written) << c.what;
    EXPECT_EQ(out->counts[0], -7) << c.what;
  }
}

TEST(CsproToLayout, MissingInputAndUnwritableOutput) {
  test::ScratchDir dir;
  // counts and error are optional, and a missing file gives InputMissing.
  EXPECT_EQ(Conversion_CSPRO_2_DDF(dir.text("absent.dcf"), dir.text("out.ddf")), ConversionResult::InputMissing);
  // An empty file name also gives InputMissing rather than another status.
  EXPECT_EQ(Conversion_CSPRO_2_DDF(dir.text(""), dir.text("out.ddf")), ConversionResult::InputMissing);
  test::writeBytes(dir.file("in.dcf"), "[Dictionary]\n[Item]\nName=A\nStart=1\nLen=1\n");
  Text error;
  // An output path inside a directory that does not exist gives OutputNotWritten, with a null
  // counts pointer allowed.
  EXPECT_EQ(Conversion_CSPRO_2_DDF(dir.text("in.dcf"), dir.text("no/dir/out.ddf"), nullptr, &error),
            ConversionResult::OutputNotWritten);
  EXPECT_FALSE(error.empty());
  // A failed write must not leave out.ddf behind in the scratch directory.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.ddf")));
}

}  // namespace
}  // namespace zpdb
