// The CSV loader: the bytes written as a .csv file, opened through the
// registered loader and walked record by record.
#include "fuzz_support.hpp"

ZPDB_FUZZ_TARGET(csv) {
  zpdb::fuzz::InputScope scope;
  zpdb::fuzz::walkLoader(u"CSV", zpdb::fuzz::writeWorkFile("input.csv", zpdb::fuzz::bytes(data, size)));
  return 0;
}
