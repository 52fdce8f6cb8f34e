// Loading variables from sources: a variable defined from a source field, the
// fields a load needs, and the conversion of the current source value into
// the variable's value (then written by the storage write path).
#include <array>
#include <cmath>
#include <string>

#include "import/value_store.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/field_cut.hpp"

namespace zpdb {

namespace {

// Decimal exponents beyond this make 10^d overflow.
constexpr int kMaxImpliedDecimals = 300;



// `size` characters from column `start` (from 1) of the text, trimmed.
TextView cutTrimmedField(TextView text, int start, int size) { return TrimView(cutField(text, start, size)); }

}  // namespace

// ------------------------------------------------------------ definition from a source field

bool TZpVariable::import(TZpDataProvider* provider, TZpSourceField* field) {
  if (field == nullptr) return false;
  setName(field->name);
  // A field that cannot name its type (a CSV field) has its provider's.
  const Text& providerType = field->getDataProviderType().empty() && provider != nullptr
                                 ? provider->getDataProviderType()
                                 : field->getDataProviderType();
  Text as = u"DATASET " + providerType + u" " + field->dataSetId;
  setDataProvider(provider);
  field->used = true;
  const auto appendPlace = [&](bool withRecord) {
    if (withRecord && !field->record.empty()) {
      as += u" RECTYPE " + field->record;
      setRecordType(field->record);
    }
    // A name with blanks or quotes ("hh id" of a CSV header) is quoted, so that the clause reads it whole.
    as += u" FIELD " + (field->name.find_first_of(u" \t'") == Text::npos ? field->name : QuoteText(field->name));
    setFieldName(field->name);
    setStorageWidth(field->size);
    if (getStart() == 0) setStart(1);
    as += u" SIZE " + ToString(getStorageWidth()) + u" START " + ToString(getStart());
  };
  if (IsLoaderTypeRegistered(providerType)) {
    appendPlace(true);
    setSourceLoader(GetDataClassLoader(providerType));
  } else {
    setDataProviderType(providerType);
    switch (field->getDataProviderTypeIndex()) {
      case dpDbase: break;
      case dpAsciiM: appendPlace(true); break;
      case dpAscii1: appendPlace(false); break;
      default: return false;
    }
  }

  Text options;
  if (!field->isString()) {
    const bool numericRange = IsNumeric2(field->rangeMin) && IsNumeric2(field->rangeMax);
    const Text range = numericRange ? field->rangeMin + u" TO " + field->rangeMax : Text();
    if (!range.empty()) unpackRANGEClause(range);
    if (field->decimals != 0) options += u" DECIMALS " + ToString(field->decimals);
    const Text notApplicable = GetPossibleValue(field->rangeMin, field->rangeMax, Text(), field->notApplicable);
    if (!notApplicable.empty()) options += u" NOTAPPLICABLE " + notApplicable;
    const Text missing = GetPossibleValue(field->rangeMin, field->rangeMax, notApplicable, field->missing);
    if (!missing.empty()) options += u" MISSING " + missing;
  }
  if (!field->group.empty()) options += PutInSpaces(u"GROUP") + field->group;
  if (!field->alias.empty()) options += PutInSpaces(u"ALIAS") + field->alias;
  if (!field->documentation.empty()) setDocumentation(field->documentation);

  setVarType(field->getFieldType());
  setLabel(field->label);
  setValueLabels(field->valueLabels);
  unpackASClauseDataProvider(as);
  unpackOPTIONSClause(options);
  if (field->isString()) {
    // A text keeps its source's codes: the build writes its missing and
    // not-applicable values as these texts, so that readers tell them apart
    // (blanks that mean not applicable are written empty).
    setMissingText(field->missing);
    setNotApplicableText(field->notApplicable);
    setHasNotApplicableCode(!field->notApplicable.empty());
  }
  setDataFileName({});
  setSourceField(field);
  if (!setDataProviderFields()) return false;
  setWindowFirst(-1);
  setWindowLast(-1);
  setDirty(true);
  return true;
}

// ------------------------------------------------------------ fields a load needs

bool TZpVariable::referFields() {
  TZpSourceField* field = getSourceField();
  if (field == nullptr) return false;
  if (!field->used) field->used = getReferred();
  TDataImport* loader = getSourceLoader();
  if (loader == nullptr && IsLoaderTypeRegistered(getDataProviderType())) loader = GetDataClassLoader(getDataProviderType());
  if (loader != nullptr) {
    TGenericField* loaderField = loader->fieldByName(field->name);
    if (loaderField != nullptr && !loaderField->referred) loaderField->referred = getReferred();
  }
  return true;
}

void TZpVariable::setSourceLoader(TDataImport* loader) {
  load_.loader = loader;
  load_.loaderField = nullptr;
  load_.loaderFieldIndex = -1;
}

TGenericField* TZpVariable::currentLoaderField() {
  TZpSourceField* source = getSourceField();
  if (source == nullptr) return nullptr;
  if (load_.loader == nullptr) {
    if (!IsLoaderTypeRegistered(getDataProviderType())) return nullptr;
    setSourceLoader(GetDataClassLoader(getDataProviderType()));
  }
  TDataImport& loader = *load_.loader;
  // The cached field holds while it is still at its place in the loader's list under the same name.
  TGenericField* cached = load_.loaderField;
  if (cached != nullptr && loader.getField(load_.loaderFieldIndex) == cached && cached->name == source->name)
    return cached;
  load_.loaderField = loader.fieldByName(source->name);
  load_.loaderFieldIndex = -1;
  if (load_.loaderField == nullptr) return nullptr;
  for (int i = 0; i < loader.getFieldCount(); ++i)
    if (loader.getField(i) == load_.loaderField) load_.loaderFieldIndex = i;
  return load_.loaderField;
}

// ------------------------------------------------------------ one value

void TZpVariable::storeMissingOrNotApplicable() {
  const TZpSourceField* source = getSourceField();
  if (source != nullptr && source->blankIsNotApplicable)
    invalidateNotApp();
  else
    invalidateMissing();
}

void TZpVariable::storeLoadedText(TextView text) { import_values::storeText(*this, text); }

bool TZpVariable::loadInputData() {
  TGenericField* field = currentLoaderField();
  if (field == nullptr) return false;
  if (field->isNotApplicable()) {
    invalidateNotApp();
    return true;
  }
  if (field->isMissing()) {
    invalidateMissing();
    return true;
  }
  if (field->isBlank()) {
    storeMissingOrNotApplicable();
    return true;
  }
  const TZpSourceField& source = *getSourceField();
  const int varType = getVarTypeIndex();
  const bool numericVariable = varType == vtInteger || varType == vtReal || varType == vtBool;
  const auto storeNumber = [&](double x) {
    if (varType == vtReal)
      storeReal(x);
    else
      storeInteger(x);
  };
  const auto storeNumberText = [&](TextView s) {
    double x = 0;
    if (TryToDouble(s, x))
      storeNumber(x);
    else
      invalidateMissing();
  };

  if (field->type == gftInteger || field->type == gftReal) {
    if (getPartialField()) {
      // The part is cut from the raw characters (the number's text would have lost leading zeros).
      const TextView s = cutTrimmedField(field->text, getStart(), getExternSize());
      if (!numericVariable) {
        storeLoadedText(s);
      } else if (s.empty()) {
        storeMissingOrNotApplicable();
      } else {
        storeNumberText(s);
      }
      return true;
    }
    if (numericVariable) {
      // The field parsed its text already; a text that is no number is missing.
      const double x = field->type == gftInteger ? field->intValue : field->realValue;
      if (field->realValue == TGenericField::kAbsentValue)
        invalidateMissing();
      else
        storeNumber(x);
      return true;
    }
    import_values::storePadded(*this, field->getAsString());
    return true;
  }

  // String fields.
  const Text& raw = field->text;
  if (!source.notApplicable.empty() && raw == source.notApplicable) {
    invalidateNotApp();
    return true;
  }
  if (!source.missing.empty() && raw == source.missing) {
    invalidateMissing();
    return true;
  }
  const TextView s = getPartialField() ? cutTrimmedField(raw, getStart(), getExternSize()) : TrimView(raw);
  if (!numericVariable) {
    if (IsNumeric3(s))
      import_values::storePadded(*this, s);
    else
      storeLoadedText(s);
    return true;
  }
  if (s.empty()) {
    storeMissingOrNotApplicable();
    return true;
  }
  double x = 0;
  if (!TryToDouble(s, x)) {
    invalidateMissing();
    return true;
  }
  if (varType == vtReal && s.find(u'.') == TextView::npos) x /= impliedDecimalScale();
  storeNumber(x);
  return true;
}

double TZpVariable::impliedDecimalScale() const {
  // Asked for every value that goes the general way: the powers are found once.
  static const std::array<double, kMaxImpliedDecimals + 1> kScales = [] {
    std::array<double, kMaxImpliedDecimals + 1> scales{};
    scales[0] = 1.0;
    for (int d = 1; d <= kMaxImpliedDecimals; ++d) scales[static_cast<std::size_t>(d)] = std::pow(10.0, d);
    return scales;
  }();
  const int decimals = getVarDecimals();
  return decimals > 0 && decimals <= kMaxImpliedDecimals ? kScales[static_cast<std::size_t>(decimals)] : 1.0;
}

// ------------------------------------------------------------ lookups and loaders

bool TZpVariable::readLookupList() { return loadLookupList(); }

void TZpVariable::readLookUp(const Text& key) {
  const TStringList* list = getLookupList();
  if (list == nullptr) {
    invalidateMissing();
    return;
  }
  const Text prefix = key + u"=";
  int index = -1;
  list->Find(prefix, index);
  if (index < 0 || index >= list->Count() || !StartsWith(list->Strings(index), prefix)) {
    invalidateMissing();
    return;
  }
  import_values::storeTyped(*this, TextView(list->Strings(index)).substr(prefix.size()));
}

void TZpVariable::writeImportData(const Text& loaderType) {
  TDataImport* loader = IsLoaderTypeRegistered(loaderType) ? GetDataClassLoader(loaderType) : nullptr;
  if (loader == nullptr) {
    invalidateMissing();
    return;
  }
  loader->moveNext();
  TGenericField* field = loader->isEof() ? nullptr : loader->fieldByName(getFieldName());
  if (field == nullptr) {
    invalidateMissing();
    return;
  }
  import_values::storeTyped(*this, field->getAsString());
}

void TZpVariable::readSourceData(long long) {
  throw ZpErrorManager("Variable", 999, Text(u"ERROR: this must not happend."));
}

// ------------------------------------------------------------ workspace

bool TZpWorkspace::setReferences(TZpDataProvider* provider) {
  if (provider == nullptr) return false;
  const Text& type = provider->getDataProviderType();
  if (!IsLoaderTypeRegistered(type)) return true;
  TDataImport* loader = GetDataClassLoader(type);
  if (loader == nullptr || !(loader->isSourceOpen() || loader->getFieldCount() > 0)) {
    setLastError(MLDBGetMessage("Workspace.setReferences.NotFound", u"Error. Source not found"));
    return false;
  }
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext())
    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      // Only the variables this provider feeds; those of other providers answer to their own.
      if (!variable->getReferred() || variable->getDataProvider() != provider) continue;
      TDataImport* own = variable->getSourceLoader();
      if (own == nullptr && IsLoaderTypeRegistered(variable->getDataProviderType()))
        own = GetDataClassLoader(variable->getDataProviderType());
      if (own == nullptr || own->fieldByName(variable->getFieldName()) == nullptr) return false;
    }
  return true;
}

}  // namespace zpdb
