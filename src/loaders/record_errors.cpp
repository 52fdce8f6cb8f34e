// Bad-record reports of the loaders (see the header).
#include "loaders/record_errors.hpp"

#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"

namespace zpdb::loaders {

bool RecordErrors::badRecord(TDataImport& loader, const Text& file, long long record, const Text& reason) {
  ++badRecords_;
  lastError_ = MLDBGetMessage("Loaders.record.bad", u"File [%1], record [%2]: [%3]", file, ToString(record), reason);
  if (loader.OnError) loader.OnError(lastError_);
  return !stopOnBadRecord_;
}

}  // namespace zpdb::loaders
