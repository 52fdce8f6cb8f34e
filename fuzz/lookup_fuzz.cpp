// Lookup files: the bytes imported and checked as a lookup table, with the
// separator and the check mode taken from the first byte.
#include <map>

#include "fuzz_support.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/source/lookup.hpp"

ZPDB_FUZZ_TARGET(lookup) {
  using namespace zpdb;
  if (size == 0) return 0;
  fuzz::startCore();
  fuzz::InputScope scope;
  TZpLookup lookup;
  lookup.setDataFile(fromFsPath(fuzz::writeWorkFile("table.txt", fuzz::bytes(data + 1, size - 1))));
  lookup.setSeparator(data[0] % 5);
  lookup.setMaxMessages(50);
  std::map<Text, int> counts;
  TStringList messages;
  (void)lookup.consistencyCheck((data[0] >> 3) % 4, counts, &messages);
  ZPDB_FUZZ_CHECK(messages.Count() <= 60, "the message limit holds");
  return 0;
}
