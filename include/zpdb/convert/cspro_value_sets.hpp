#pragma once
// The value sets of a CSPro dictionary's items, kept with the variables made
// from them so that queries can use them as recodes.
#include <map>
#include <vector>

#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/core/value_label.hpp"

namespace zpdb {

class TZpWorkspace;

namespace cspro {

// Every value set of every item, by the item's name upper-cased, in the order
// of the dictionary. Values marked special (missing, not applicable, default)
// are left out: they are the variable's absent-value codes, never recoded.
std::map<Text, std::vector<TZpValueSet>> itemValueSets(const Lines& lines);

}  // namespace cspro

// Gives each variable of the workspace whose source field is an item of the
// dictionary (or an occurrence "NAME_j" of one) that item's value sets.
// Returns the number of variables given value sets.
int AttachCsproValueSets(const cspro::Lines& lines, TZpWorkspace& workspace);

}  // namespace zpdb
