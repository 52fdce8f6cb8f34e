#pragma once
// The questions the model asks of lookup tables, kept in one place until the
// lookup class reaches the source module; until then they fail loudly.
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpLookup;

namespace model_bridge {

Text lookupName(const TZpLookup& lookup);

// Conversions between lookups and the list items that hold them.
TZpBaseObject* asItem(TZpLookup* lookup);
TZpLookup* asLookup(TZpBaseObject* item);

}  // namespace model_bridge
}  // namespace zpdb
