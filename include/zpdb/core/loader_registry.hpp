#pragma once
// The process-wide registry of import loaders: one shared, long-lived loader
// per data-provider type name. Created at library start-up, destroyed at
// shut-down; the registry owns the registration records and their loaders.
#include <memory>
#include <vector>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDataImport;

// One registration: the type name and the loader registered under it.
class TDataProviderProperties : public TZpBaseObject {
 public:
  Text name;
  // Owned by the registry once the record is registered; null in a fresh record.
  TDataImport* loader = nullptr;
};

// The registry object. Registrations keep their order; name lookups ignore
// letter case and find the first match (no duplicate check on append).
class TLoaderManager : public TZpBaseObject {
 public:
  TLoaderManager();
  // Deletes each registered loader and then its record, in registration order.
  ~TLoaderManager() override;
  TLoaderManager(const TLoaderManager&) = delete;
  TLoaderManager& operator=(const TLoaderManager&) = delete;

  // Appends the record and takes it (and its loader).
  void add(std::unique_ptr<TDataProviderProperties> properties);
  int count() const { return static_cast<int>(list_.size()); }
  // Position of the first registration whose name equals `name` ignoring case; -1 if none.
  int indexOf(TextView name) const;
  // Record at `index` (0-based); null when out of range.
  TDataProviderProperties* at(int index) const;

 private:
  std::vector<std::unique_ptr<TDataProviderProperties>> list_;
};

// The registry; null before InitDataClassLoader and after DestroyDataClassLoader.
extern TLoaderManager* _pLoaderManager;

// Creates the registry and publishes it in _pLoaderManager. When a registry
// already exists it is kept (its loaders stay valid) and returned.
TLoaderManager* InitDataClassLoader();
// Deletes the registry with every registration and loader; sets _pLoaderManager to null.
void DestroyDataClassLoader();
// Appends the registration (no duplicate check); the registry takes the record.
// Raises DataImport 106 when there is no registry.
void RegisterLoader(TDataProviderProperties* properties);
// Whether some registered name equals `name` ignoring case. Raises DataImport 106 without registry.
bool IsTypeRegister(TextView name);
// The same question asked by code that runs with or without a registry:
// false without one and for an empty name; never raises.
bool IsLoaderTypeRegistered(TextView name);
// The loader registered under `name`; raises DataImport 107 when absent or without registry.
TDataImport* GetDataClassLoader(TextView name);
// The loader at registration position `index` (from 0); null when `index` is
// not below the count. Raises DataImport 107 without registry.
TDataImport* GetDataClassLoader(int index);
// Number of registrations. Raises DataImport 106 without registry.
int GetNumClassLoaderRegistered();

}  // namespace zpdb
