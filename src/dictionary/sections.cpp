// One builder per kind of section for the dictionary and the export file
// (the key orders are in sections.hpp).
#include "dictionary/sections.hpp"

#include <algorithm>
#include <vector>

#include "dictionary/source_binding_keys.hpp"
#include "dictionary/value_set_keys.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Used by both layouts, which call it at different points: the dictionary right after Alias, the
// export after the references and before FileName.
void writeVirtual(const TZpEntity& entity, TDerozevStringList& section) {
  section.writeBool(u"Virtual", entity.getIsVirtual());
}

// The key is written only for a sensitive entity, and its value is the entity's sensitive-case
// count; a non-sensitive entity writes no Sensitive key.
void writeSensitive(const TZpEntity& entity, TDerozevStringList& section) {
  if (entity.getSensitive()) section.writeInteger(u"Sensitive", entity.getSensitiveCases());
}

// "RefCode" and "RefLabel" of a selectable entity; the dictionary always
// names the code variable (a selectable entity must have one).
void writeReferences(const TZpEntity& entity, SectionLayout layout, TDerozevStringList& section) {
  // A non-selectable entity writes neither RefCode nor RefLabel, whatever variables it holds.
  if (!entity.getSelectable()) return;
  const TZpVariable* code = entity.getCodeVariable();
  // With no code variable, the export leaves RefCode out, while the dictionary still writes the
  // key with an empty name.
  if (code != nullptr || layout == SectionLayout::kDictionary)
    section.writeString(u"RefCode", code != nullptr ? code->getName() : Text());
  // RefLabel is written in either layout whenever a label variable exists.
  if (entity.getLabelVariable() != nullptr) section.writeString(u"RefLabel", entity.getLabelVariable()->getName());
}

// Value labels as "ValueLabels" and VL1.. lines (nothing when there are none).
void writeValueLabels(TZpVariable& variable, TDerozevStringList& section) {
  // The returned list is owned here; a null result writes no key at all, not even a zero count.
  const std::unique_ptr<TDerozevStringList> labels = variable.packValueLabelsList();
  if (!labels) return;
  // The count precedes the numbered lines; for example, three labels give ValueLabels=3 followed
  // by VL1, VL2 and VL3, numbered from 1 in list order.
  section.writeInteger(u"ValueLabels", labels->Count());
  std::vector<Text> lines;
  lines.reserve(static_cast<std::size_t>(labels->Count()));
  for (const auto& item : *labels) lines.push_back(item.text);
  section.writeNumbered(u"VL", 1, lines);
}

// Longest text length of the range bounds and the absent-value codes of an
// INTEGER variable (the width its values need in an exchange file).
int integerTextSize(const TZpVariable& variable) {
  std::size_t size = 0;
  const TRange* range = variable.getRange();
  // Range bounds count only when the variable has range items, and this relies on that implying a
  // non-null range.
  if (variable.hasRangeItems()) {
    // For example, a minimum of -5 and a maximum of 120 give lengths 2 and 3; a missing-value text
    // of four characters then raises the result to 4.
    size = std::max(size, ToString(range->getVarMin()).size());
    size = std::max(size, ToString(range->getVarMax()).size());
  }
  size = std::max(size, variable.getNotApplicableText().size());
  size = std::max(size, variable.getMissingText().size());
  return static_cast<int>(size);
}

// The export's description of a variable's values: type, clauses, range,
// labels and text width.
void writeExportValueKeys(TZpVariable& variable, TDerozevStringList& section) {
  section.writeString(u"Name", variable.getName());
  section.writeString(u"Label", variable.getLabel());
  // A BOOL is exported as an INTEGER with a fixed pair of localized labels, falling back to False
  // and True.
  const bool isBool = variable.getVarTypeIndex() == vtBool;
  section.writeString(u"Type", isBool ? Text(u"INTEGER") : variable.getVarType());
  if (isBool) {
    section.writeInteger(u"ValueLabels", 2);
    section.writeString(u"VL1", u"0 " + MLDBGetMessage("System.Common.False", u"False"));
    section.writeString(u"VL2", u"1 " + MLDBGetMessage("System.Common.True", u"True"));
  }
  variable.writeClausesSeparadasVersion7(&section);
  Text ignored;
  // The range clause is written only when a range exists; its message output goes into a local
  // text that is then discarded.
  if (variable.getRange() != nullptr) variable.packRangeClause_Separada(&section, ignored);
  // A BOOL's own value labels are skipped so they do not clash with the VL1 and VL2 written above.
  if (!isBool) writeValueLabels(variable, section);
  // An INTEGER writes Size only with range items and a width above 0, a STRING always writes its
  // declared size, and every other type writes no Size.
  if (variable.getVarTypeIndex() == vtInteger && variable.hasRangeItems()) {
    const int size = integerTextSize(variable);
    if (size > 0) section.writeInteger(u"Size", size);
  } else if (variable.getVarTypeIndex() == vtString) {
    section.writeInteger(u"Size", variable.getVariableSize());
  }
}

}  // namespace

std::unique_ptr<TDerozevStringList> entitySection(const TZpEntity& entity, SectionLayout layout) {
  const bool dictionary = layout == SectionLayout::kDictionary;
  auto section = std::make_unique<TDerozevStringList>();
  section->writeString(u"Name", entity.getName());
  // The dictionary always writes Label, even when empty; the export writes it only when the label
  // is non-empty.
  if (dictionary || !entity.getLabel().empty()) section->writeString(u"Label", entity.getLabel());
  if (!entity.getAlias().empty()) section->writeString(u"Alias", entity.getAlias());
  if (dictionary) {
    writeVirtual(entity, *section);
    writeSensitive(entity, *section);
  }
  // Tree links are stored by name, and each one is written only when that neighbour exists.
  if (entity.getParent() != nullptr) section->writeString(u"Parent", entity.getParent()->getName());
  if (entity.getFirstChild() != nullptr) section->writeString(u"Child", entity.getFirstChild()->getName());
  if (entity.getNextBrother() != nullptr) section->writeString(u"Brother", entity.getNextBrother()->getName());
  // Selectable is written in both layouts, including when it is false.
  section->writeBool(u"Selectable", entity.getSelectable());
  writeReferences(entity, layout, *section);
  if (!dictionary) {
    writeVirtual(entity, *section);
    // FileName applies only to a non-virtual entity and takes the pointer-file name as it is at
    // this moment.
    if (!entity.getIsVirtual()) section->writeString(u"FileName", entity.getPointerFileName());
  }
  if (entity.getWeightVariable() != nullptr) section->writeString(u"Weight", entity.getWeightVariable()->getName());
  // A built database keeps its confidentiality threshold too.
  if (!dictionary) writeSensitive(entity, *section);
  // Documentation comes last in both layouts, passed through CambiaSaltoDeLinea first.
  section->writeString(u"Documentation", CambiaSaltoDeLinea(entity.getDocumentation()));
  return section;
}

std::unique_ptr<TDerozevStringList> variableSection(TZpVariable& variable, SectionLayout layout, Text& messages) {
  auto section = std::make_unique<TDerozevStringList>();
  const TZpEntity* entity = variable.getEntity();
  // A variable without an entity writes an empty EntName.
  section->writeString(u"EntName", entity != nullptr ? entity->getName() : Text());
  if (layout == SectionLayout::kDictionary) {
    // Only this branch can append notes to messages; the export layout leaves it unchanged.
    variable.packClauses(section.get(), messages);
    variable.packAsClause_Separada(section.get());
    // This must follow the AS clause, since it removes and replaces the AS keys that the previous
    // call wrote for binding types.
    writeSourceBindingKeys(variable, *section);
    writeValueLabels(variable, *section);
  } else {
    writeExportValueKeys(variable, *section);
  }
  // Value sets are written in both layouts, after the layout-specific keys and before
  // Documentation.
  writeValueSetKeys(variable, *section);
  section->writeString(u"Documentation", CambiaSaltoDeLinea(variable.getDocumentation()));
  return section;
}

}  // namespace zpdb
