// A variable's value sets in its dictionary section (key layout in the header).
#include "dictionary/value_set_keys.hpp"

#include <map>

#include "zpdb/model/variable.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// More than any real dictionary gives; a larger count is a damaged file.
constexpr long long kMostValueSets = 1000;
// This is the limit on the entry count of a single value set.
constexpr long long kMostEntries = 1'000'000;

// For example, setKey(2) gives VS2, from which VS2Label, VS2Values and VS2V1 onward are built.
Text setKey(long long k) { return u"VS" + ToString(k); }

// A count key between 0 and `most`; -1 (with a problem) otherwise.
long long countKey(const TDerozevStringList& section, const Text& key, long long most,
                   std::vector<BindingKeyProblem>& problems) {
  const Text value = section.getString(key);
  // An absent count reads as 0 and reports no problem.
  if (value.empty()) return 0;
  long long n = 0;
  // For example, ValueSets=-1 or ValueSets=5000 fails here and returns -1, so the reading loop in
  // readValueSetKeys does not run.
  if (TryToInteger(value, n) && n >= 0 && n <= most) return n;
  problems.push_back({key, MLDBGetMessage("Dictionary.Read.BadValueSetCount", u"Impossible count [%1]", value)});
  return -1;
}

}  // namespace

void writeValueSetKeys(const TZpVariable& variable, TDerozevStringList& section) {
  const std::vector<TZpValueSet>& sets = variable.getValueSets();
  // A variable without value sets writes no keys at all, not even ValueSets=0.
  if (sets.empty()) return;
  section.writeInteger(u"ValueSets", static_cast<long long>(sets.size()));
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const TZpValueSet& set = sets[k];
    const Text key = setKey(static_cast<long long>(k) + 1);
    section.writeString(key, set.name);
    section.writeString(key + u"Label", set.label);
    section.writeInteger(key + u"Values", static_cast<long long>(set.entries.size()));
    std::vector<Text> lines;
    lines.reserve(set.entries.size());
    // Codes are trimmed and the label is kept as is; the label may contain ';', since the reader
    // splits only at the first one.
    for (const TZpValueSet::Entry& e : set.entries) lines.push_back(Trim(e.codes) + u";" + e.label);
    section.writeNumbered(key + u"V", 1, lines);
  }
}

std::vector<BindingKeyProblem> readValueSetKeys(TZpVariable& variable, const TDerozevStringList& section) {
  std::vector<BindingKeyProblem> problems;
  std::vector<TZpValueSet> sets;
  // A bad count leaves the set list empty, and that empty list still replaces the variable's sets
  // below.
  const long long count = countKey(section, u"ValueSets", kMostValueSets, problems);
  for (long long k = 1; k <= count; ++k) {
    const Text key = setKey(k);
    TZpValueSet set;
    set.name = section.getString(key);
    set.label = section.getString(key + u"Label");
    // A nameless set is dropped without its value lines being checked.
    if (set.name.empty()) {
      problems.push_back({key, MLDBGetMessage("Dictionary.Read.NoValueSetName", u"The value set has no name")});
      continue;
    }
    const long long entries = countKey(section, key + u"Values", kMostEntries, problems);
    if (entries < 0) continue;
    const std::map<long long, Text> lines = section.getNumbered(key + u"V", 1, entries);
    // For example, VS1Values=3 with only VS1V1 and VS1V3 present yields two lines, so the whole
    // set is dropped.
    if (static_cast<long long>(lines.size()) != entries) {
      problems.push_back({key + u"Values", MLDBGetMessage("Dictionary.Read.MissingValueSetLines",
                                                          u"[%1] value lines stated, [%2] present", ToString(entries),
                                                          ToString(static_cast<long long>(lines.size())))});
      continue;
    }
    // The lines are taken in ascending number order, as the map keeps them.
    for (const auto& [number, line] : lines) {
      const std::size_t semicolon = line.find(u';');
      TZpValueSet::Entry e;
      e.codes = Trim(TextView(line).substr(0, semicolon));
      // A line without ';' becomes codes only, with an empty label.
      if (semicolon != Text::npos) e.label = line.substr(semicolon + 1);
      set.entries.push_back(std::move(e));
    }
    sets.push_back(std::move(set));
  }
  // The sets are replaced even when problems were found, and only the sets read cleanly are kept.
  variable.setValueSets(std::move(sets));
  return problems;
}

}  // namespace zpdb
