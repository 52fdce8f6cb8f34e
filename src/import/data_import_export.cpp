// TDataImport: a workspace's variables given to a loader as fields (for an
// export), and the two value scans of one source field.
#include <algorithm>
#include <cstdio>
#include <map>

#include "zpdb/core/data_import.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb {

namespace {

// Error number scanField throws, with the source's name, when a value scan is asked of a source
// that is not open.
constexpr int kErrorScanClosed = 15;
constexpr int kRecordTypeSize = 2;
// Progress is reported about once per this share of the records.
constexpr int kProgressSteps = 100;

// ------------------------------------------------------------ export

int genericTypeOf(const TZpVariable& variable) {
  // A real with no decimals goes out as an integer field; a type not listed here gets gftNone.
  switch (variable.getVarTypeIndex()) {
    case vtInteger:
    case vtBool: return gftInteger;
    case vtReal: return variable.getVarDecimals() > 0 ? gftReal : gftInteger;
    case vtString:
    case vtUnicode: return gftString;
    default: return gftNone;
  }
}

// ------------------------------------------------------------ value scans

// Text: a value the bounds count as missing (no number, or a number outside
// the range) and the value list shows by its text.
enum class ValueKind { Blank, NotApplicable, Missing, Number, Text };

// The kind starts as Missing, so classify's early return for a missing field needs no assignment.
struct ScannedValue {
  ValueKind kind = ValueKind::Missing;
  double number = 0;
  Text text;  // the number's text, or the trimmed text that is no number
};

// The one classification both scans share, so their counts agree.
ScannedValue classify(TGenericField& field, const TZpVariable* variable, bool blankAsBlank) {
  ScannedValue v;
  // Blank is tested before missing and not applicable. blankAsBlank wins, then the source field's
  // blankIsNotApplicable, else the blank counts as missing.
  if (field.isBlank()) {
    const TZpSourceField* source = variable != nullptr ? variable->getSourceField() : nullptr;
    if (blankAsBlank)
      v.kind = ValueKind::Blank;
    else if (source != nullptr && source->blankIsNotApplicable)
      v.kind = ValueKind::NotApplicable;
    else
      v.kind = ValueKind::Missing;
    return v;
  }
  if (field.isMissing()) return v;
  if (field.isNotApplicable()) {
    v.kind = ValueKind::NotApplicable;
    return v;
  }
  const Text text = Trim(field.getAsString());
  // A trimmed text that is no number becomes Text: getVarBounds counts it as missing, and
  // checkValuesFor counts it under its own text.
  if (!TryToDouble(text, v.number)) {
    v.kind = ValueKind::Text;
    v.text = text;
    return v;
  }
  // The number is re-formatted from the double, so two source texts that parse to the same double
  // share one key in checkValuesFor.
  v.text = ToString(v.number);
  // Range checks happen only when blanks are not kept as blanks and the variable has range items.
  // With range 1 TO 5, the value 9 becomes Text "9".
  const bool checksRange = !blankAsBlank && variable != nullptr && variable->hasRangeItems();
  // A number outside the range is missing for the bounds, and shown by its text among the values.
  const bool outside = checksRange && (v.number < variable->getVarMin() || v.number > variable->getVarMax());
  v.kind = outside ? ValueKind::Text : ValueKind::Number;
  return v;
}

// A record of another record type than the field's holds no value of it.
bool otherRecord(TDataImport& loader, TGenericField& field) {
  // Only multiple-record sources are checked. A field with no group, or a group that is no known
  // record type, belongs to every record, and so does a record whose current type is empty.
  if (!loader.isMultiple()) return false;
  const Text group = field.getGroup();
  if (group.empty() || loader.getRecordTypeIndex(group) < 0) return false;  // common to all records
  const Text current = loader.getRecordTypeCurrent();
  return !current.empty() && !SameText(current, group);
}

// Walks every record of the open source for one field; false when aborted.
template <class Visit>
bool scanRecords(TDataImport& loader, TGenericField& field, Visit&& visit) {
  // The guard clears the selected fields on every exit, including the abort return and any
  // exception thrown by visit.
  loader.selectField(&field);
  struct Clear {
    TDataImport& loader;
    ~Clear() { loader.clearSelectedFields(); }
  } clear{loader};
  const int total = loader.getRecordCount();
  // Progress comes every step-th record. For 250 records, step is 2 and OnProgress runs about 100
  // times; below 200 records, step is 1 and it runs on every record.
  const std::int64_t step = std::max(1, total / kProgressSteps);
  std::int64_t since = 0;
  std::int64_t position = 0;
  loader.moveFirst();
  while (!loader.isEof()) {
    // position is the count of records passed before this one, skipped ones included.
    if (loader.OnProgress && ++since >= step) {
      since = 0;
      bool abort = false;
      loader.OnProgress(&loader, position, total, abort);
      if (abort) return false;
    }
    ++position;
    // Records flagged skipRecord, and records of another record type, still advance position but
    // are not counted.
    if (!loader.skipRecord && !otherRecord(loader, field)) visit();
    loader.moveNext();
  }
  return true;
}

// A source that is not open throws. An unknown field name returns null, which both scans turn into
// a null result.
TGenericField* scanField(TDataImport& loader, const Text& fieldName) {
  if (!loader.isSourceOpen()) throw ZpErrorManager("DataImport", kErrorScanClosed, loader.getSourceName());
  return loader.fieldByName(fieldName);
}

// Gives "name=count", for example "blank=3".
Text entry(const Text& name, long long count) { return name + u"=" + ToString(count); }

}  // namespace

// ------------------------------------------------------------ export

void TDataImport::prepareDictionary(TZpWorkspace* workspace, TStringList* names) {
  // Every entity is marked for export and every variable's flag is cleared first. Only variables
  // with a nonzero external size are flagged again: all of them when names is null, else those
  // whose upper-cased name is in names.
  if (workspace == nullptr) return;
  for (TZpEntity* entity = workspace->getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    entity->setExportMark(true);
    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      variable->setExportFlag(false);
      if (variable->getExternSize() != 0)
        variable->setExportFlag(names == nullptr || names->IndexOf(UpperCase(variable->getName())) >= 0);
    }
  }
}

void TDataImport::ExportDictionary(TZpWorkspace* workspace, TStringList* names) {
  if (workspace == nullptr) return;
  prepareDictionary(workspace, names);
  // The record-type field is added before any variable field, with a width of two characters.
  std::unique_ptr<TGenericField> created = createField(
      u"TIPO_REG", MLDBGetMessage("DataImport.ExportDictionary.RecType", u"Register Type"), gftInteger);
  if (!created) return;
  created->size = kRecordTypeSize;
  TGenericField* recordType = addField(std::move(created));
  // varNumbers exists only while getDictionary runs.
  varNumbers = std::make_unique<TStringList>();
  getDictionary(workspace->getRootEntity(), 2);
  varNumbers.reset();
  int index = 0;
  // Record-type codes follow the pre-order of the entities from 1, with one digit padded by a
  // blank: the third entity is " 3" and the twelfth is "12". The label is used, or the name when
  // the label is empty.
  for (TZpEntity* entity = workspace->getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    Text code = ToString(++index);
    if (code.size() == 1) code.insert(code.begin(), u' ');
    recordType->addValueLabel(code, entity->getLabel().empty() ? entity->getName() : entity->getLabel());
  }
}

void TDataImport::getDictionary(TZpEntity* entity, int level) {
  if (entity == nullptr) return;
  for (TZpBaseObject* item : entity->getVariables()) {
    auto* variable = static_cast<TZpVariable*>(item);
    // Variables that are not flagged for export, and the entity's label variable, get no field.
    if (!variable->getExportFlag() || variable == entity->getLabelVariable()) continue;
    variable->openVar();
    Text name = variable->getName();
    checkValidVarName(name);
    std::unique_ptr<TGenericField> field = createField(name, variable->getLabel(), genericTypeOf(*variable));
    if (!field) continue;
    // A real gives its decimals, with negatives taken as 0; every other type gives "0".
    field->decimals = variable->getVarTypeIndex() == vtReal ? ToString(std::max(variable->getVarDecimals(), 0))
                                                            : Text(u"0");
    field->size = variable->getExternSize();
    // getValueLabels may first read the stored label text from the dictionary file.
    if (const TZpList* labels = variable->getValueLabels())
      for (const TZpBaseObject* labelItem : *labels) {
        const auto* label = static_cast<const TZpValueLabel*>(labelItem);
        field->addValueLabel(label->code, label->label);
      }
    addField(std::move(field));
  }
  // Children are visited depth-first after the entity's own variables, and each child gets the
  // same level.
  for (TZpEntity* child = entity->getFirstChild(); child != nullptr; child = child->getNextBrother())
    getDictionary(child, level);
}

// ------------------------------------------------------------ value scans

std::unique_ptr<TStringList> TDataImport::getVarBounds(TZpVariable* variable, const Text& fieldName,
                                                       bool blankAsBlank) {
  if (!supportsValueScan()) return nullptr;
  TGenericField* field = scanField(*this, fieldName);
  if (field == nullptr) return nullptr;
  long long records = 0, blank = 0, notApplicable = 0, missing = 0, minCount = 0, maxCount = 0;
  // With a variable, the extremes start at its range bounds, so the counts are of values equal to
  // those bounds. For range 1 TO 10 and values 1,1,7, the lines are "1=2" and "10=0".
  bool haveExtremes = variable != nullptr;
  double minimum = variable != nullptr ? variable->getVarMin() : 0.0;
  double maximum = variable != nullptr ? variable->getVarMax() : 0.0;
  scanRecords(*this, *field, [&] {
    ++records;
    const ScannedValue v = classify(*field, variable, blankAsBlank);
    switch (v.kind) {
      case ValueKind::Blank: ++blank; return;
      case ValueKind::NotApplicable: ++notApplicable; return;
      case ValueKind::Missing:
      case ValueKind::Text: ++missing; return;
      case ValueKind::Number: break;
    }
    // Without a variable, the first number seeds both extremes and is counted by both comparisons
    // below. Values 4,2,4 give "2=1" and "4=2".
    if (!haveExtremes) {
      minimum = maximum = v.number;
      haveExtremes = true;
    }
    if (v.number > maximum) {
      maximum = v.number;
      maxCount = 1;
    } else if (v.number == maximum) {
      ++maxCount;
    }
    if (v.number < minimum) {
      minimum = v.number;
      minCount = 1;
    } else if (v.number == minimum) {
      ++minCount;
    }
  });
  auto result = std::make_unique<TStringList>();
  result->Add(entry(u"blank", blank));
  // With no variable and no number seen, these two lines have an empty name, as in "=0".
  result->Add(entry(haveExtremes ? ToString(minimum) : Text(), minCount));
  result->Add(entry(haveExtremes ? ToString(maximum) : Text(), maxCount));
  result->Add(entry(u"na", notApplicable));
  result->Add(entry(u"mv", missing));
  // Counts only the records visited, not skipped ones or records of another type.
  result->Add(entry(u"count", records));
  return result;
}

std::unique_ptr<TStringList> TDataImport::checkValuesFor(TZpVariable* variable, const Text& fieldName,
                                                         bool blankAsBlank) {
  if (!supportsValueScan()) return nullptr;
  TGenericField* field = scanField(*this, fieldName);
  if (field == nullptr) return nullptr;
  // A std::map gives the result lines in text order of the keys, so "10" comes before "9".
  std::map<Text, long long> counts;
  scanRecords(*this, *field, [&] {
    const ScannedValue v = classify(*field, variable, blankAsBlank);
    switch (v.kind) {
      case ValueKind::Blank: ++counts[u"BLANK"]; break;
      case ValueKind::NotApplicable: ++counts[u"NOTAPPLICABLE"]; break;
      case ValueKind::Missing: ++counts[u"MISSING"]; break;
      case ValueKind::Number:
      case ValueKind::Text: ++counts[v.text]; break;
    }
  });
  auto result = std::make_unique<TStringList>();
  for (const auto& [text, count] : counts) result->Add(entry(text, count));
  return result;
}

}  // namespace zpdb
