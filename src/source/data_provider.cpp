// TZpDataProvider: settings, opening and closing through the registered
// loader, field and record lookups and the record type of the current line.
#include "zpdb/source/data_provider.hpp"

#include <cerrno>
#include <system_error>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/data_import.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Section name carried by every error this provider throws.
constexpr const char* kSection = "ZpDataSet";
constexpr int kErrorProvider = 1;
constexpr int kErrorNotSupported = 102;
constexpr TextView kCsvType = u"CSV";

[[noreturn]] void raiseNotRegistered(const Text& type) {
  const Text message = MLDBGetMessage("Common.GetClassLoader.notRegistered", u"Class [%1] not registered", type);
  throw ZpErrorManager(kSection, kErrorProvider, message, u"[%1]");
}

}  // namespace

TZpDataProvider::TZpDataProvider() : strings_(std::make_unique<TStringList>()) {}

TZpDataProvider::~TZpDataProvider() = default;

void TZpDataProvider::setDataProviderId(const Text& id) {
  dataProviderId_ = id;
  dirty_ = true;
}

void TZpDataProvider::setDataProviderLabel(const Text& label) {
  dataProviderLabel_ = label;
  dirty_ = true;
}

void TZpDataProvider::setDataProviderType(const Text& type) {
  const int index = TypeTableIndexOf(_DataProviderTypes, type);
  // An index below 1 leaves the type, its index and dirty_ all unchanged.
  if (index < 1) return;
  dataProviderTypeIndex_ = index;
  dataProviderType_ = type;
  dirty_ = true;
}

void TZpDataProvider::setLayoutFileName(const Text& fileName) {
  // Setting the current name again leaves dirty_ untouched.
  if (fileName == layoutFileName_) return;
  layoutFileName_ = fileName;
  dirty_ = true;
}

void TZpDataProvider::setDataFileName(const Text& fileName) {
  if (fileName == dataFileName_) return;
  dataFileName_ = fileName;
  dirty_ = true;
}

void TZpDataProvider::setRecordTypeStart(int start) {
  recordTypeStart_ = start;
  dirty_ = true;
}

void TZpDataProvider::setRecordTypeSize(int size) {
  recordTypeSize_ = size;
  dirty_ = true;
}

// Always throws, whatever the argument.
void TZpDataProvider::setRecordTypes(int) {
  throw ZpErrorManager(kSection, kErrorNotSupported, Text(), u"The number of record types cannot be set");
}

void TZpDataProvider::setReferences(int references) {
  references_ = references;
  dirty_ = true;
}

// Throws before GetDataClassLoader when the type is unregistered, so the pointer it returns is
// dereferenced only for a registered type.
TDataImport& TZpDataProvider::registeredLoader() const {
  if (!IsTypeRegister(dataProviderType_)) raiseNotRegistered(dataProviderType_);
  return *GetDataClassLoader(dataProviderType_);
}

bool TZpDataProvider::openDataProvider() {
  // The alternate name is used only when the data file name is empty. With both empty, it returns
  // false without looking up a loader.
  const Text& source = !dataFileName_.empty() ? dataFileName_ : alternateDataFileName_;
  if (source.empty()) return false;
  TDataImport& loader = registeredLoader();
  loader.setDataSourceName(source);
  // The loader needs the source name before loading its dictionary, and the source is prepared
  // before it is opened.
  if (!loader.loadDictionary()) return false;
  loader.prepareSource();
  if (!loader.isSourceOpen() && !loader.openSource()) return false;
  sourceExtent_ = loader.getSourceExtent();
  closed_ = false;
  // Counters are reset before the extent check, so they are also zero after the throw below.
  linesRead = 0;
  recordsRead = 0;
  // An extent of zero or less counts as a missing file: the source is closed and the ENOENT system
  // text is thrown.
  if (sourceExtent_ <= 0) {
    // Nothing is left open on this path.
    loader.closeSource();
    closed_ = true;
    messageText_ = systemErrorText(std::error_code(ENOENT, std::generic_category()));
    throw ZpErrorManager(kSection, kErrorProvider, messageText_, u"[%1]");
  }
  return true;
}

bool TZpDataProvider::closeDataProvider() {
  TDataImport& loader = registeredLoader();
  // The loader's closedState is kept in loaderClosedState_ and cleared before closeSource. Throws
  // when the type is not registered; otherwise returns true.
  loaderClosedState_ = loader.closedState;
  loader.closedState = false;
  loader.closeSource();
  closed_ = true;
  return true;
}

TZpSourceField* TZpDataProvider::addField(std::unique_ptr<TZpSourceField> field) {
  if (!field) return nullptr;
  // The list is created on first use.
  if (!fields_) fields_ = std::make_unique<TZpList>(true);
  // The pointer is taken before the move, since field is empty afterwards.
  TZpSourceField* added = field.get();
  fields_->Add(std::move(field));
  return added;
}

TZpSourceField* TZpDataProvider::getField(TextView name) const {
  if (!fields_) return nullptr;
  // Linear search by exact, case-sensitive name; the first match wins.
  for (TZpBaseObject* item : *fields_) {
    auto* field = static_cast<TZpSourceField*>(item);
    if (field->name == name) return field;
  }
  return nullptr;
}

Text TZpDataProvider::getFieldName(TextView name) const {
  const TZpSourceField* field = getField(name);
  // Returns the stored name, or empty text when no field matches.
  return field != nullptr ? field->name : Text();
}

TZpSourceField* TZpDataProvider::getFieldFromRecord(TextView name, TextView recordName) const {
  if (!fields_) return nullptr;
  const Text wantedRecord = UpperCase(recordName);
  for (TZpBaseObject* item : *fields_) {
    auto* field = static_cast<TZpSourceField*>(item);
    // Field names match exactly, but record names match case-insensitively through UpperCase. A
    // field with an empty record matches any record name.
    if (field->name == name && (field->record.empty() || UpperCase(field->record) == wantedRecord)) return field;
  }
  return nullptr;
}

void TZpDataProvider::setRootRecord(std::unique_ptr<TZpRecord> root) { rootRecord_ = std::move(root); }

TZpRecord* TZpDataProvider::getRecord(TextView name) const {
  return rootRecord_ ? rootRecord_->retrieveRecord(name) : nullptr;
}

TGenericField* TZpDataProvider::findField(const Text& name, const Text& alternateName) const {
  // Unlike registeredLoader, an unregistered type gives nullptr instead of a throw. The alternate
  // name is tried only when the first name finds nothing.
  if (!IsTypeRegister(dataProviderType_)) return nullptr;
  const TDataImport* loader = GetDataClassLoader(dataProviderType_);
  TGenericField* field = loader->fieldByName(name);
  return field != nullptr ? field : loader->fieldByName(alternateName);
}

Text TZpDataProvider::getRecordTypeValue() const {
  if (currentLine_.empty()) return {};
  // The start is 1-based. Example: start 3 and size 2 on "AB12CD" give last = 4 and substr(2, 2) =
  // "12". The long long sum cannot overflow.
  const long long last = static_cast<long long>(recordTypeStart_) + recordTypeSize_ - 1;
  // A line shorter than the last position, a start below 1 or a negative size all give empty text.
  if (recordTypeStart_ < 1 || recordTypeSize_ < 0 || static_cast<long long>(currentLine_.size()) < last) return {};
  return currentLine_.substr(static_cast<std::size_t>(recordTypeStart_ - 1),
                             static_cast<std::size_t>(recordTypeSize_));
}

const Text& TZpDataProvider::getRecordType() {
  // "-1" stays when no record's value matches the current line's value.
  currentRecordType_ = u"-1";
  currentRecordTypeValue_ = getRecordTypeValue();
  // The pre-order walk includes the root itself, and the first matching record wins. The returned
  // reference is overwritten by the next call.
  for (const TZpRecord* record = rootRecord_.get(); record != nullptr; record = record->preOrderNext()) {
    if (record->value == currentRecordTypeValue_) {
      currentRecordType_ = fromUtf8(std::to_string(record->number));
      break;
    }
  }
  return currentRecordType_;
}

bool TZpDataProvider::genericGetFieldsFrom(TDataImport* loader) {
  if (loader == nullptr) return false;
  setDataProviderId(loader->getDataSetId());
  setDataProviderType(loader->getDataSetType());
  // Replaces any earlier field list with a new, empty one.
  fields_ = std::make_unique<TZpList>(true);
  // CSV sources use the two-argument getDictionary with a null second argument.
  if (dataProviderType_ == kCsvType)
    loader->getDictionary(fields_.get(), nullptr);
  else
    loader->getDictionary(fields_.get());
  // Assigned directly, so unlike the setters they do not mark the provider dirty.
  recordTypeStart_ = loader->getRecordTypeStart();
  recordTypeSize_ = loader->getRecordTypeSize();
  // The record tree is reset to a lone empty root.
  rootRecord_ = std::make_unique<TZpRecord>();
  setLayoutFileName(loader->getSourceName());
  setDataFileName(loader->getDataSourceName());
  return true;
}

}  // namespace zpdb
