#pragma once
// Identifier rules: reserved names and the identifier pattern.
#include "zpdb/platform/text.hpp"

namespace zpdb {

// Ignore-number passed to TZpEntity::checkAlias for a name that belongs to no
// variable yet (no variable carries this number).
inline constexpr int kNoVariableNumber = -98765;

// True when the upper-cased name equals an entry of _ZpReserved (false before start-up).
bool IsReservedQor7Name(const Text& name);

// Empty when `name` is an acceptable identifier (a letter, "_" or "@", then
// letters, digits, "_", "@" or "~"); otherwise the catalogue message saying why.
Text CheckIdentifierName(const Text& name);

}  // namespace zpdb
