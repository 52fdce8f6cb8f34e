#pragma once
// Areas: one element of an entity named by its compound code.
//
// Syntax: ENTITY=CODE, where CODE is the element codes along the path from the
// top level down to ENTITY, separated by "." (PROVINCE=07, DISTRICT=07.003),
// or, when every entity on the path has a code variable of fixed width, the
// compound code written without separators (DISTRICT=07003). An element's own
// code is the text of its entity's code variable (compared without trailing
// blanks; as a number for a numeric code variable or a code of digits, so 7
// and 07 are the same code), or its slot number when the entity has no code
// variable. A code no element has may be a value label of the code variable
// (PROVINCE=Highlands), letter case aside. An area keeps the codes as stored.
// CODE "0" or an empty CODE with the root entity's name selects the whole
// database.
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
// Several areas, each "ENTITY=CODE", whose union is kept; every area's entity
// must be `counted` or above it. False with `error` naming the area at fault.
bool selectAreas(Database& db, const std::vector<Text>& specs, TZpEntity* counted, std::vector<Area>& out,
                 Text& error);
// Slots of `counted` under any of `areas`, as sorted ranges that neither
// overlap nor touch (an area inside another adds nothing); every slot when
// `areas` is empty. False with `error` when a pointer file cannot be read.
bool areaSlots(Database& db, const std::vector<Area>& areas, TZpEntity* counted, std::vector<SlotRange>& out,
               Text& error);
// "DISTRICT=07.003, PROVINCE=03"; empty for the whole database.
Text describeAreas(const std::vector<Area>& areas);
// The ranges cut into pieces of at most `most` slots, in order.
std::vector<SlotRange> splitRanges(const std::vector<SlotRange>& ranges, long long most);
// Elements in a set of ranges.
long long slotCount(const std::vector<SlotRange>& ranges);

// Finds the element of `entity` with dotted or compound code `code`.
bool findArea(Database& db, TZpEntity* entity, const Text& code, Area& out, Text& error);

// Width of an entity's own code inside a compound code (its code variable's
// external size, else its stored width); 0 without a code variable.
int codeWidth(TZpEntity* entity);

// Own code and label of element `slot` of `entity` (label empty without a
// label variable or value label).
bool elementCode(Database& db, TZpEntity* entity, long long slot, Text& code, Text& error);
bool elementLabel(Database& db, TZpEntity* entity, long long slot, const Text& code, Text& label, Text& error);

}  // namespace zpdb::query
