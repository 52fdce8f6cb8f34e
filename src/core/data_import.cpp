// TDataImport: registration, source names, the field list, variable names
// derived from field names, and the events. The concrete loaders supply the
// rest of the contract.
#include "zpdb/core/data_import.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {

namespace {

// Section name and codes that the errors raised in this file carry to ZpErrorManager.
constexpr const char* kSection = "DataImport";
constexpr int kErrorAlreadyRegistered = 105;
constexpr int kErrorNoTypeTable = 108;
constexpr int kErrorNoVarNumbers = 109;
// Characters kept of a name that is too long, before its two-digit number.
constexpr int kTruncatedNameLength = 6;

// Only ASCII letters count, so a name starting with a digit, an underscore or an accented letter
// gets ffirstValidChar put in front.
bool isCLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The absolute form of a path as given (relative to the working directory).
Text expandedFullPath(const Text& name) {
  // An empty name stays empty instead of turning into the working directory.
  if (name.empty()) return {};
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  // If the working directory cannot be read, MakeFullPath gets an empty base.
  return MakeFullPath(name, ec ? Text() : fromFsPath(cwd));
}

bool exists(const Text& path) { return !path.empty() && fileExists(toFsPath(path)); }

Text decimal(long long value) { return fromUtf8(std::to_string(value)); }

}  // namespace

TDataImport::TDataImport(Text sourceName) : sourceName(std::move(sourceName)) {}

TDataImport::~TDataImport() = default;

// Does nothing here; a loader that can describe a dictionary supplies its own.
void TDataImport::getDictionary(TZpList*, TStringList*) {}

// The names come from whatever openSource leaves in fields, in list order.
std::unique_ptr<TStringList> TDataImport::selectLayoutSource() {
  auto names = std::make_unique<TStringList>();
  openSource();
  for (const TZpBaseObject* item : fields) names->Add(static_cast<const TGenericField*>(item)->name);
  closeSource();
  return names;
}

// Defaults for a source with a single record type: no groups, no record type (index -1) and an
// empty layout.
bool TDataImport::isMultiple() { return false; }
int TDataImport::getGroupCount() { return 0; }
Text TDataImport::getGroupName(int) { return {}; }
Text TDataImport::getGroupValue(int) { return {}; }
int TDataImport::getRecordTypeIndex(const Text&) { return -1; }
Text TDataImport::getRecordTypeCurrent() { return {}; }
std::unique_ptr<TStringList> TDataImport::getLayoutSource() { return std::make_unique<TStringList>(); }
int TDataImport::getRecordTypeStart() { return 0; }
int TDataImport::getRecordTypeSize() { return 0; }

void TDataImport::registerIOFormat() {
  const Text type = getDataSetType();
  // A type can be registered only once; a second registration throws error 105.
  if (IsTypeRegister(type))
    throw ZpErrorManager(kSection, kErrorAlreadyRegistered, type, u"Loader type [%1] is already registered");
  auto properties = std::make_unique<TDataProviderProperties>();
  properties->name = getDataSetType();
  // The registered properties point back at this object; ownership of the properties passes to
  // RegisterLoader through release().
  properties->loader = this;
  RegisterLoader(properties.release());
}

void TDataImport::initDataImport() {
  if (_DataProviderTypes == nullptr)
    throw ZpErrorManager(kSection, kErrorNoTypeTable, Text(), u"The data-provider type table does not exist");
  const Text type = getDataSetType();
  // Adding the type only when absent keeps repeated calls from listing it twice.
  if (TypeTableIndexOf(_DataProviderTypes, type) < 0) _DataProviderTypes->Add(type);
}

void TDataImport::openDataImport() {
  // fieldIndex holds raw pointers into fields, so the two are emptied together.
  fieldIndex.clear();
  fields.Clear();
}

void TDataImport::setSourceName(const Text& name) {
  const Text full = expandedFullPath(name);
  // A path that does not exist leaves sourceName empty rather than keeping a bad name.
  sourceName = exists(full) ? full : Text();
}

void TDataImport::setDataSourceName(const Text& name) {
  const Text full = expandedFullPath(name);
  if (exists(full)) {
    dataSourceName = full;
    return;
  }
  // A data file moved together with its layout file is found beside it.
  const Text candidate = GetFileDir(sourceName) + GetFileName(name);
  // The empty check keeps GetFileDir of an empty source name out of the search; when neither file
  // exists, the full form of the name as given is kept.
  dataSourceName = (!sourceName.empty() && exists(candidate)) ? candidate : full;
}

TGenericField* TDataImport::addField(std::unique_ptr<TGenericField> field) {
  if (!field) return nullptr;
  TGenericField* added = field.get();
  fields.Add(std::move(field));
  // A later field with the same name replaces the earlier one in the index, so fieldByName finds
  // the last, while both stay in fields.
  fieldIndex[added->name] = added;
  return added;
}

TGenericField* TDataImport::fieldByName(const Text& name) const {
  const auto found = fieldIndex.find(name);
  return found == fieldIndex.end() ? nullptr : found->second;
}

TGenericField* TDataImport::getField(int index) const {
  // An index out of range gives null instead of failing.
  if (index < 0 || index >= fields.Count()) return nullptr;
  return fields.at<TGenericField>(index);
}

void TDataImport::setAllRefered(bool flag) {
  for (TZpBaseObject* item : fields) static_cast<TGenericField*>(item)->referred = flag;
}

// Throws error 109 unless numbering was started; the first use of a name stores a new counter and
// returns 1, and later uses return that counter's next value.
int TDataImport::getVarNumber(const Text& name) {
  if (!varNumbers)
    throw ZpErrorManager(kSection, kErrorNoVarNumbers, name, u"Variable numbering is not active for [%1]");
  const int index = varNumbers->IndexOf(name);
  if (index < 0) {
    // The counters belong to the list.
    if (!varNumbers->OwnsObjects()) varNumbers->setOwnsObjects(true);
    varNumbers->AddObject(name, std::make_unique<TVariableNumberController>().release());
    return 1;
  }
  return static_cast<TVariableNumberController*>(varNumbers->Objects(index))->nextValue();
}

void TDataImport::checkValidVarName(Text& name) {
  const Text received = name;
  if (name.empty() || !isCLetter(name.front())) {
    name.insert(name.begin(), ffirstValidChar);
    Fire_WarningEvent(0, MLDBGetMessage("DataImport.CheckValidVarName.FirstChar",
                                        u"[%1] must be started with a letter. Variable name changed to [%2]",
                                        received, name));
  }
  if (static_cast<int>(name.size()) <= kMaxVarNameLength) {
    // A number other than 1 is appended, so n = 2 makes "AGE" into "AGE2"; if that passes the
    // limit, the name is checked again and goes through the truncating branch.
    const int n = getVarNumber(name);
    if (n != 1) {
      name += decimal(n);
      if (static_cast<int>(name.size()) > kMaxVarNameLength) checkValidVarName(name);
    }
    return;
  }
  // Long names keep six characters plus a number of at least two digits, counted per base: the
  // third use of base "HOUSEH" gives "HOUSEH03".
  Text base = name.substr(0, kTruncatedNameLength);
  const int n = getVarNumber(base);
  Text suffix = decimal(n);
  if (suffix.size() == 1) suffix.insert(suffix.begin(), u'0');
  // From the hundredth use on, the base gives up characters so the name stays within the limit.
  if (base.size() + suffix.size() > static_cast<std::size_t>(kMaxVarNameLength))
    base.resize(static_cast<std::size_t>(kMaxVarNameLength) - suffix.size());
  name = base + suffix;
  Fire_WarningEvent(0, received + u" " +
                           MLDBGetMessage("DataImport.CheckValidVarName.VarLength",
                                          u"Longitud de la variable mayor a 8 caracteres. Nombre de la variable truncado a") +
                           u" : " + name);
}

void TDataImport::Fire_ErrorEvent(int code) {
  // Without a handler the error is dropped; the handler gets only the code, no message text.
  if (OnError) OnError(u"Error " + decimal(code));
}

void TDataImport::Fire_WarningEvent(int code, const Text& text) {
  if (OnWarning) OnWarning(u"Warning " + decimal(code) + u": " + text);
}

}  // namespace zpdb
