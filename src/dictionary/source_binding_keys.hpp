#pragma once
// Keys that keep a variable's source binding (provider type, provider, field,
// record type, start, size) for fixed-column ("ASCIIM", "ASCII1") and "DBASE"
// sources in its dictionary section. The general separated AS keys describe
// these variables by storage format, which would drop the binding; these keys
// replace them for such variables so that a save and a read keep it. A
// "LOOKUP" variable keeps the name of its lookup table in "Field".
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDerozevStringList;
class TZpVariable;
class TZpWorkspace;

// True for the source types whose binding these keys carry.
bool usesSourceBindingKeys(const TZpVariable& variable);

// Replaces the AS keys of the section by the binding keys when the variable
// uses them (nothing otherwise).
void writeSourceBindingKeys(const TZpVariable& variable, TDerozevStringList& section);

struct BindingKeyProblem {
  Text key;
  Text message;
};

// After the general AS keys were read: restores the binding of a variable
// whose "DataSetType" names a provider type. "FileName" names a provider of
// `workspace` by identifier when one exists (kept as the source identifier,
// no data file), otherwise it is a file relative to the workspace directory.
// Unreadable numbers are returned as problems.
std::vector<BindingKeyProblem> readSourceBindingKeys(TZpVariable& variable, const TDerozevStringList& section,
                                                     const TZpWorkspace& workspace);

}  // namespace zpdb
