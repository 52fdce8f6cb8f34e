// Sectioned files: the bytes read as a file, every key of every section read
// in each typed form, numbered keys read and written in one pass against one
// by one, and the written text read back to the same sections.
#include <algorithm>
#include <map>
#include <vector>

#include "fuzz_support.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

constexpr int kKeysLookedUp = 64;
// Numbered keys checked: a few prefixes, a few numbers each (each number
// read or written alone scans the section).
constexpr int kPrefixesTried = 2;
constexpr long long kNumbersTried = 16;

namespace {

// The numbered keys of a few prefixes the section's names suggest (a name
// without its trailing digits), read and written in one pass, must agree
// with the same keys read and written one by one.
void checkNumberedKeys(const zpdb::TDerozevStringList& section) {
  using namespace zpdb;
  std::vector<Text> prefixes;
  for (int i = 0; i < section.Count() && static_cast<int>(prefixes.size()) < kPrefixesTried; ++i) {
    Text prefix = Trim(section.Names(i));
    while (!prefix.empty() && prefix.back() >= u'0' && prefix.back() <= u'9') prefix.pop_back();
    prefix = Trim(prefix);
    if (std::find(prefixes.begin(), prefixes.end(), prefix) == prefixes.end()) prefixes.push_back(prefix);
  }
  for (const Text& prefix : prefixes) {
    const std::map<long long, Text> values = section.getNumbered(prefix, 0, section.Count());
    std::vector<Text> written;
    for (long long n = 0; n < kNumbersTried && n <= section.Count(); ++n) {
      const auto found = values.find(n);
      const Text value = found == values.end() ? Text() : found->second;
      ZPDB_FUZZ_CHECK(value == section.getString(prefix + ToString(n)), "a numbered key reads as the key alone");
      written.push_back(value + u"+");
    }
    TDerozevStringList together = section, oneByOne = section;
    together.writeNumbered(prefix, 0, written);
    for (std::size_t n = 0; n < written.size(); ++n)
      oneByOne.writeString(prefix + ToString(static_cast<long long>(n)), written[n]);
    ZPDB_FUZZ_CHECK(together.getText() == oneByOne.getText(), "numbered keys write as each key alone");
  }
}

}  // namespace

ZPDB_FUZZ_TARGET(sectioned_file) {
  using namespace zpdb;
  fuzz::InputScope scope;
  TDerozev file;
  if (!file.openFile(fromFsPath(fuzz::writeWorkFile("input.ini", fuzz::bytes(data, size))))) return 0;
  for (const Text& name : file.getSectionNames()) {
    TDerozevStringList* section = file.getSection(name);
    ZPDB_FUZZ_CHECK(section != nullptr, "a listed section is found by its name");
    // Each lookup scans the section: a bounded number keeps the target linear
    // in the input (every line of a 64 KB section looked up took seconds).
    for (int i = 0; i < section->Count() && i < kKeysLookedUp; ++i) {
      const Text key = section->Names(i);
      (void)section->getString(key);
      (void)section->getInteger(key, -1);
      (void)section->getDouble(key, -1);
      (void)section->getBool(key, true);
    }
    (void)section->getTabText();
    checkNumberedKeys(*section);
  }
  TDerozev again;
  ZPDB_FUZZ_CHECK(again.parseText(file.toText()), "the written text reads back");
  ZPDB_FUZZ_CHECK(again.getSectionCount() == file.getSectionCount(), "the written text keeps every section");
  return 0;
}
