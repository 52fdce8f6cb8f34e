// The DBASE loader: the bytes written as a .dbf file, opened through the
// registered loader and walked record by record.
#include "fuzz_support.hpp"

ZPDB_FUZZ_TARGET(dbase) {
  zpdb::fuzz::InputScope scope;
  zpdb::fuzz::walkLoader(u"DBASE", zpdb::fuzz::writeWorkFile("input.dbf", zpdb::fuzz::bytes(data, size)));
  return 0;
}
