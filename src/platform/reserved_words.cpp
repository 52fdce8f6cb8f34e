/*
 * Holds the processing language's reserved words, in upper case, and exposes them as _resWordList.
 */
#include "zpdb/platform/reserved_words.hpp"

#include <array>

namespace zpdb {
namespace {

// Statements, operators, constants and type names of the processing language.
constexpr std::array<std::string_view, 54> kReservedWords = {
    "AND",      "OR",        "NOT",       "XOR",       "MOD",         "DIV",
    "IF",       "THEN",      "ELSE",      "ELSEIF",    "ENDIF",       "WHILE",
    "DO",       "ENDWHILE",  "FOR",       "TO",        "STEP",        "NEXT",
    "ENDFOR",   "REPEAT",    "UNTIL",     "BREAK",     "CONTINUE",    "EXIT",
    "RETURN",   "FUNCTION",  "ENDFUNCTION", "PROCEDURE", "ENDPROCEDURE", "CALL",
    "BEGIN",    "END",       "VAR",       "CONST",     "TRUE",        "FALSE",
    "NULL",     "INTEGER",   "REAL",      "STRING",    "BOOL",        "UNICODE",
    "IN",       "IS",        "SELECT",    "WHEN",      "OTHERWISE",   "ENDSELECT",
    "PRINT",    "INCLUDE",   "MISSING",   "NOTAPPLICABLE", "LOWEST",  "HIGHEST",
};

}  // namespace

// A span over the constant array, so it stays valid for the whole program and copies nothing.
const std::span<const std::string_view> _resWordList{kReservedWords};

}  // namespace zpdb
