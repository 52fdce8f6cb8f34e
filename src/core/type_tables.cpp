// The global type tables and their lookups.
#include "zpdb/core/type_tables.hpp"

#include "zpdb/platform/error.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// The type tables are null until InitializeStructures builds them and become null again after
// CloseSystemCoreRegistry.
TStringList* _QorVariableTypes = nullptr;
TStringList* _QorDataSetTypes = nullptr;
TStringList* _DataProviderTypes = nullptr;
TStringList* _ZpReserved = nullptr;

// Returns the index of the first entry that matches regardless of letter case, or -1 when the
// table is null or no entry matches.
int TypeTableIndexOf(const TStringList* table, const Text& name) {
  if (table == nullptr) return -1;
  for (int i = 0; i < table->Count(); ++i)
    if (SameText(table->Strings(i), name)) return i;
  return -1;
}

// Unlike the lookup above, this throws instead of returning a marker: error 101 when the table is
// null, and error 211 with the index when the index is outside 0..Count()-1.
Text TypeTableText(const TStringList* table, int index) {
  if (table == nullptr) throw ZpErrorManager("ZpLib", 101);
  if (index < 0 || index >= table->Count()) throw ZpErrorManager("ZpLib", 211, static_cast<long long>(index));
  return table->Strings(index);
}

}  // namespace zpdb
