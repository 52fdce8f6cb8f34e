#pragma once
// Keys that keep a variable's value sets in its section of the dictionary and
// of the export file:
//   ValueSets=<n>
//   VS<k>=<name>            VS<k>Label=<label>      VS<k>Values=<m>
//   VS<k>V<i>=<codes>;<label>   (codes as the source wrote them: "0:4", "1 3")
// numbered from 1. Nothing is written for a variable without value sets.
#include <vector>

#include "dictionary/source_binding_keys.hpp"

namespace zpdb {

void writeValueSetKeys(const TZpVariable& variable, TDerozevStringList& section);

// Reads the keys into the variable's value sets; a bad count or a missing
// line is returned as a problem (the value set concerned is left out).
std::vector<BindingKeyProblem> readValueSetKeys(TZpVariable& variable, const TDerozevStringList& section);

}  // namespace zpdb
