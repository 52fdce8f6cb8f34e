// Variable naming within an entity: new names, clash checks and repairs.
#include <string>
#include <string_view>

#include "zpdb/core/identifiers.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {
// Characters an identifier repair keeps; every other character becomes "_".
constexpr std::u16string_view kIdentifierCharacters =
    u"_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Bits of the problems computed by getValidVariableName.
constexpr int kNotIdentifier = 1;
// Problems are added as bits, so a value of 3 means the name is both an invalid identifier and a
// clash.
constexpr int kClash = 2;

// Appends the decimal digits of k to base, so "Var" with 2 gives "Var2".
Text withNumber(const Text& base, int k) { return base + fromUtf8(std::to_string(k)); }

// Some variable of the list has exactly this name.
bool nameTaken(const TZpList& variables, const Text& name) {
  // Compares exactly and case-sensitively, unlike checkAlias, which upper-cases. Each list item is
  // treated as a TZpVariable.
  for (const TZpBaseObject* item : variables)
    if (static_cast<const TZpVariable*>(item)->getName() == name) return true;
  return false;
}

// Keeps the length and replaces each UTF-16 unit outside ASCII letters, digits and "_" one for
// one, so "a-b c" becomes "a_b_c".
Text filterIdentifier(const Text& name) {
  Text filtered = name;
  for (char16_t& c : filtered)
    if (kIdentifierCharacters.find(c) == std::u16string_view::npos) c = u'_';
  return filtered;
}
}  // namespace

// Returns true only if neither name nor alias matches, ignoring case, the name or alias of any
// variable except the one numbered ignoreNumber. This lets a variable be checked against the
// others while it renames itself. Empty aliases on either side are never compared.
bool TZpEntity::checkAlias(const Text& name, const Text& alias, int ignoreNumber) const {
  const Text upperName = UpperCase(name);
  const Text upperAlias = UpperCase(alias);
  for (const TZpBaseObject* item : tree_.variables) {
    const auto* variable = static_cast<const TZpVariable*>(item);
    if (variable->getNumber() == ignoreNumber) continue;
    const Text variableName = UpperCase(variable->getName());
    const Text variableAlias = UpperCase(variable->getAlias());
    if (variableName == upperName) return false;
    if (!variableAlias.empty() && variableAlias == upperName) return false;
    if (!alias.empty() && variableName == upperAlias) return false;
    if (!variableAlias.empty() && variableAlias == upperAlias) return false;
  }
  return true;
}

// Tries base, then base1, base2 and so on, using exact names only. If "Age" and "Age1" exist, the
// result is "Age2".
Text TZpEntity::findAvailableVariableName(const Text& base) const {
  Text candidate = base;
  for (int k = 1; nameTaken(tree_.variables, candidate); ++k) candidate = withNumber(base, k);
  return candidate;
}

// Numbering starts at zero, so an entity with no "Var0" gets "Var0" first.
Text TZpEntity::getNewVariableName() const {
  for (int k = 0;; ++k) {
    Text candidate = withNumber(u"Var", k);
    if (!nameTaken(tree_.variables, candidate)) return candidate;
  }
}

Text TZpEntity::getValidVariableName(const Text& name) const {
  int problems = 0;
  // A non-empty result from CheckIdentifierName is counted as a problem.
  if (!CheckIdentifierName(name).empty()) problems += kNotIdentifier;
  if (!checkAlias(name, Text(), kNoVariableNumber)) problems += kClash;
  return problems == 0 ? name : generateAcceptableName(name, problems);
}

Text TZpEntity::generateAcceptableName(const Text& name, int problems) const {
  const auto free = [this](const Text& candidate) { return checkAlias(candidate, Text(), kNoVariableNumber); };
  Text repaired = name;
  // A pure clash skips character repair and goes straight to numbering.
  if (problems != kClash) {
    repaired = filterIdentifier(repaired);
    // With both problems, the filtered text is returned as soon as it no longer clashes. With an
    // identifier problem alone, it still falls through to the numbering loop, which returns it
    // unchanged when free.
    if (problems == (kNotIdentifier | kClash) && free(repaired)) return repaired;
    if (!CheckIdentifierName(repaired).empty()) {
      // If the filtered text is still rejected, a leading "_" is tried, then filtered again.
      repaired = u"_" + repaired;
      if (!CheckIdentifierName(repaired).empty()) {
        repaired = filterIdentifier(repaired);
        if (problems == (kNotIdentifier | kClash) && free(repaired)) return repaired;
      }
    }
  }
  Text candidate = repaired;
  // Suffixes start at 1: if "Name" clashes, "Name1", "Name2" and so on are tried until one passes
  // checkAlias.
  for (int k = 1; !free(candidate); ++k) candidate = withNumber(repaired, k);
  return candidate;
}

int TZpEntity::nextAvailableTag() const {
  // Starting at 0 means an empty list, or one with only negative or zero tags, yields 1.
  int highest = 0;
  for (const TZpBaseObject* item : tree_.variables)
    if (const int tag = static_cast<const TZpVariable*>(item)->getTag(); tag > highest) highest = tag;
  return highest + 1;
}

}  // namespace zpdb
