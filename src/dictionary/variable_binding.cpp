// Binding variables to their data providers and source fields after a
// dictionary was read.
#include <memory>
#include <vector>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"

namespace zpdb {

namespace {

const Text kCrLf = u"\r\n";

TZpDataProvider* findProvider(TZpList& providers, const Text& id) {
  for (TZpBaseObject* item : providers) {
    auto* provider = static_cast<TZpDataProvider*>(item);
    if (provider != nullptr && provider->getDataProviderId() == id) return provider;
  }
  return nullptr;
}

// A variable that recorded no provider (a file written by hand or another
// writer) takes the first provider, in order, that has a field of its name.
TZpDataProvider* findProviderByField(TZpList& providers, const Text& fieldName) {
  for (TZpBaseObject* item : providers) {
    auto* provider = static_cast<TZpDataProvider*>(item);
    if (provider != nullptr && provider->getField(fieldName) != nullptr) return provider;
  }
  return nullptr;
}

// The loader registered under `type`, holding the fields of `provider`'s
// source: the loader is shared by every provider of its type, so its
// dictionary is (re)loaded when it last described another source. Null when
// the source cannot be described (its fields are then absent).
TDataImport* loaderFor(const TZpDataProvider& provider, const Text& type) {
  TDataImport* loader = GetDataClassLoader(type);
  const Text& source =
      !provider.getDataFileName().empty() ? provider.getDataFileName() : provider.getAlternateDataFileName();
  if (source.empty()) return nullptr;  // the fields it holds would be another source's
  if (loader->getDataSourceName() == source && loader->getFieldCount() > 0) return loader;
  loader->setDataSourceName(source);
  return loader->loadDictionary() ? loader : nullptr;
}

// The provider's field `name`. A provider without a layout file (a source
// described by its own loader) keeps no fields in the dictionary: it takes
// them from the loader the first time one is asked for. Null when there is
// no such field (or the source can no longer be opened).
TZpSourceField* sourceFieldOf(TZpDataProvider& provider, TDataImport& loader, const Text& name) {
  TZpSourceField* field = provider.getField(name);
  const bool hasFields = provider.getFields() != nullptr && provider.getFields()->Count() > 0;
  if (field != nullptr || !provider.getLayoutFileName().empty() || hasFields) return field;
  auto fields = std::make_unique<TZpList>(true);
  try {
    loader.getDictionary(fields.get());
  } catch (const ZpErrorManager&) {
    return nullptr;
  }
  provider.setFields(std::move(fields));
  return provider.getField(name);
}

}  // namespace

// --------------------------------------------------------------- variable

bool TZpVariable::setDataProviderFields() {
  setLastError({});
  TZpDataProvider* provider = getDataProvider();
  const int type = getDataProviderTypeIndex();
  const auto notFound = [this] {
    setLastError(MLDBGetMessage("Variable.SetDataSetFields.FieldNotFound", u"Variable [%1] - field [%2] not found",
                                getName(), getFieldName()));
    return false;
  };
  if (provider == nullptr) return notFound();
  TZpSourceField* field = nullptr;
  if (IsLoaderTypeRegistered(getDataProviderType())) {
    field = provider->getField(getFieldName());
    if (field == nullptr) return false;
  } else if (type == dpDbase || type == dpAscii1) {
    field = provider->getField(getFieldName());
  } else if (type == dpAsciiM) {
    field = provider->getFieldFromRecord(getFieldName(), getRecordType());
    if (field == nullptr) field = provider->getField(getFieldName());
  } else {
    return notFound();
  }
  if (field == nullptr) return notFound();
  setSourceField(field);

  if (type == dpAsciiM || type == dpAscii1) {
    // The field's size is a default: a size of the variable's own (a part of
    // the field) is kept.
    if (getStorageWidth() == 0 && getExternSize() == 0) setExternSize(field->size);
    if (type == dpAscii1 || getVarDecimals() == -1) setVarDecimals(field->decimals);
  }
  if (field->size != 0) setPartialField(!(getStart() == 1 && field->size == getExternSize()));
  field->used = true;
  return true;
}

// ----------------------------------------------------------------- entity

bool TZpEntity::setAllDataProviderFields(TZpList* providers) {
  if (providers == nullptr) return false;
  bool allKept = true;
  std::vector<TZpVariable*> doomed;
  const auto report = [&](TZpVariable& variable, const Text& message) {
    _MsgText = message;
    setLastError(getLastError() + kCrLf + message);
    doomed.push_back(&variable);
    allKept = false;
  };
  const auto entityMessage = [&](std::string_view key, TextView text, TZpVariable& variable, const Text& p3 = {},
                                 const Text& p4 = {}, const Text& p5 = {}) {
    return MLDBGetMessage(key, text, getName(), variable.getName(), p3, p4, p5);
  };

  for (TZpBaseObject* item : getVariables()) {
    auto& variable = *static_cast<TZpVariable*>(item);
    // The provider is named by the bound provider, else by the identifier read from the file.
    const Text id = variable.getDataProvider() != nullptr ? variable.getDataProvider()->getDataProviderId()
                                                          : variable.getSourceDataSetId();
    variable.setDataProvider(nullptr);
    if (variable.getDataProviderTypeIndex() == dpLookup) {
      // A lookup variable names its table; the table must be registered with the workspace.
      const TZpWorkspace* workspace = getWorkspace();
      if (workspace == nullptr || workspace->getLookup(variable.getLookupName()) == nullptr)
        report(variable, entityMessage("Entity.SetDataSetFields.ImportLookup",
                                       u"Entity [%1] Variable [%2] : Problem Import Generic Field [%3]. It does not "
                                       u"exist in the lookup table",
                                       variable, variable.getLookupName()));
      continue;
    }
    if (variable.getFieldName().empty()) {
      variable.setSourceField(nullptr);
      continue;
    }
    TZpDataProvider* provider =
        id.empty() ? findProviderByField(*providers, variable.getFieldName()) : findProvider(*providers, id);
    if (provider == nullptr) {
      report(variable, entityMessage("Entity.SetDataSetFields.SourceDataSet",
                                     u"Entity [%1] Variable [%2] : SourceDataSet [%3] not found", variable, id));
      continue;
    }
    if (IsLoaderTypeRegistered(variable.getDataProviderType())) {
      TDataImport* loader = loaderFor(*provider, variable.getDataProviderType());
      TGenericField* field = loader == nullptr ? nullptr : loader->fieldByName(variable.getFieldName());
      const auto notImported = [&] {
        report(variable, entityMessage("Entity.SetDataSetFields.ImportGeneric",
                                       u"Entity [%1] Variable [%2] : Problem Import Generic Field [%3]. It might not "
                                       u"exist in the input layout",
                                       variable, variable.getFieldName()));
      };
      if (field == nullptr) {
        notImported();
        continue;
      }
      const Text group = field->getGroup();
      if (!group.empty() && group != variable.getRecordType()) {
        report(variable, entityMessage("Entity.SetDataSetFields.NotSameRecord",
                                       u"Entity [%1] Variable [%2] : Variable Record Type is [%3] but Field [%4] "
                                       u"belongs to a different record type [%5]",
                                       variable, variable.getRecordType(), variable.getFieldName(), group));
        continue;
      }
      TZpSourceField* source = sourceFieldOf(*provider, *loader, variable.getFieldName());
      if (source == nullptr) {
        notImported();
        continue;
      }
      variable.setDataProvider(provider);
      variable.setSourceLoader(GetDataClassLoader(variable.getDataProviderType()));
      variable.setSourceField(source);
      continue;
    }
    variable.setDataProvider(provider);
    if (!variable.getRecordType().empty() &&
        provider->getFieldFromRecord(variable.getFieldName(), variable.getRecordType()) == nullptr) {
      report(variable, entityMessage("Entity.SetDataSetFields.NotSameRecord1",
                                     u"Entity [%1] Variable [%2] : Variable Record Type is [%3] but Field [%4] "
                                     u"belongs to a different record type",
                                     variable, variable.getRecordType(), variable.getFieldName()));
      continue;
    }
    if (!variable.setDataProviderFields()) {
      const Text reason = variable.getLastError().empty()
                              ? entityMessage("Entity.SetDataSetFields.VarSet",
                                              u"Entity [%1] Variable [%2] : Problem Set DataSet Fields", variable)
                              : variable.getLastError();
      variable.setSourceField(nullptr);
      report(variable, reason);
    }
  }

  for (TZpVariable* variable : doomed) {
    // The links must not outlive the variable.
    if (getWeightVariable() == variable) setWeightVariable(nullptr);
    if (getLabelVariable() == variable) setLabelVariable(nullptr);
    if (getCodeVariable() == variable) setCodeVariable(nullptr);
    getVariables().Remove(variable);
  }
  if (!doomed.empty()) setDirty(true);
  return allKept;
}

// -------------------------------------------------------------- workspace

void TZpWorkspace::checkSourceFields() {
  _MsgText.clear();
  TZpList emptyList{false};
  TZpList* providers = getDataProviders() != nullptr ? getDataProviders() : &emptyList;
  bool failed = false;
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    const Text weight = entity->getWeightVariable() != nullptr ? entity->getWeightVariable()->getName() : Text();
    if (!entity->setAllDataProviderFields(providers)) failed = true;
    if (weight.empty()) continue;
    TZpVariable* rebound = entity->retrieveVariable(weight);
    if (rebound != nullptr) {
      entity->setWeightVariable(rebound);
    } else {
      setLastError(getLastError() + MLDBGetMessage("Workspace.SerializeInCurrent.Msg1",
                                                   u"Error reading file. Dictionary file is corrupted") + kCrLf);
      failed = true;
    }
  }
  if (!failed) return;
  if (getLastError().empty())
    setLastError(MLDBGetMessage("Workspace.LoadDefinition.Msg7", u"System error loading definition"));
  setLastError(getLastError() + kCrLf +
               MLDBGetMessage("Workspace.LoadDefinition.Msg99", u"Variables having error were deleted"));
  setDirty(true);
}

}  // namespace zpdb
