/*
 * Tests the CSPro dictionary layer. It classifies value codes as single, range or set, and strips
 * their quotes. It loads dictionary bytes in several text encodings into lines and rejects input
 * that is not a dictionary. It also turns JSON dictionaries into the text line form and encodes
 * lines back to bytes. A loaded result carries a status, a source form, the decoded lines and a
 * message, and the failure cases require empty lines with a non-empty message. The JSON cases pin
 * individual output lines by membership, not the whole output.
 */
#include "zpdb/convert/cspro_dictionary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "convert_support.hpp"

namespace zpdb::cspro {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Pairs a raw code string with the kind that classifyCode is expected to return for it.
struct CodeCase {
  const char* code;
  CodeKind kind;
};

TEST(CsproCodeKind, SingleCodesRangesAndSets) {
  // An empty code and quoted text holding ':' or spaces each count as Single. A colon between
  // codes gives a Range, while spaces between codes, or a range followed by more codes, give a
  // Set.
  const CodeCase cases[] = {
      {"1", CodeKind::Single},         {"-1", CodeKind::Single},       {"98.0", CodeKind::Single},
      {"' '", CodeKind::Single},       {"'8       '", CodeKind::Single}, {"'A:B'", CodeKind::Single},
      {"", CodeKind::Single},          {"1:5", CodeKind::Range},       {"0.000:4.999", CodeKind::Range},
      {"'A':'Z'", CodeKind::Range},    {"0 2 4 6 8", CodeKind::Set},   {"1:7 10 11 12", CodeKind::Set},
      {"'A' 'B'", CodeKind::Set},
  };
  for (const CodeCase& c : cases) {
    // The code is streamed into the failure message so the failing case can be identified.
    EXPECT_EQ(classifyCode(fromUtf8(c.code)), c.kind) << c.code;
  }
}

// Only a leading quote is needed. "'A" loses its opening quote without a closing one, a lone quote
// becomes empty, inner spaces survive, and unquoted "12" is returned unchanged.
TEST(CsproCodeKind, UnquoteStripsOnePairOnlyWhenQuoted) {
  EXPECT_EQ(unquoteCode(u"'A'"), u"A");
  EXPECT_EQ(unquoteCode(u"'  '"), u"  ");
  EXPECT_EQ(unquoteCode(u"''"), u"");
  EXPECT_EQ(unquoteCode(u"'"), u"");
  EXPECT_EQ(unquoteCode(u"12"), u"12");
  EXPECT_EQ(unquoteCode(u"'A"), u"A");
}

// The same small dictionary in every encoding seen in real files.
TEST(CsproLoad, ReadsEveryEncodingIntoTheSameLines) {
  // One CRLF-terminated UTF-8 dictionary with a two-byte and a three-byte character is the source
  // for both UTF-16 variants below.
  const std::string utf8 = "[Dictionary]\r\nLabel=Caf\xC3\xA9 \xE1\x88\x80\r\nName=D\r\n";
  std::string utf16le = "\xFF\xFE";
  std::string utf16be = "\xFE\xFF";
  // Each UTF-16 code unit is split into its low and high byte. LE writes low first and BE high
  // first, each after its own byte order mark. Every character here is in the BMP, so each
  // char16_t is a whole character.
  for (const char16_t c : fromUtf8(utf8)) {
    utf16le += static_cast<char>(c & 0xFF);
    utf16le += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c & 0xFF);
  }
  // In each case, what names the case in failure output and label is the expected second line
  // after decoding.
  const struct {
    const char* what;
    std::string bytes;
    Text label;
  } cases[] = {
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + utf8, u"Label=Caf\u00E9 \u1200"},
      {"UTF-8 without BOM", utf8, u"Label=Caf\u00E9 \u1200"},
      {"UTF-16 LE", utf16le, u"Label=Caf\u00E9 \u1200"},
      {"UTF-16 BE", utf16be, u"Label=Caf\u00E9 \u1200"},
      {"Windows-1252, LF", "[Dictionary]\nLabel=Caf\xE9 \x80\nName=D\n", u"Label=Caf\u00E9 \u20AC"},
  };
  // Line endings are stripped for both CRLF and LF, and every encoding must give the same three
  // lines. In the Windows-1252 case, byte 0x80 is expected to decode to U+20AC.
  for (const auto& c : cases) {
    const LoadedDictionary loaded = parseDictionaryBytes(c.bytes);
    ASSERT_EQ(loaded.status, LoadStatus::Ok) << c.what;
    EXPECT_EQ(loaded.form, SourceForm::Text);
    EXPECT_THAT(loaded.lines, ElementsAre(u"[Dictionary]", c.label, u"Name=D")) << c.what;
  }
}

// Covers empty, whitespace-only and binary input, a sectioned file without [Dictionary], and JSON
// that is another file type, lacks "levels" or is truncated.
TEST(CsproLoad, RejectsWhatIsNoDictionary) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"blank lines", "\n \r\n"},
      {"binary", std::string("\x00\x01\x02\xFF\xD8\xFF\xE0", 7)},
      {"a layout file", "[General]\nFields=1\n"},
      {"JSON of something else", R"({"fileType": "application", "levels": []})"},
      {"JSON dictionary without levels", R"({"fileType": "dictionary"})"},
      {"broken JSON", R"({"fileType": "dictionary", "levels": [)"},
  };
  for (const auto& c : cases) {
    const LoadedDictionary loaded = parseDictionaryBytes(c.bytes);
    EXPECT_EQ(loaded.status, LoadStatus::NotADictionary) << c.what;
    // A rejected input must leave no partial lines behind and must carry an explanation.
    EXPECT_TRUE(loaded.lines.empty()) << c.what;
    EXPECT_FALSE(loaded.message.empty()) << c.what;
  }
}

// A path that does not exist is Missing, while the directory itself exists but cannot be read as a
// dictionary, so it is Unreadable.
TEST(CsproLoad, MissingFileIsReportedAsMissing) {
  test::ScratchDir dir;
  EXPECT_EQ(loadDictionaryFile(dir.file("absent.dcf")).status, LoadStatus::Missing);
  EXPECT_EQ(loadDictionaryFile(dir.path()).status, LoadStatus::Unreadable);
}

// Relative positions: items without "start" follow the record type and the
// identification items; subitems sit at their parent's start plus offset.
TEST(CsproJson, WritesTheTextFormWithComputedPositions) {
  // No item has a "start" and relativePositions is true, so every Start line checked below has to
  // be computed by the converter.
  const std::string json = R"({
    "software": "CSPro", "version": 8.0, "fileType": "dictionary", "name": "D",
    "labels": [{"text": "Dict"}], "recordType": {"start": 1, "length": 1},
    "relativePositions": true,
    "levels": [{
      "name": "QUEST", "labels": [{"text": "Questionnaire"}],
      "ids": {"items": [{"name": "ID", "labels": [{"text": "Id"}], "contentType": "numeric", "length": 3}]},
      "records": [{
        "name": "P", "labels": [{"text": "Person"}], "recordType": "1",
        "occurrences": {"required": false, "maximum": 30},
        "items": [
          {"name": "AGE", "labels": [{"text": "Age"}], "contentType": "numeric", "length": 2,
           "valueSets": [{"name": "AGE_VS1", "labels": [{"text": "Age"}], "values": [
             {"labels": [{"text": "Young"}], "pairs": [{"range": ["0", "14"]}]},
             {"labels": [{"text": "Not stated"}], "pairs": [{"value": "99"}], "special": "MISSING"},
             {"labels": [{"text": "NA"}], "pairs": [{"value": ""}], "special": "NOTAPPL"}]}]},
          {"name": "OCC", "labels": [{"text": "Occupation"}], "contentType": "alpha", "length": 4,
           "occurrences": {"maximum": 2},
           "valueSets": [{"name": "OCC_VS1", "labels": [{"text": "Occ"}], "values": [
             {"labels": [{"text": "Farmer"}], "pairs": [{"value": "A1"}]},
             {"labels": [{"text": "Any"}], "pairs": [{"value": "B"}, {"value": "C"}]}]}]},
          {"name": "OCC1", "labels": [{"text": "Major group"}], "contentType": "alpha", "length": 1,
           "subitem": true, "subitemOffset": 1},
          {"name": "INCOME", "labels": [{"text": "Income"}], "contentType": "numeric", "length": 6,
           "decimals": 2, "decimalMark": true},
          {"name": "PHOTO", "labels": [{"text": "Photo"}], "contentType": "image"}
        ]}]}]})";
  Lines lines;
  Text message;
  ASSERT_TRUE(jsonDictionaryToLines(json, lines, message)) << toUtf8(message);
  // has checks membership only, so it does not tie a Start line to a particular item.
  const auto has = [&](std::u16string_view line) { EXPECT_THAT(lines, Contains(Text(line))) << toUtf8(line); };
  has(u"RecordTypeStart=1");
  has(u"RecordTypeLen=1");
  // ID follows the record type (2..4), AGE the ids (5..6), OCC twice 4 (7..14).
  for (const auto* line : {u"Start=2", u"Start=5", u"Start=7", u"Start=8", u"Start=15"}) has(line);
  // The JSON record type "1" is written as a quoted code.
  has(u"RecordTypeValue='1'");
  has(u"DataType=Alpha");
  has(u"Occurrences=2");
  has(u"ItemType=SubItem");
  has(u"Decimal=2");
  has(u"Value=0:14;Young");
  has(u"Value=99;Not stated");
  has(u"Name=MISSING,Special");
  // An empty JSON value becomes the quoted empty code ''. Alpha codes are quoted and numeric ones
  // are not, and several pairs become one space-separated set.
  has(u"Value='';NA");
  has(u"Value='A1';Farmer");
  has(u"Value='B' 'C';Any");
  // The image item has no text-form line and is left out entirely.
  EXPECT_THAT(lines, ::testing::Not(Contains(Text(u"Name=PHOTO"))));
}

// Labels are joined with '|' in the order of "languages". FR has no label, so its slot stays empty
// between EN and JP, which gives "Name||…".
TEST(CsproJson, JoinsLabelsOfSeveralLanguagesInLanguageOrder) {
  const std::string json = R"({"fileType": "dictionary", "name": "D",
    "languages": [{"name": "EN"}, {"name": "FR"}, {"name": "JP"}],
    "labels": [{"text": "Name"}, {"language": "JP", "text": "\u540d\u524d"}],
    "levels": []})";
  Lines lines;
  Text message;
  ASSERT_TRUE(jsonDictionaryToLines(json, lines, message));
  EXPECT_THAT(lines, Contains(Text(u"Label=Name||\u540d\u524d")));
}

// The expected bytes show a UTF-8 byte order mark in front and CRLF after every line, including
// the last.
TEST(CsproWrite, Utf8WithByteOrderMarkAndCrLf) {
  EXPECT_EQ(encodeDictionaryText({u"[Dictionary]", u"Label=Caf\u00E9"}),
            "\xEF\xBB\xBF[Dictionary]\r\nLabel=Caf\xC3\xA9\r\n");
}

}  // namespace
}  // namespace zpdb::cspro
