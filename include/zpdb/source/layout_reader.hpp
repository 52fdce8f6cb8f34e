#pragma once
// Builds a data provider from a layout description file (format:
// docs/formats/layout_file.md).
//
// The provider returned holds:
// - every field of the file, one TZpSourceField per "Field<n>" section, in
//   section order, with the blank rules applied (blankIsNotApplicable);
// - its record-type tree under an empty, unnamed root record: each record
//   under its "ParentRecord" (none: under the root), brothers in section
//   order except that a record with a "BrotherRecord" is directly followed by
//   that brother; the key fields from the "FieldKey<n>" entries, pointing at
//   the provider's own fields; record numbers count from 0 in section order;
// - the type ("DataSetType"), record-type start and size from "General", the
//   identifier of the first field that gives a "DataSetId", and the file as
//   its layout file name. The provider is not dirty.
// Not set: the data file name, and the items and head records that checking a
// questionnaire needs (the layout file does not describe them).
//
// Null on failure, with the reason naming the section at fault in
// `errorText`: a missing "General", field or record section, a field section
// without a valid Name, Size or Start, a parent, brother or key field that is
// named but absent, a record name given twice, parents or brothers in a
// circle, or an "ASCIIM" layout with records but no record-type position.
// Nothing is raised for bad file content.
#include <memory>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDerozev;
class TZpDataProvider;

// Reads the file first (UTF-8, UTF-16 with a byte-order mark or Windows-1252).
std::unique_ptr<TZpDataProvider> readLayoutProvider(const Text& fileName, Text& errorText);
// The same from an opened layout file.
std::unique_ptr<TZpDataProvider> readLayoutProvider(const TDerozev& file, Text& errorText);

// The other way: the provider's description as the sections of an empty
// layout file ("General", "Field<n>" per field in order, "Record<n>" per
// record type in tree order), which readLayoutProvider reads back to the same
// fields and record tree. False with the reason in `errorText` when a field
// has no start or size (a source read through a loader has no layout) or a
// section cannot be added.
bool writeLayoutSections(const TZpDataProvider& provider, TDerozev& file, Text& errorText);

}  // namespace zpdb
