// Answers the model's questions about lookups. Lookup tables are built with
// the lookup-file reader; until then a lookup cannot reach the workspace and
// these fail loudly.
#include "import_bridge.hpp"

#include "zpdb/platform/error.hpp"

namespace zpdb::model_bridge {

namespace {
[[noreturn]] void lookupsNotAvailable() {
  throw ZpErrorManager("Pending", 1, Text(u"TZpLookup is not available yet"));
}
}  // namespace

Text lookupName(const TZpLookup&) { lookupsNotAvailable(); }
TZpBaseObject* asItem(TZpLookup*) { lookupsNotAvailable(); }
TZpLookup* asLookup(TZpBaseObject*) { lookupsNotAvailable(); }

}  // namespace zpdb::model_bridge
