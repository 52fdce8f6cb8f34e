// Value sets of CSPro dictionary items onto the variables made from them.
#include "zpdb/convert/cspro_value_sets.hpp"

#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace cspro {

std::map<Text, std::vector<TZpValueSet>> itemValueSets(const Lines& lines) {
  std::map<Text, std::vector<TZpValueSet>> out;
  Text section, item;
  bool itemNamed = false;
  TZpValueSet* set = nullptr;
  bool afterValue = false;  // a "Name" now marks the value before it as special
  for (const Text& raw : lines) {
    const Text line = Trim(raw);
    Text name;
    KeyValue kv;
    if (isSectionHeader(line, name)) {
      section = name;
      afterValue = false;
      set = nullptr;
      if (name == u"Item") {
        item.clear();
        itemNamed = false;
      } else if (name == u"ValueSet" && !item.empty()) {
        set = &out[UpperCase(item)].emplace_back();
      } else if (name != u"ValueSet") {
        item.clear();  // a value set belongs to the item just before it
      }
      continue;
    }
    if (!splitKeyValue(line, kv)) continue;
    if (section == u"Item" && kv.key == u"Name" && !itemNamed) {
      item = kv.value;
      itemNamed = true;
    }
    if (set == nullptr || section != u"ValueSet") continue;
    if (kv.key == u"Name") {
      if (!afterValue) {
        if (set->name.empty()) set->name = kv.value;
      } else if (!set->entries.empty()) {
        set->entries.pop_back();  // "MISSING,Special" and the like
        afterValue = false;
      }
    } else if (kv.key == u"Label" && !afterValue && set->label.empty()) {
      set->label = kv.value;
    } else if (kv.key == u"Value") {
      const std::size_t semicolon = kv.value.find(u';');
      TZpValueSet::Entry e;
      e.codes = Trim(TextView(kv.value).substr(0, semicolon));
      if (semicolon != Text::npos) e.label = Trim(TextView(kv.value).substr(semicolon + 1));
      set->entries.push_back(std::move(e));
      afterValue = true;
    } else if (!isValueAnnotationKey(kv.key)) {
      afterValue = false;
    }
  }
  // A value set without a name cannot be asked for.
  for (auto& [key, sets] : out) std::erase_if(sets, [](const TZpValueSet& s) { return s.name.empty(); });
  return out;
}

}  // namespace cspro

namespace {

// "NAME_12" -> "NAME": the item of a field made for one occurrence.
Text occurrenceItem(const Text& field) {
  const std::size_t cut = field.find_last_of(u'_');
  if (cut == Text::npos || cut == 0 || cut + 1 == field.size()) return {};
  for (std::size_t i = cut + 1; i < field.size(); ++i)
    if (field[i] < u'0' || field[i] > u'9') return {};
  return field.substr(0, cut);
}

}  // namespace

int AttachCsproValueSets(const cspro::Lines& lines, TZpWorkspace& workspace) {
  const std::map<Text, std::vector<TZpValueSet>> sets = cspro::itemValueSets(lines);
  int given = 0;
  for (TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    for (TZpBaseObject* item : e->getVariables()) {
      auto* v = static_cast<TZpVariable*>(item);
      const Text field = UpperCase(v->getFieldName().empty() ? v->getName() : v->getFieldName());
      auto found = sets.find(field);
      if (found == sets.end()) found = sets.find(occurrenceItem(field));
      if (found == sets.end() || found->second.empty()) continue;
      v->setValueSets(found->second);
      ++given;
    }
  }
  return given;
}

}  // namespace zpdb
