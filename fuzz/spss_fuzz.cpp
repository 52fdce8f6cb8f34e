// The SPSS loader: the bytes written as a .sav file, opened through the
// registered loader and walked record by record.
#include "fuzz_support.hpp"

ZPDB_FUZZ_TARGET(spss) {
  zpdb::fuzz::InputScope scope;
  zpdb::fuzz::walkLoader(u"SPSS", zpdb::fuzz::writeWorkFile("input.sav", zpdb::fuzz::bytes(data, size)));
  return 0;
}
