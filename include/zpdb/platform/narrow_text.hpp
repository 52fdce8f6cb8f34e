#pragma once
// UTF-16 text converted to narrow text.
#include <string>

#include "zpdb/platform/text.hpp"

namespace zpdb {

// Windows-1252 bytes (the suite's 8-bit code page); other characters become "?".
std::string QorString(TextView text);
// UTF-8, for libraries that take UTF-8 text.
std::string QorUniToStd(TextView text);
// Windows-1252 into `out`; false when some character had to become "?".
bool QorUniToString(TextView text, std::string& out);

}  // namespace zpdb
