// The loader registry: registration records in order, name lookups ignoring case.
#include "zpdb/core/loader_registry.hpp"

#include "zpdb/core/data_import.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// Null before InitDataClassLoader and again after DestroyDataClassLoader. Each lookup below tests
// it, and registry() raises error 106 while it is null.
TLoaderManager* _pLoaderManager = nullptr;

namespace {

// The registry object itself; _pLoaderManager observes it.
std::unique_ptr<TLoaderManager>& registryOwner() {
  static std::unique_ptr<TLoaderManager> owner;
  return owner;
}

}  // namespace

TLoaderManager::TLoaderManager() = default;

// Each record's loader pointer is moved into a unique_ptr and cleared before the record is reset,
// so the loader is deleted here and the record no longer points to it when it is destroyed.
TLoaderManager::~TLoaderManager() {
  for (auto& record : list_) {
    std::unique_ptr<TDataImport> loader(record->loader);
    record->loader = nullptr;
    loader.reset();
    record.reset();
  }
}

void TLoaderManager::add(std::unique_ptr<TDataProviderProperties> properties) {
  list_.push_back(std::move(properties));
}

// Linear SameText search where the first match wins, so with duplicate names a later registration
// is never found; -1 when absent.
int TLoaderManager::indexOf(TextView name) const {
  for (std::size_t i = 0; i < list_.size(); ++i)
    if (SameText(list_[i]->name, name)) return static_cast<int>(i);
  return -1;
}

// An out-of-range index, including the -1 from indexOf, yields null instead of raising.
TDataProviderProperties* TLoaderManager::at(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return list_[static_cast<std::size_t>(index)].get();
}

// A second call keeps the existing registry and its records.
TLoaderManager* InitDataClassLoader() {
  auto& owner = registryOwner();
  if (!owner) owner = std::make_unique<TLoaderManager>();
  _pLoaderManager = owner.get();
  return _pLoaderManager;
}

// The global pointer is cleared before the owner is reset, so lookups made while loaders are being
// destroyed find no registry.
void DestroyDataClassLoader() {
  if (_pLoaderManager == nullptr) return;
  _pLoaderManager = nullptr;
  registryOwner().reset();
}

namespace {

constexpr const char* kSection = "DataImport";
constexpr int kErrorNoRegistry = 106;
constexpr int kErrorNotRegistered = 107;

[[noreturn]] void raiseNoRegistry() {
  throw ZpErrorManager(kSection, kErrorNoRegistry, Text(), u"The loader registry does not exist");
}

[[noreturn]] void raiseNotRegistered(Text what) {
  throw ZpErrorManager(kSection, kErrorNotRegistered, std::move(what),
                       u"Loader type [%1] is not registered");
}

TLoaderManager& registry() {
  if (_pLoaderManager == nullptr) raiseNoRegistry();
  return *_pLoaderManager;
}

}  // namespace

// Ownership is taken before registry() can throw, so the properties are freed even when no
// registry exists; a null argument is ignored.
void RegisterLoader(TDataProviderProperties* properties) {
  std::unique_ptr<TDataProviderProperties> owned(properties);
  TLoaderManager& manager = registry();
  if (owned) manager.add(std::move(owned));
}

// Raises when no registry exists, unlike IsLoaderTypeRegistered, which then returns false, as it
// also does for an empty name.
bool IsTypeRegister(TextView name) { return registry().indexOf(name) >= 0; }

bool IsLoaderTypeRegistered(TextView name) {
  return _pLoaderManager != nullptr && !name.empty() && _pLoaderManager->indexOf(name) >= 0;
}

TDataImport* GetDataClassLoader(TextView name) {
  if (_pLoaderManager == nullptr) raiseNotRegistered(Text(name));
  const TDataProviderProperties* record = _pLoaderManager->at(_pLoaderManager->indexOf(name));
  if (record == nullptr) raiseNotRegistered(Text(name));
  return record->loader;
}

// Raises error 107, with the index as text, only when no registry exists; an out-of-range index
// returns null.
TDataImport* GetDataClassLoader(int index) {
  if (_pLoaderManager == nullptr) raiseNotRegistered(fromUtf8(std::to_string(index)));
  const TDataProviderProperties* record = _pLoaderManager->at(index);
  return record == nullptr ? nullptr : record->loader;
}

int GetNumClassLoaderRegistered() { return registry().count(); }

}  // namespace zpdb
