#pragma once
// Builds a data provider from a layout description file.
#include <memory>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDerozev;
class TZpDataProvider;

// A provider with the file's fields (in field-section order), its record-type
// tree under an empty root record (rebuilt from "ParentRecord",
// "BrotherRecord" and the "FieldKey" entries; record numbers count from 0 in
// record-section order), the type and record-type position from "General",
// and the file as its layout file. Null on failure, with the reason (naming
// the section at fault) in `errorText`.
std::unique_ptr<TZpDataProvider> readLayoutProvider(const Text& fileName, Text& errorText);
// The same from an opened layout file.
std::unique_ptr<TZpDataProvider> readLayoutProvider(const TDerozev& file, Text& errorText);

}  // namespace zpdb
