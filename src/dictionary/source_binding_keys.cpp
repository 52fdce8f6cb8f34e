// Source-binding keys of fixed-column and DBASE variables (see the header).
#include "dictionary/source_binding_keys.hpp"

#include <climits>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// File name meaning "no data file".
constexpr char16_t kNoFile[] = u"*";

// These are the DBASE and the two fixed-column provider types.
bool isBindingType(int type) { return type == dpDbase || type == dpAsciiM || type == dpAscii1; }

// A 32-bit integer key; absent or empty gives 0; a bad value is a problem.
int integerKey(const TDerozevStringList& section, TextView key, std::vector<BindingKeyProblem>& problems) {
  const Text value = section.getString(key);
  if (value.empty()) return 0;
  long long number = 0;
  // A value outside the 32-bit range, such as 3000000000, is reported as a problem rather than
  // truncated, and the key then reads as 0.
  if (!TryToInteger(value, number) || number < INT_MIN || number > INT_MAX) {
    problems.push_back({Text(key), MLDBGetMessage("Dictionary.Read.BadNumber", u"[%1] is not a whole number", value)});
    return 0;
  }
  return static_cast<int>(number);
}

}  // namespace

bool usesSourceBindingKeys(const TZpVariable& variable) {
  // A type with a registered loader is excluded even when its index is a binding type, because its
  // binding is restored from the provider identifier in readSourceBindingKeys.
  return isBindingType(variable.getDataProviderTypeIndex()) && !IsLoaderTypeRegistered(variable.getDataProviderType());
}

void writeSourceBindingKeys(const TZpVariable& variable, TDerozevStringList& section) {
  // A LOOKUP variable writes only Field, holding the table name, and keeps its AS keys.
  if (variable.getDataProviderTypeIndex() == dpLookup) {
    section.writeString(u"Field", variable.getLookupName());
    return;
  }
  if (!usesSourceBindingKeys(variable)) return;
  // Removing the keys first ensures that each one appears only once and that no AS value survives;
  // Size is removed and not written again.
  for (const char16_t* key : {u"DataSetType", u"FileName", u"Field", u"RecType", u"Start", u"FieldSize", u"Size"})
    section.removeString(key);
  section.writeString(u"DataSetType", TypeTableText(_DataProviderTypes, variable.getDataProviderTypeIndex()));
  section.writeString(u"Field", variable.getFieldName());
  Text source;
  // The source is chosen in order: the bound provider's identifier, then the stored source
  // identifier, then the data file name, and finally "*" when all of them are empty.
  if (variable.getDataProvider() != nullptr)
    source = variable.getDataProvider()->getDataProviderId();
  else if (!variable.getSourceDataSetId().empty())
    source = variable.getSourceDataSetId();
  else
    source = variable.getDataFileName().empty() ? Text(kNoFile) : variable.getDataFileName();
  section.writeString(u"FileName", source);
  // RecType is written only when set, while Start and FieldSize are always written, possibly as 0.
  if (!variable.getRecordType().empty()) section.writeString(u"RecType", variable.getRecordType());
  section.writeInteger(u"Start", variable.getStart());
  section.writeInteger(u"FieldSize", variable.getExternSize());
}

std::vector<BindingKeyProblem> readSourceBindingKeys(TZpVariable& variable, const TDerozevStringList& section,
                                                     const TZpWorkspace& workspace) {
  std::vector<BindingKeyProblem> problems;
  const int type = variable.getDataProviderTypeIndex();
  const Text file = section.getString(u"FileName");
  const bool registered = IsLoaderTypeRegistered(variable.getDataProviderType());
  if (type == dpLookup) {
    variable.setFieldName(section.getString(u"Field"));  // the lookup table's name
    return problems;
  }
  // A type that is neither registered nor a binding type keeps whatever the AS keys gave it, and
  // no problem is reported.
  if (!registered && !isBindingType(type)) return problems;
  // For a registered type only FileName is read; when it names no provider of the workspace, the
  // variable's file settings stay as the AS keys left them.
  if (registered) {
    // A registered type names its provider by identifier when it has one.
    if (workspace.getDataProvider(file) != nullptr) {
      variable.setSourceDataSetId(file);
      variable.setDataFileName({});
      variable.setDataFileDir({});
    }
    return problems;
  }
  variable.setFieldName(section.getString(u"Field"));
  variable.setRecordType(section.getString(u"RecType"));
  // A bad number is recorded as a problem and stored as 0, and reading continues.
  variable.setStart(integerKey(section, u"Start", problems));
  variable.setExternSize(integerKey(section, u"FieldSize", problems));
  // Fixed-column types are no storage format of this library.
  if (type != dpDbase) variable.setStorageFormat(dsNone, {});
  // A provider identifier takes precedence over a file of the same name.
  if (!file.empty() && workspace.getDataProvider(file) != nullptr) {
    variable.setSourceDataSetId(file);
    variable.setDataFileName({});
    variable.setDataFileDir({});
  } else {
    variable.setSourceDataSetId({});
    // An empty name or "*" clears both the file name and its directory; any other name is made
    // full against the workspace directory, and the directory is then taken from that full path.
    const bool noFile = file.empty() || file == kNoFile;
    variable.setDataFileName(noFile ? Text() : MakeFullPath(file, workspace.getWorkspaceDir()));
    variable.setDataFileDir(noFile ? Text() : GetFileDir(variable.getDataFileName()));
  }
  return problems;
}

}  // namespace zpdb
