#pragma once
// What a loader does with a record it cannot read: one message naming the
// file, the record number and the reason, sent to the loader's OnError and
// kept as the last error; then the walk goes on with the next record or stops,
// as the caller chose.
#include <string_view>

#include "zpdb/core/data_import.hpp"

namespace zpdb::loaders {

class RecordErrors {
 public:
  // Whether a bad record ends the walk (the default) or is skipped.
  void setStopOnBadRecord(bool stop) { stopOnBadRecord_ = stop; }
  bool stopOnBadRecord() const { return stopOnBadRecord_; }

  // Reports record `record` (from 1) of `file`; true when the walk goes on.
  bool badRecord(TDataImport& loader, const Text& file, long long record, const Text& reason);
  // A failure that is not tied to a record (the file cannot be opened or is not of the format).
  void fail(const Text& message) { lastError_ = message; }

  const Text& lastError() const { return lastError_; }
  long long badRecordCount() const { return badRecords_; }
  void reset() {
    lastError_.clear();
    badRecords_ = 0;
  }

 private:
  Text lastError_;
  long long badRecords_ = 0;
  bool stopOnBadRecord_ = true;
};

}  // namespace zpdb::loaders
