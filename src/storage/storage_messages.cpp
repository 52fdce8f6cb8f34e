// Catalogue texts of the storage module, with their English defaults.
#include "storage_common.hpp"

#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"

namespace zpdb::storage {

// The second argument is the English default text; the later arguments fill [%1], [%2] and [%3] in
// order.
Text msgFileBusy(const Text& path) {
  return MLDBGetMessage("System.Common.FileBusy", u"Cannot Update file [%1]. It may probably be busy", path);
}

Text msgBadWidth(int width, const Text& format, const Text& variable) {
  // The width is turned into text with ToString before it fills [%1].
  return MLDBGetMessage("Variable.storage.badWidth",
                        u"Storage width [%1] is not allowed for storage format [%2] of variable [%3]",
                        ToString(width), format, variable);
}

Text msgNoWriter(const Text& format, const Text& variable) {
  return MLDBGetMessage("Variable.saveFileInit.noWriter",
                        u"Storage format [%1] of variable [%2] has no data file to write", format, variable);
}

Text msgNotStarted(const Text& variable) {
  return MLDBGetMessage("Variable.write.notStarted",
                        u"The data file of variable [%1] was not started for writing", variable);
}

Text msgNoReader(const Text& format, const Text& variable) {
  return MLDBGetMessage("Variable.openQorVar.noReader",
                        u"Storage format [%1] of variable [%2] cannot be read", format, variable);
}

Text msgNoDataFile(const Text& path) {
  return MLDBGetMessage("Variable.openQorVar.noFile", u"Data file [%1] does not exist", path);
}

// failPastEnd chooses this text for slots of 1 or more, that is, slots beyond the data file's end.
Text msgPastEnd(long long slot, const Text& path) {
  return MLDBGetMessage("Variable.read.pastEnd", u"Slot [%1] is past the last element of data file [%2]",
                        ToString(slot), path);
}

// failPastEnd chooses this text for slots below 1, because slots count from 1.
Text msgBadSlot(long long slot, const Text& path) {
  return MLDBGetMessage("Variable.read.badSlot", u"Slot [%1] does not exist in data file [%2]; slots count from 1",
                        ToString(slot), path);
}

// Raised by loadWindow and readZPCHR when openQorVar has not sized the read buffer, and by readPtr
// when no pointer file is open.
Text msgNotOpened(const Text& variable) {
  return MLDBGetMessage("Variable.read.notOpened", u"Variable [%1] was not opened for reading", variable);
}

Text msgConversion(const Text& variable, const Text& reason) {
  return MLDBGetMessage("Variable.write.conversion", u"The value of variable [%1] cannot be converted: [%2]",
                        variable, reason);
}

Text msgPointerPastEnd(long long entry, const Text& path) {
  // Used by the entity pointer readers, with the entry number as given even when it is 0 or
  // negative.
  return MLDBGetMessage("Entity.pointer.pastEnd", u"Entry [%1] is past the end of pointer file [%2]",
                        ToString(entry), path);
}

}  // namespace zpdb::storage
