#include "zpdb/platform/compiler_init.hpp"

namespace zpdb {

TInitCompiler _initCompiler;

}  // namespace zpdb
