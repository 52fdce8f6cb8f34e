// Answers the model's questions about data providers, source fields and lookups.
#include "import_bridge.hpp"

#include "zpdb/source/data_provider.hpp"

#if __has_include("zpdb/source/lookup.hpp")
#include "zpdb/source/lookup.hpp"
#define ZPDB_MODEL_HAS_LOOKUPS 1
#else
#include <string>

#include "zpdb/platform/error.hpp"
#endif

namespace zpdb::model_bridge {

Text providerId(const TZpDataProvider& provider) { return provider.getDataProviderId(); }
bool providerDirty(const TZpDataProvider& provider) { return provider.getDirty(); }
Text fieldProviderType(const TZpSourceField& field) { return field.getDataProviderType(); }
int fieldProviderTypeIndex(const TZpSourceField& field) { return field.getDataProviderTypeIndex(); }
TZpBaseObject* asItem(TZpDataProvider* provider) { return provider; }
TZpDataProvider* asProvider(TZpBaseObject* item) { return static_cast<TZpDataProvider*>(item); }

#ifdef ZPDB_MODEL_HAS_LOOKUPS
Text lookupName(const TZpLookup& lookup) { return lookup.getIdent(); }
TZpBaseObject* asItem(TZpLookup* lookup) { return lookup; }
TZpLookup* asLookup(TZpBaseObject* item) { return static_cast<TZpLookup*>(item); }
#else
// Lookup tables are built with the lookup-file reader; until then a lookup
// cannot reach the workspace and these fail loudly.
namespace {
[[noreturn]] void lookupsNotAvailable() {
  throw ZpErrorManager("Pending", 1, Text(u"TZpLookup is not available yet"));
}
}  // namespace
Text lookupName(const TZpLookup&) { lookupsNotAvailable(); }
TZpBaseObject* asItem(TZpLookup*) { lookupsNotAvailable(); }
TZpLookup* asLookup(TZpBaseObject*) { lookupsNotAvailable(); }
#endif

}  // namespace zpdb::model_bridge
