// Real dictionaries written by other people: every one converts to a layout
// and back without losing an item occurrence, its columns, its type, its
// decimals or its labelled codes; truncated copies never crash or hang.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "convert_support.hpp"
#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"

namespace zpdb {
namespace {

namespace fs = std::filesystem;

// Folder of CSPro dictionaries; both tests and helpers read from it.
const fs::path kCorpus = fs::path(ZPDB_CORPUS_DIR) / "cspro";

// Lists the .dcf files directly in the corpus folder, not in subfolders. It returns an empty list
// if the folder is missing, and sorts them so traces come in a stable order.
std::vector<fs::path> corpusDictionaries() {
  std::vector<fs::path> files;
  if (!fs::is_directory(kCorpus)) return files;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".dcf") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Without the corpus a developer's run skips these tests; a CI run (the CI
// variable set) fails, so a missing corpus cannot pass unnoticed.
#define SKIP_OR_FAIL_WITHOUT(present, folder)                                         \
  if (!(present)) {                                                                   \
    if (std::getenv("CI") != nullptr) FAIL() << "corpus folder " << (folder) << " is absent"; \
    GTEST_SKIP() << "corpus folder " << (folder) << " is absent";                     \
  }
// A corpus folder with no .dcf file counts as absent.
#define SKIP_WITHOUT_CORPUS() SKIP_OR_FAIL_WITHOUT(!corpusDictionaries().empty(), kCorpus)

// A code and its label; compared as a pair, so the order of labels within an item matters too.
struct ValueLabel {
  Text code;
  Text label;
  bool operator==(const ValueLabel&) const = default;
};

// One item as read from a dictionary. Occurrences defaults to 1 for items without that key, and
// Start and Len are columns.
struct Item {
  Text name;
  long long start = 0;
  long long length = 0;
  long long occurrences = 1;
  long long decimals = 0;
  bool alpha = false;
  bool idItem = false;
  std::vector<ValueLabel> labels;  // labelled single codes, not specials
};

// Independent reading of a text-form dictionary, enough to compare items.
class DictionaryItems {
 public:
  // Each [Item] header appends a new item, and later key lines apply to the last one. Items
  // between [IdItems] and the next [Record] are marked as identification items. Value lines of a
  // [ValueSet] go to the last item as well. Numbers are parsed with stoll, which throws on
  // non-numeric text.
  explicit DictionaryItems(const std::vector<Text>& lines) {
    bool inIds = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Text line = Trim(lines[i]);
      // A trimmed line wrapped in brackets is a section header; its name stays current until the
      // next header.
      if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
        section_ = line.substr(1, line.size() - 2);
        if (section_ == u"IdItems") inIds = true;
        if (section_ == u"Record") inIds = false;
        if (section_ == u"Item") {
          items.emplace_back();
          items.back().idItem = inIds;
        }
        continue;
      }
      const std::size_t eq = line.find(u'=');
      // Lines without '=' and every key line before the first item are skipped.
      if (eq == Text::npos || items.empty()) continue;
      const Text key = Trim(TextView(line).substr(0, eq));
      const Text value = Trim(TextView(line).substr(eq + 1));
      Item& item = items.back();
      if (section_ == u"Item") {
        if (key == u"Name") item.name = value;
        if (key == u"Start") item.start = std::stoll(toUtf8(value));
        if (key == u"Len") item.length = std::stoll(toUtf8(value));
        if (key == u"Occurrences") item.occurrences = std::stoll(toUtf8(value));
        if (key == u"Decimal") item.decimals = std::stoll(toUtf8(value));
        if (key == u"DataType") item.alpha = value == u"Alpha";
      } else if (section_ == u"ValueSet" && key == u"Value") {
        addValue(item, value, lines, i);
      }
    }
  }

  std::vector<Item> items;

 private:
  // Looks at the lines after a Value, passing over Note, Image and TextColor lines. The value is
  // special when the next line is a Name ending in ",Special".
  static bool specialFollows(const std::vector<Text>& lines, std::size_t i) {
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      const Text next = Trim(lines[j]);
      if (StartsWith(next, u"Note=") || StartsWith(next, u"Image=") || StartsWith(next, u"TextColor=")) continue;
      return StartsWith(next, u"Name=") && EndsWith(next, u",Special");
    }
    return false;
  }

  // Value has the form "code;label". A quoted code needs exactly its two enclosing quotes, so
  // "'A';Alpha" gives code A and label Alpha. An unquoted code containing ':' or a space, such as
  // "1:5;Low", is a range or list and is skipped, as are codes longer than the item.
  static void addValue(Item& item, const Text& value, const std::vector<Text>& lines, std::size_t i) {
    const std::size_t semicolon = value.find(u';');
    if (semicolon == Text::npos || specialFollows(lines, i)) return;
    Text code = Trim(TextView(value).substr(0, semicolon));
    if (!code.empty() && code.front() == u'\'') {
      if (code.size() < 2 || code.back() != u'\'' || std::count(code.begin(), code.end(), u'\'') != 2) return;
      code = code.substr(1, code.size() - 2);
    } else if (code.find_first_of(u": ") != Text::npos) {
      return;  // a range or a list of codes
    }
    code = Trim(code);
    if (static_cast<long long>(code.size()) > item.length) return;  // does not fit the item
    item.labels.push_back({code, Trim(TextView(value).substr(semicolon + 1))});
  }

  // Name of the section the current line belongs to, carried over from line to line.
  Text section_;
};

// The names under which an occurrence may come back: its own (with "_" and
// the occurrence index after the first), without a leading "_" or "@" for
// identification items, and either followed by a uniqueness number.
bool nameMatches(const Text& expected, const Text& got) {
  // Compared in upper case. Three forms match: the exact name; the name without a leading "_" or
  // "@", so "@ID" matches "ID"; or the name followed by digits only, so "AGE" matches "AGE2".
  const Text upperGot = UpperCase(got);
  const Text upperExpected = UpperCase(expected);
  if (upperGot == upperExpected) return true;
  if (!expected.empty() && (expected[0] == u'_' || expected[0] == u'@') && upperGot == upperExpected.substr(1)) {
    return true;
  }
  return got.size() > expected.size() && StartsWith(upperGot, upperExpected) &&
         std::all_of(upperGot.begin() + static_cast<long>(expected.size()), upperGot.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Loads with the library's own reader. A failed load is recorded as a test failure, but its lines
// are still returned.
std::vector<Text> originalLines(const fs::path& path) {
  const cspro::LoadedDictionary loaded = cspro::loadDictionaryFile(path);
  EXPECT_EQ(loaded.status, cspro::LoadStatus::Ok) << path << ": " << toUtf8(loaded.message);
  return loaded.lines;
}

TEST(CsproCorpus, EveryDictionaryRoundTripsItsItems) {
  SKIP_WITHOUT_CORPUS();
  for (const fs::path& path : corpusDictionaries()) {
    SCOPED_TRACE(path.filename().string());
    test::ScratchDir dir;
    // Only the second count is compared: converting back must report the same value for it as the
    // forward conversion.
    std::int32_t layoutCounts[2] = {0, 0};
    Text error;
    ASSERT_EQ(Conversion_CSPRO_2_DDF(fromUtf8(path.string()), dir.text("layout.ddf"), layoutCounts, &error),
              ConversionResult::ConvertedMultiRecord)
        << toUtf8(error);
    std::int32_t counts[2] = {0, 0};
    const std::int32_t rc = Conversion_DDF_2_CSPRO(dir.text("layout.ddf"), dir.text("back.dcf"), counts, &error);
    ASSERT_TRUE(rc == ConversionResult::ConvertedMultiRecord || rc == ConversionResult::ConvertedSingleRecord)
        << rc << " " << toUtf8(error);
    EXPECT_EQ(counts[1], layoutCounts[1]);

    const DictionaryItems original(originalLines(path));
    const DictionaryItems back(test::readLines(dir.file("back.dcf")));
    ASSERT_FALSE(original.items.empty());
    // Marks items of the converted-back dictionary already matched, so that two occurrences cannot
    // both claim the same item.
    std::vector<bool> used(back.items.size(), false);
    long long occurrences = 0;
    for (const Item& item : original.items) {
      // Occurrences are unrolled: j = 0 keeps the name and later ones are suffixed with j - 1,
      // each shifted by the item's length. AGE at start 4, length 2, occurring twice gives AGE at
      // 4 and AGE_0 at 6.
      for (long long j = 0; j < item.occurrences; ++j, ++occurrences) {
        const Text expectedName = j == 0 ? item.name : item.name + u"_" + fromUtf8(std::to_string(j - 1));
        const long long start = item.start + j * item.length;
        std::size_t found = back.items.size();
        // Takes the first unused item with the same start, length and a matching name.
        for (std::size_t k = 0; k < back.items.size() && found == back.items.size(); ++k) {
          const Item& candidate = back.items[k];
          if (!used[k] && candidate.start == start && candidate.length == item.length &&
              nameMatches(expectedName, candidate.name)) {
            found = k;
          }
        }
        ASSERT_LT(found, back.items.size()) << toUtf8(expectedName) << " at " << start << " is lost";
        used[found] = true;
        const Item& got = back.items[found];
        EXPECT_EQ(got.alpha, item.alpha) << toUtf8(expectedName);
        // Decimals are not compared for identification items.
        if (!got.idItem) {
          EXPECT_EQ(got.decimals, item.decimals) << toUtf8(expectedName);
        }
        EXPECT_EQ(got.labels, item.labels) << toUtf8(expectedName);
      }
    }
    // Every item must have been matched once, so an equal count means nothing was added.
    EXPECT_EQ(static_cast<long long>(back.items.size()), occurrences) << "items the original does not have";
  }
}

// The text and JSON forms of the same dictionary must give a layout identical line by line; more
// than 500 lines show that the comparison covered real content.
TEST(CsproCorpus, JsonAndTextFormsOfOneDictionaryGiveTheSameLayout) {
  SKIP_WITHOUT_CORPUS();
  test::ScratchDir dir;
  ASSERT_EQ(Conversion_CSPRO_2_DDF(fromUtf8((kCorpus / "popstan_census_7.7.dcf").string()), dir.text("text.ddf")),
            ConversionResult::ConvertedMultiRecord);
  ASSERT_EQ(Conversion_CSPRO_2_DDF(fromUtf8((kCorpus / "popstan_census_8.0_json.dcf").string()), dir.text("json.ddf")),
            ConversionResult::ConvertedMultiRecord);
  const std::vector<Text> text = test::readLines(dir.file("text.ddf"));
  const std::vector<Text> json = test::readLines(dir.file("json.ddf"));
  EXPECT_GT(text.size(), 500u);
  EXPECT_EQ(text, json);
}

// Truncated copies of every dictionary and of its layout: each conversion
// ends with a defined result, and a failure writes nothing.
TEST(CsproCorpus, TruncatedFilesNeverCrashOrHang) {
  SKIP_WITHOUT_CORPUS();
  constexpr int kCutsPerFile = 12;
  // A fixed seed makes the cut points the same on every run.
  std::mt19937 random(20240607);
  for (const fs::path& path : corpusDictionaries()) {
    SCOPED_TRACE(path.filename().string());
    test::ScratchDir dir;
    ASSERT_EQ(Conversion_CSPRO_2_DDF(fromUtf8(path.string()), dir.text("full.ddf")),
              ConversionResult::ConvertedMultiRecord);
    const std::string dictionary = test::readBytes(path);
    const std::string layout = test::readBytes(dir.file("full.ddf"));
    for (int cut = 0; cut < kCutsPerFile; ++cut) {
      // The length is random() modulo the size, so a cut keeps from 0 to size - 1 bytes and never
      // the whole file.
      const std::string partDictionary = dictionary.substr(0, random() % dictionary.size());
      test::writeBytes(dir.file("cut.dcf"), partDictionary);
      // The old output is removed first, so the existence check reflects only this conversion.
      fs::remove(dir.file("cut.ddf"));
      const std::int32_t rc = Conversion_CSPRO_2_DDF(dir.text("cut.dcf"), dir.text("cut.ddf"));
      // Reading a dictionary either succeeds or reports NotADictionary; reading a layout may also
      // stop at a file it cannot open or at a missing section.
      EXPECT_TRUE(rc == ConversionResult::ConvertedMultiRecord || rc == ConversionResult::NotADictionary) << rc;
      EXPECT_EQ(fs::exists(dir.file("cut.ddf")), rc == ConversionResult::ConvertedMultiRecord);

      const std::string partLayout = layout.substr(0, random() % layout.size());
      test::writeBytes(dir.file("cut2.ddf"), partLayout);
      fs::remove(dir.file("cut2.dcf"));
      std::int32_t counts[2];
      const std::int32_t back = Conversion_DDF_2_CSPRO(dir.text("cut2.ddf"), dir.text("cut2.dcf"), counts);
      EXPECT_TRUE(back == ConversionResult::ConvertedMultiRecord || back == ConversionResult::ConvertedSingleRecord ||
                  back == ConversionResult::InputNotOpened || back == ConversionResult::SectionMissing)
          << back;
      EXPECT_EQ(fs::exists(dir.file("cut2.dcf")),
                back == ConversionResult::ConvertedMultiRecord || back == ConversionResult::ConvertedSingleRecord);
    }
  }
}

// Every file of the corpus (dictionaries, data files, DBF, SPSS and Stata
// files, notes), whole and cut at random points, fed to both conversions:
// each ends with a defined result and writes its output only on success.
TEST(CsproCorpus, EveryCorpusFileCutAnywhereGivesADefinedResult) {
  // Every regular file under the corpus, in all subfolders, whatever its kind.
  const fs::path corpus(ZPDB_CORPUS_DIR);
  SKIP_OR_FAIL_WITHOUT(fs::is_directory(corpus), corpus);
  constexpr int kCutsPerFile = 4;
  std::mt19937 random(987654);
  test::ScratchDir dir;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    SCOPED_TRACE(entry.path().string());
    const std::string bytes = test::readBytes(entry.path());
    // Cuts at 0 (an empty file) and at the full size are always tried. Random cuts are added only
    // for non-empty files, so the modulo is never by zero.
    std::vector<std::size_t> cuts = {0, bytes.size()};
    for (int k = 0; k < kCutsPerFile && !bytes.empty(); ++k) cuts.push_back(random() % bytes.size());
    for (const std::size_t cut : cuts) {
      SCOPED_TRACE(cut);
      // The same bytes go to both conversions, whether or not they are a dictionary or a layout.
      test::writeBytes(dir.file("cut"), std::string_view(bytes).substr(0, cut));
      fs::remove(dir.file("out.ddf"));
      fs::remove(dir.file("out.dcf"));
      const std::int32_t toLayout = Conversion_CSPRO_2_DDF(dir.text("cut"), dir.text("out.ddf"));
      EXPECT_TRUE(toLayout == ConversionResult::ConvertedMultiRecord || toLayout == ConversionResult::NotADictionary)
          << toLayout;
      EXPECT_EQ(fs::exists(dir.file("out.ddf")), toLayout == ConversionResult::ConvertedMultiRecord);
      std::int32_t counts[2];
      const std::int32_t toCspro = Conversion_DDF_2_CSPRO(dir.text("cut"), dir.text("out.dcf"), counts);
      const bool converted =
          toCspro == ConversionResult::ConvertedMultiRecord || toCspro == ConversionResult::ConvertedSingleRecord;
      EXPECT_TRUE(converted || toCspro == ConversionResult::InputNotOpened ||
                  toCspro == ConversionResult::SectionMissing)
          << toCspro;
      EXPECT_EQ(fs::exists(dir.file("out.dcf")), converted);
    }
  }
  // More than 20 files, so a nearly empty corpus folder cannot pass this test.
  EXPECT_GT(files, 20);
}

}  // namespace
}  // namespace zpdb
