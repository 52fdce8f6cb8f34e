// TZpVariable: definition fields, type setters, proposed file names and copies.
#include "zpdb/model/variable.hpp"

#include <cmath>
#include <string>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {
// Storage-format indexes stored for the texts of _QorDataSetTypes: the texts
// "BOOL" and "BYTE" are aliases of the "PCK" and "INT" formats.
int storedFormatIndex(int tableIndex) {
  // For example, the table index of "BOOL" is stored as dsPck, while other indexes are stored
  // unchanged.
  switch (tableIndex) {
    case dsBool:
      return dsPck;
    case dsByte:
      return dsInt;
    default:
      return tableIndex;
  }
}
}  // namespace

TZpVariable::TZpVariable(TZpEntity* entity) {
  // create resets def_ but keeps the current entity, so the entity is assigned afterwards.
  create();
  def_.entity = entity;
}

TZpVariable::~TZpVariable() { clean(); }

void TZpVariable::create() {
  TZpEntity* entity = def_.entity;
  // Value labels are cleaned before def_ is replaced with defaults. The entity pointer survives
  // the reset.
  cleanValueLabels();
  def_ = Definition{};
  def_.entity = entity;
}

// Used by the destructor; the range and labels are dropped and the labels are marked as not
// loaded.
void TZpVariable::clean() {
  def_.range.reset();
  cleanValueLabels();
  def_.valueLabelsLoaded = false;
}

void TZpVariable::touch() {
  // Silent when there is no workspace, unlike setDirty, which throws.
  if (TZpWorkspace* workspace = getWorkspace()) workspace->setDirty(true);
}

void TZpVariable::setName(const Text& name) {
  // Setting an unchanged value leaves the workspace's dirty flag alone.
  if (def_.name == name) return;
  def_.name = name;
  touch();
}

void TZpVariable::setLabel(const Text& label) {
  if (def_.label == label) return;
  def_.label = label;
  touch();
}

void TZpVariable::setAlias(const Text& alias) {
  if (def_.alias == alias) return;
  def_.alias = alias;
  touch();
}

void TZpVariable::setDocumentation(const Text& documentation) {
  if (def_.documentation == documentation) return;
  def_.documentation = documentation;
  touch();
}

void TZpVariable::setVarType(const Text& typeName) {
  const int index = TypeTableIndexOf(_QorVariableTypes, typeName);
  // Unknown names and indexes outside vtInteger..vtBool are ignored. The workspace is not marked
  // dirty.
  if (index < vtInteger || index > vtBool) return;
  def_.varType = index;
  def_.varTypeName = typeName;
  // Choosing real resets decimals to 0, which makes the scale 1.
  if (index == vtReal) setVarDecimals(0);
}

bool TZpVariable::isNumericVariable() const { return def_.varType == vtInteger || def_.varType == vtReal; }

bool TZpVariable::isStringVariable() const { return def_.varType == vtString; }

void TZpVariable::setDataSetType(const Text& formatName) {
  const int index = TypeTableIndexOf(_QorDataSetTypes, formatName);
  if (index < dsBin || index > dsUtf8) return;
  // storageFormatName keeps the given text, so "BOOL" is stored as the dsPck format but still
  // shows as "BOOL".
  def_.storageFormat = storedFormatIndex(index);
  def_.storageFormatName = formatName;
  // Only these three formats set textKind; every other format leaves the previous text kind.
  if (index == dsChr) def_.textKind = tkAnsi;
  if (index == dsUni) def_.textKind = tkUtf16;
  if (index == dsUtf8) def_.textKind = tkUtf8;
}

void TZpVariable::setStorageFormat(int index, const Text& name) {
  // No range check is made here, unlike setDataSetType.
  def_.storageFormat = index;
  def_.storageFormatName = name;
}

void TZpVariable::setDataProviderType(const Text& typeName) {
  // A linked source field overrides the argument, and typeName is then ignored.
  if (def_.sourceField != nullptr) {
    def_.dataProviderTypeName = def_.sourceField->getDataProviderType();
    def_.dataProviderType = def_.sourceField->getDataProviderTypeIndex();
    return;
  }
  const int index = TypeTableIndexOf(_DataProviderTypes, typeName);
  // Unknown names and dpNone leave the current provider type unchanged.
  if (index <= dpNone) return;
  def_.dataProviderType = index;
  def_.dataProviderTypeName = typeName;
}

void TZpVariable::setVarDecimals(int decimals) {
  def_.decimals = decimals;
  // Two decimals give a scale of 100; negative decimals give fractions, so -1 gives 0.1.
  def_.decimalScale = static_cast<float>(std::pow(10.0, decimals));
}

Text TZpVariable::getExternFormat() const { return def_.externFormat; }

void TZpVariable::setExternFormat(const Text& format) { def_.externFormat = Trim(format); }

// Without a range, both bounds read as 0.
double TZpVariable::getVarMin() const { return def_.range ? def_.range->getVarMin() : 0.0; }

double TZpVariable::getVarMax() const { return def_.range ? def_.range->getVarMax() : 0.0; }

void TZpVariable::setVarMin(double value) {
  // The range is created on first use.
  if (!def_.range) def_.range = std::make_unique<TRange>();
  def_.range->setVarMin(value);
}

void TZpVariable::setVarMax(double value) {
  if (!def_.range) def_.range = std::make_unique<TRange>();
  def_.range->setVarMax(value);
}

void TZpVariable::setRange(std::unique_ptr<TRange> range) { def_.range = std::move(range); }

// Leaves the variable without a range, so its bounds read as 0 until a new range is set.
std::unique_ptr<TRange> TZpVariable::releaseRange() { return std::move(def_.range); }

void TZpVariable::setValueLabelList(std::unique_ptr<TZpList> labels) {
  cleanValueLabels();
  def_.valueLabels = std::move(labels);
}

TZpWorkspace* TZpVariable::getWorkspace() const {
  return def_.entity != nullptr ? def_.entity->getWorkspace() : nullptr;
}

void TZpVariable::setDirty(bool dirty) {
  TZpWorkspace* workspace = getWorkspace();
  // Error 101 carries the variable name.
  if (workspace == nullptr) throw ZpErrorManager("Variable", 101, def_.name);
  workspace->setDirty(dirty);
}

// An empty file name answers false without touching the file system.
bool TZpVariable::getIsOnDisk() const { return !def_.dataFileName.empty() && fileExists(toFsPath(def_.dataFileName)); }

void TZpVariable::setProposedFileNames(const Text& prefix, int highest) {
  // Only the generated file-name part is lower-cased: the directory of the
  // prefix names an existing place on a case-sensitive file system.
  const std::size_t split = prefix.find_last_of(u"/\\");
  const std::size_t nameStart = split == Text::npos ? 0 : split + 1;
  const std::string highestDigits = std::to_string(highest);
  std::string number = std::to_string(def_.number);
  // Pads the number with zeros to the width of highest: number 7 with highest 120 gives "007".
  if (number.size() < highestDigits.size()) number.insert(0, highestDigits.size() - number.size(), '0');
  // With prefix "Data/Survey_", that gives "Data/" with separators normalized, then "survey_007",
  // then the lower-cased RBF extension.
  const Text proposed = NormalizeSeparators(TextView(prefix).substr(0, nameStart)) +
                        LowerCase(TextView(prefix).substr(nameStart)) + fromUtf8(number) + LowerCase(ConstAxExt::RBF);
  if (proposed != def_.dataFileName) def_.dataFileName = proposed;
}

void TZpVariable::cleanProposedFileNames() { def_.dataFileName.clear(); }

void TZpVariable::copyVariable(const TZpVariable& source) {
  // Copying onto itself does nothing.
  if (&source == this) return;
  setVarDecimals(source.def_.decimals);
  def_.varTypeName = source.def_.varTypeName;
  def_.varType = source.def_.varType;
  def_.storageWidth = source.def_.storageWidth;
  def_.externSize = source.def_.externSize;
  def_.sensitive = source.def_.sensitive;
  def_.sensitiveCases = source.def_.sensitiveCases;
  def_.externFormat = source.def_.externFormat;
  def_.storageFormatName = source.def_.storageFormatName;
  def_.storageFormat = source.def_.storageFormat;
  def_.textKind = source.def_.textKind;
  def_.name = source.def_.name;
  def_.label = source.def_.label;
  def_.alias = source.def_.alias;
  def_.documentation = source.def_.documentation;
  def_.number = source.def_.number;
  setNotApplicableCode(source.getNotApplicableCode());
  setMissingCode(source.getMissingCode());
  setNotApplicableText(source.getNotApplicableText());
  setMissingText(source.getMissingText());
  setHasNotApplicableCode(source.getHasNotApplicableCode());
  def_.valueLabelsOffset = source.def_.valueLabelsOffset;
  def_.valueLabelsLoaded = source.def_.valueLabelsLoaded;
  def_.valueSets = source.def_.valueSets;
  def_.dataProviderTypeName = source.def_.dataProviderTypeName;
  def_.dataProviderType = source.def_.dataProviderType;
  // The range is deep-copied, so the two variables never share one.
  def_.range.reset();
  if (source.def_.range) {
    def_.range = std::make_unique<TRange>();
    def_.range->copyRange(source.def_.range.get());
  }
  // The current value state is copied along with the definition.
  setStringValue(source.getStringValue());
  setIsValid(source.getIsValid());
  setIsNotApplicable(source.getIsNotApplicable());
  def_.entity = source.def_.entity;
  // Labels are dropped first, so a source with no labels, or an empty list, leaves this variable
  // without any.
  cleanValueLabels();
  if (const TZpList* labels = source.def_.valueLabels.get(); labels != nullptr && labels->Count() > 0) {
    // Each label is copied into a new list created with true, so no label object is shared with
    // the source.
    auto copy = std::make_unique<TZpList>(true);
    for (TZpBaseObject* item : *labels) {
      const auto* label = static_cast<const TZpValueLabel*>(item);
      copy->Add(std::make_unique<TZpValueLabel>(*label));
    }
    def_.valueLabels = std::move(copy);
  }
  // Records the source's name as this copy's original name.
  def_.originalName = source.def_.name;
  def_.tag = source.def_.tag;
}

void TZpVariable::CopyFrom(const TZpVariable& source) {
  // The value is converted according to this variable's type, not the source's. Bool and integer
  // share integer storage.
  switch (def_.varType) {
    case vtInteger:
    case vtBool:
      storeInteger(source.getIntValue());
      break;
    case vtReal:
      storeReal(source.getRealValue());
      break;
    case vtString:
      // Only UTF-16 text uses the Unicode value; every other text kind copies the ANSI value.
      if (def_.textKind == tkUtf16)
        storeStringUnicode(source.getUnicodeValue());
      else
        storeStringChar(source.getAnsiValue());
      break;
    default:
      break;
  }
  // Validity and not-applicable flags are copied even when the type stored no value.
  setIsValid(source.getIsValid());
  setIsNotApplicable(source.getIsNotApplicable());
}

}  // namespace zpdb
