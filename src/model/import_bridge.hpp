#pragma once
// The few questions the model asks of the import classes (data providers
// and source fields), kept in one place so the model compiles on its own.
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpDataProvider;
class TZpSourceField;

namespace model_bridge {

Text providerId(const TZpDataProvider& provider);
bool providerDirty(const TZpDataProvider& provider);
Text fieldProviderType(const TZpSourceField& field);
int fieldProviderTypeIndex(const TZpSourceField& field);

// Conversions between the import classes and the list items that hold them.
TZpBaseObject* asItem(TZpDataProvider* provider);
TZpDataProvider* asProvider(TZpBaseObject* item);

}  // namespace model_bridge
}  // namespace zpdb
