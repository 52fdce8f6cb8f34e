// TZpRecordReference: a record type's item, stored by name and resolved to a
// record type or a source field of the provider.
#include "label_io.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"

namespace zpdb {

namespace {
// Kind tags in the stream. Kind 0 is followed by a record name. Kind 1 is followed by a record
// name and a field name.
constexpr int kRecordKind = 0;
constexpr int kFieldKind = 1;
}  // namespace

TZpRecordReference::TZpRecordReference() = default;

TZpRecordReference::~TZpRecordReference() = default;

// An unresolved record reference falls back to the stored recordName. A field reference writes the
// field's own record name before the field name.
bool TZpRecordReference::serializeOut(File& handle) const {
  using namespace label_io;
  if (field == nullptr)
    return writeInt(handle, kRecordKind) && writeText(handle, record != nullptr ? record->name : recordName);
  return writeInt(handle, kFieldKind) && writeText(handle, field->record) && writeText(handle, field->name);
}

bool TZpRecordReference::serializeIn(File& handle) {
  using namespace label_io;
  int kind = 0;
  // The text after the kind fills recordName for both kinds. Only kind 0 clears fieldName, and any
  // other kind value reads a field name next.
  if (!readInt(handle, kind) || !readText(handle, recordName)) return false;
  if (kind == kRecordKind) {
    fieldName.clear();
    return true;
  }
  return readText(handle, fieldName);
}

bool TZpRecordReference::serializeIn(TZpDataProvider* provider, File& handle) {
  if (!serializeIn(handle)) return false;
  // Fails only on a read error. A null provider or an unknown field name leaves field unchanged
  // and still succeeds.
  if (provider != nullptr && !fieldName.empty()) field = provider->getField(fieldName);
  return true;
}

bool TZpRecordReference::resolve(TZpDataProvider* from) {
  if (from == nullptr) return false;
  // A non-empty fieldName selects the field lookup, and otherwise recordName selects a record. The
  // other pointer is cleared either way, so at most one of the two is set.
  if (!fieldName.empty()) {
    record = nullptr;
    field = from->getField(fieldName);
    return field != nullptr;
  }
  field = nullptr;
  record = from->getRecord(recordName);
  return record != nullptr;
}

bool TZpRecordReference::setReferences(TZpDataProvider* from) {
  if (!resolve(from)) return false;
  // provider is stored only after the reference resolves. The void* overload resolves without
  // storing it.
  provider = from;
  return true;
}

bool TZpRecordReference::setReferences(void* from) { return resolve(static_cast<TZpDataProvider*>(from)); }

void TZpRecordReference::setSourceFieldReference(TZpDataProvider* from, TZpSourceField* target) {
  provider = from;
  record = nullptr;
  field = target;
  fieldName = target != nullptr ? target->name : Text();
}

Text TZpRecordReference::getName() const {
  if (field != nullptr) return field->name;
  return record != nullptr ? record->name : Text();
}

}  // namespace zpdb
