// The STATA loader: the bytes written as a .dta file, opened through the
// registered loader and walked record by record.
#include "fuzz_support.hpp"

ZPDB_FUZZ_TARGET(stata) {
  zpdb::fuzz::InputScope scope;
  zpdb::fuzz::walkLoader(u"STATA", zpdb::fuzz::writeWorkFile("input.dta", zpdb::fuzz::bytes(data, size)));
  return 0;
}
