#pragma once
// The entity and variable sections a workspace writes. The dictionary file
// and the export file that opens a built database share one builder per kind
// of section; the layout chooses each file's key order and conditions:
//
//   entity, dictionary: Name, Label, [Alias], Virtual, [Sensitive], [Parent],
//     [Child], [Brother], Selectable, [RefCode, [RefLabel]], [Weight], Documentation
//   entity, export:     Name, [Label], [Alias], [Parent], [Child], [Brother],
//     Selectable, [RefCode], [RefLabel], Virtual, [FileName], [Weight],
//     [Sensitive], Documentation
//   variable, dictionary: EntName, clause keys, source binding, [value labels], Documentation
//   variable, export:     EntName, Name, Label, Type, version-7 clause keys,
//     [range], [value labels], [Size], Documentation (a BOOL is an INTEGER
//     with the labels 0 False and 1 True)
#include <memory>

#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpEntity;
class TZpVariable;

enum class SectionLayout { kDictionary, kExport };

// The export layout writes the entity's current pointer-file name (a
// non-virtual entity's must be set before).
std::unique_ptr<TDerozevStringList> entitySection(const TZpEntity& entity, SectionLayout layout);
// Notes of the clause writer are appended to `messages` (dictionary layout).
std::unique_ptr<TDerozevStringList> variableSection(TZpVariable& variable, SectionLayout layout, Text& messages);

}  // namespace zpdb
