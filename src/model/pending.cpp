// Operations used across modules whose owning module has not built them yet.
// Each throws ZpErrorManager so a missing piece fails loudly; the owning module
// deletes the block when it defines the function.
#include <string>

#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb {
namespace {
[[noreturn]] void notAvailable(const char* what) {
  throw ZpErrorManager("Pending", 1, fromUtf8(std::string(what) + " is not available yet"));
}
}  // namespace

// import
void TZpVariable::readLookUp(const Text&) { notAvailable("TZpVariable::readLookUp"); }

// import
bool TZpVariable::readLookupList() { notAvailable("TZpVariable::readLookupList"); }

}  // namespace zpdb
