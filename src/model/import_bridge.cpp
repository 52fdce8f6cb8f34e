// Answers the model's questions about data providers, source fields and lookups.
#include "import_bridge.hpp"

#if __has_include("zpdb/import/data_provider.hpp") && __has_include("zpdb/import/lookup.hpp")
#include "zpdb/import/data_provider.hpp"
#include "zpdb/import/lookup.hpp"
#define ZPDB_MODEL_HAS_IMPORT_CLASSES 1
#else
#include "zpdb/platform/error.hpp"
#endif

namespace zpdb::model_bridge {

#ifdef ZPDB_MODEL_HAS_IMPORT_CLASSES
Text providerId(const TZpDataProvider& provider) { return provider.getDataProviderId(); }
bool providerDirty(const TZpDataProvider& provider) { return provider.getDirty(); }
Text fieldProviderType(const TZpSourceField& field) { return field.getDataProviderType(); }
int fieldProviderTypeIndex(const TZpSourceField& field) { return field.getDataProviderTypeIndex(); }
Text lookupName(const TZpLookup& lookup) { return lookup.getIdent(); }
TZpBaseObject* asItem(TZpDataProvider* provider) { return provider; }
TZpBaseObject* asItem(TZpLookup* lookup) { return lookup; }
TZpDataProvider* asProvider(TZpBaseObject* item) { return static_cast<TZpDataProvider*>(item); }
TZpLookup* asLookup(TZpBaseObject* item) { return static_cast<TZpLookup*>(item); }
#else
namespace {
[[noreturn]] void notAvailable(const char* what) {
  throw ZpErrorManager("Pending", 1, fromUtf8(std::string(what) + " is not available yet"));
}
}  // namespace
Text providerId(const TZpDataProvider&) { notAvailable("TZpDataProvider"); }
bool providerDirty(const TZpDataProvider&) { notAvailable("TZpDataProvider"); }
Text fieldProviderType(const TZpSourceField&) { notAvailable("TZpSourceField"); }
int fieldProviderTypeIndex(const TZpSourceField&) { notAvailable("TZpSourceField"); }
Text lookupName(const TZpLookup&) { notAvailable("TZpLookup"); }
TZpBaseObject* asItem(TZpDataProvider*) { notAvailable("TZpDataProvider"); }
TZpBaseObject* asItem(TZpLookup*) { notAvailable("TZpLookup"); }
TZpDataProvider* asProvider(TZpBaseObject*) { notAvailable("TZpDataProvider"); }
TZpLookup* asLookup(TZpBaseObject*) { notAvailable("TZpLookup"); }
#endif

}  // namespace zpdb::model_bridge
