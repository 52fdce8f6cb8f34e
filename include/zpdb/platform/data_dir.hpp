#pragma once
// Where the library's data (message catalogues, settings, examples) is: the
// source tree's data folder while the running program lives in the build
// tree it was built in (tests, the uninstalled command), the installed data
// folder otherwise. An installed program never reads the build machine's checkout.
#include "zpdb/platform/text.hpp"

namespace zpdb {

Text DataDirectory();

}  // namespace zpdb
