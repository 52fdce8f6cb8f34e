#pragma once
// Global type tables: variable types, storage formats, data-provider types and
// reserved words. The position of an entry is its numeric code; 0 means none.
// The tables exist between InitializeStructures() and CloseSystemCoreRegistry().
#include <string>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TStringList;

// Variable types: positions in _QorVariableTypes.
enum eQorVarType : int {
  vtNone = 0,
  vtInteger = 1,
  vtReal = 2,
  vtString = 3,
  vtUnicode = 4,
  vtBool = 5,
};

// Storage formats: positions in _QorDataSetTypes.
enum eQorDataSetType : int {
  dsNone = 0,
  dsBin = 1,
  dsPck = 2,
  dsChr = 3,
  dsDbase = 4,
  dsLng = 5,
  dsSng = 6,
  dsInt = 7,
  dsDbl = 8,
  dsUni = 9,
  dsBool = 10,
  dsSpss = 11,
  dsLookup = 12,
  dsByte = 13,
  dsAsciiM = 14,
  dsAscii1 = 15,
  dsEmpty = 16,
  dsUtf8 = 17,
};

// Data-provider types: positions in _DataProviderTypes.
enum eDataProviderType : int {
  dpNone = 0,
  dpCspro = 1,
  dpDbase = 2,
  dpSpss = 3,
  dpLookup = 4,
  dpAsciiM = 5,
  dpAscii1 = 6,
  dpCsv = 7,
  dpStata = 8,
  dpCsdb = 9,
};

// Text kinds of text variables.
enum eTextKind : int {
  tkAnsi = 0,
  tkUtf16 = 1,
  tkUtf8 = 2,
};

// The global tables (null before start-up and after shut-down).
extern TStringList* _QorVariableTypes;
extern TStringList* _QorDataSetTypes;
extern TStringList* _DataProviderTypes;
extern TStringList* _ZpReserved;

// Case-insensitive position of `name` in a table; -1 when absent or when the
// table does not exist.
int TypeTableIndexOf(const TStringList* table, const Text& name);
// Text of the entry at `index`; throws ZpErrorManager ("ZpLib", 211) when the
// table is missing or the index is outside it.
Text TypeTableText(const TStringList* table, int index);

}  // namespace zpdb
