#pragma once
// Areas: one element of an entity named by its compound code.
//
// Syntax: ENTITY=CODE, where CODE is the element codes along the path from the
// top level down to ENTITY, separated by "." (PROVINCE=07, DISTRICT=07.003),
// or, when every entity on the path has a code variable of fixed width, the
// compound code written without separators (DISTRICT=07003). An element's own
// code is the text of its entity's code variable (compared without trailing
// blanks; numerically for a numeric code variable, so 7 and 07 are the same
// code), or its slot number when the entity has no code variable. CODE "0" or
// an empty CODE with the root entity's name selects the whole database.
#include <vector>

#include "zpdb/query/database.hpp"

namespace zpdb::query {

struct Area {
  TZpEntity* entity = nullptr;  // the root for the whole database
  long long slot = 1;
  std::vector<Text> codes;      // own codes from the top level down
  Text compoundCode() const;    // the codes joined without separators
  Text dottedCode() const;      // the codes joined with "."
};

// Parses "ENTITY=CODE" and finds the element; false with `error`.
bool selectArea(Database& db, const Text& spec, Area& out, Text& error);
// Finds the element of `entity` with dotted or compound code `code`.
bool findArea(Database& db, TZpEntity* entity, const Text& code, Area& out, Text& error);

// Own code and label of element `slot` of `entity` (label empty without a
// label variable or value label).
bool elementCode(Database& db, TZpEntity* entity, long long slot, Text& code, Text& error);
bool elementLabel(Database& db, TZpEntity* entity, long long slot, const Text& code, Text& label, Text& error);

}  // namespace zpdb::query
