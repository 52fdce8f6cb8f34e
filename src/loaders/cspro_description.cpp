// A CSPro dictionary as a provider.
#include "cspro_description.hpp"

#include <algorithm>
#include <cstdint>

#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb {

namespace {

// Walks the dictionary's lines: `onSection(name)` at each section header,
// `onKey(section, kv)` at each key line.
template <class OnSection, class OnKey>
void walkDictionary(const cspro::Lines& lines, OnSection&& onSection, OnKey&& onKey) {
  // The name of the latest section header; key lines met before any header are reported with an
  // empty section name.
  Text section;
  for (const Text& raw : lines) {
    // Lines are trimmed first, so indented headers and keys still match.
    const Text line = Trim(raw);
    Text name;
    cspro::KeyValue kv;
    // A line is tried as a header first, so a header never reaches onKey; a line that is neither a
    // header nor a key line is skipped.
    if (cspro::isSectionHeader(line, name)) {
      section = name;
      onSection(section);
    } else if (cspro::splitKeyValue(line, kv)) {
      onKey(section, kv);
    }
  }
}

// Items with an item-level DecimalChar=Yes.
std::set<Text> decimalCharItems(const cspro::Lines& lines) {
  std::set<Text> items;
  Text item;
  // Clearing the name at each header keeps a DecimalChar from being credited to an earlier
  // section's item. Within one [Item], Name must come before DecimalChar, or the item is not
  // collected.
  walkDictionary(
      lines, [&](const Text&) { item.clear(); },
      [&](const Text& section, const cspro::KeyValue& kv) {
        if (section != u"Item") return;
        if (kv.key == u"Name") item = kv.value;
        if (kv.key == u"DecimalChar" && SameText(kv.value, u"Yes") && !item.empty()) items.insert(item);
      });
  return items;
}

// Each record's occurrences per questionnaire as the dictionary gives them:
// "Required" (Yes when absent) makes it mandatory (minNumber 1) and
// "MaxRecords" (1 when absent) bounds it (maxNumber).
void applyRecordCounts(const cspro::Lines& lines, TZpDataProvider& provider) {
  // Without a root record there is nothing to attach the counts to.
  TZpRecord* root = provider.getRootRecord();
  if (root == nullptr) return;
  struct Counts {
    Text name;
    bool required = true;
    long long maxRecords = 1;
  };
  std::vector<Counts> records;
  // Each [Record] header starts a new entry with the defaults (required, one record). Keys apply
  // only to the latest entry.
  walkDictionary(
      lines, [&](const Text& section) { if (section == u"Record") records.emplace_back(); },
      [&](const Text& section, const cspro::KeyValue& kv) {
        // Keys in other sections, or before the first [Record] header, are ignored.
        if (section != u"Record" || records.empty()) return;
        Counts& r = records.back();
        if (kv.key == u"Name") r.name = kv.value;
        // Any value other than No, including an empty one, leaves the record required.
        if (kv.key == u"Required") r.required = !SameText(kv.value, u"No");
        // A MaxRecords value that does not parse as an integer gives 0. For example,
        // "MaxRecords=many" sets maxNumber to 0.
        if (kv.key == u"MaxRecords" && !TryToInteger(kv.value, r.maxRecords)) r.maxRecords = 0;
      });
  for (const Counts& counts : records) {
    TZpRecord* record = counts.name.empty() ? nullptr : root->retrieveRecord(counts.name);
    // Unnamed records and names the layout does not hold are skipped, and the root itself is never
    // changed.
    if (record == nullptr || record == root) continue;
    record->minNumber = counts.required ? 1 : 0;
    // The value is clamped into the int range: 5000000000 becomes 2147483647, and -3 becomes 0.
    record->maxNumber = static_cast<int>(std::clamp<long long>(counts.maxRecords, 0, INT32_MAX));
  }
}

// The "Version" of the [Dictionary] section; empty when none.
Text dictionaryVersion(const cspro::Lines& lines) {
  Text version;
  walkDictionary(
      lines, [](const Text&) {},
      [&](const Text& section, const cspro::KeyValue& kv) {
        // The first Version key wins; later ones are ignored.
        if (section == u"Dictionary" && kv.key == u"Version" && version.empty()) version = kv.value;
      });
  return version;
}

std::unique_ptr<TZpDataProvider> describe(cspro::LoadedDictionary loaded, const Text& origin,
                                          CsproDescription& description, Text& error) {
  // Each failure is reported with the origin prepended, as in "census.dcf: <reason>".
  if (loaded.status != cspro::LoadStatus::Ok) {
    error = origin + u": " + loaded.message;
    return nullptr;
  }
  TDerozev layout;
  if (!CsproLinesToLayout(loaded.lines, layout, error)) {
    error = origin + u": " + error;
    return nullptr;
  }
  std::unique_ptr<TZpDataProvider> provider = readLayoutProvider(layout, error);
  if (!provider) {
    error = origin + u": " + error;
    return nullptr;
  }
  // The counts are applied only after the provider exists, because they patch the records it built
  // from the layout.
  applyRecordCounts(loaded.lines, *provider);
  description.characterColumns = versionCountsCharacters(dictionaryVersion(loaded.lines));
  description.decimalCharItems = decimalCharItems(loaded.lines);
  // This move comes last, because every step above still reads loaded.lines.
  description.lines = std::move(loaded.lines);
  return provider;
}

}  // namespace

Text dictionaryFor(const Text& dictionary, const Text& dataFile) {
  // For example, the data file "d/census.dat" with no dictionary given yields "d/census.dcf".
  if (!dictionary.empty()) return dictionary;
  return ChangeFileExt(dataFile, u".dcf");
}

std::unique_ptr<TZpDataProvider> readCsproDescription(const Text& dictionary, CsproDescription& description,
                                                      Text& error) {
  // An empty name is rejected before any load is tried.
  if (dictionary.empty()) {
    error = u"no CSPro dictionary named";
    return nullptr;
  }
  return describe(cspro::loadDictionaryFile(toFsPath(dictionary)), dictionary, description, error);
}

std::unique_ptr<TZpDataProvider> readCsproDescriptionBytes(std::string_view bytes, const Text& origin,
                                                           CsproDescription& description, Text& error) {
  return describe(cspro::parseDictionaryBytes(bytes), origin, description, error);
}

// The description is discarded; only the provider is returned.
std::unique_ptr<TZpDataProvider> ReadCsproDictionary(const Text& dictionary, Text& error) {
  CsproDescription description;
  return readCsproDescription(dictionary, description, error);
}

bool versionCountsCharacters(TextView version) {
  Text number = Trim(version);
  // The product prefix is matched case-insensitively and its five characters are dropped. For
  // example, "CSPro 7.7" becomes "7.7".
  if (StartsWith(UpperCase(number), u"CSPRO")) number = Trim(TextView(number).substr(5));
  const std::size_t point = number.find(u'.');
  long long major = 0;
  // Only the part before the first point is read as the major number: "7.7" gives 7, which returns
  // true, and "6.3" gives false. An empty or non-numeric version also gives false.
  return TryToInteger(point == Text::npos ? number : number.substr(0, point), major) && major >= 7;
}

bool hasDecimalChar(const std::set<Text>& items, const Text& fieldName) {
  // An exact item name wins. Otherwise a trailing "_digits" is stripped, so "AGE_3" is looked up
  // as "AGE".
  if (items.count(fieldName) != 0) return true;
  const std::size_t cut = fieldName.rfind(u'_');
  // A name without an underscore, or one ending in it ("AGE_"), has no occurrence suffix.
  if (cut == Text::npos || cut + 1 == fieldName.size()) return false;
  for (std::size_t i = cut + 1; i < fieldName.size(); ++i)
    if (fieldName[i] < u'0' || fieldName[i] > u'9') return false;
  return items.count(fieldName.substr(0, cut)) != 0;
}

}  // namespace zpdb
