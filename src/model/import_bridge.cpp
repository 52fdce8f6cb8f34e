// Answers the model's questions about data providers and source fields.
#include "import_bridge.hpp"

#include "zpdb/source/data_provider.hpp"

namespace zpdb::model_bridge {

Text providerId(const TZpDataProvider& provider) { return provider.getDataProviderId(); }
bool providerDirty(const TZpDataProvider& provider) { return provider.getDirty(); }
Text fieldProviderType(const TZpSourceField& field) { return field.getDataProviderType(); }
int fieldProviderTypeIndex(const TZpSourceField& field) { return field.getDataProviderTypeIndex(); }
// Implicit upcast; the provider stays the same object.
TZpBaseObject* asItem(TZpDataProvider* provider) { return provider; }
// No runtime check is made, so the item must really be a TZpDataProvider.
TZpDataProvider* asProvider(TZpBaseObject* item) { return static_cast<TZpDataProvider*>(item); }


}  // namespace zpdb::model_bridge
