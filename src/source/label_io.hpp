#pragma once
// Items of the dictionary-file form of providers' fields and record types:
// non-negative integers and texts through the label streams. A negative
// integer is refused on writing, since the reader takes it for a failure.
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb::label_io {

inline bool writeInt(File& handle, int value) { return value >= 0 && WriteShortInteger(handle, value); }
inline bool writeText(File& handle, TextView text) { return SerializeOutLabel(handle, text); }
inline bool writeFlag(File& handle, bool flag) { return WriteShortInteger(handle, flag ? 1 : 0); }

inline bool readInt(File& handle, int& value) {
  value = ReadShortInteger(handle);
  return value >= 0;
}
inline bool readText(File& handle, Text& text) { return readLabel(handle, text); }
inline bool readFlag(File& handle, bool& flag) {
  int value = 0;
  if (!readInt(handle, value)) return false;
  flag = value != 0;
  return true;
}

}  // namespace zpdb::label_io
