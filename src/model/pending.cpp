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

// storage
void TZpVariable::storeInteger(double) { notAvailable("TZpVariable::storeInteger"); }

// storage
void TZpVariable::storeReal(double) { notAvailable("TZpVariable::storeReal"); }

// storage
void TZpVariable::storeStringChar(const std::string&) { notAvailable("TZpVariable::storeStringChar"); }

// storage
void TZpVariable::storeStringUnicode(const Text&) { notAvailable("TZpVariable::storeStringUnicode"); }

// storage
void TZpVariable::setValidNotApp(bool) { notAvailable("TZpVariable::setValidNotApp"); }

// storage
bool TZpVariable::closeVarFile() { notAvailable("TZpVariable::closeVarFile"); }

// storage
bool TZpVariable::openVar() { notAvailable("TZpVariable::openVar"); }

// storage
Text TZpVariable::getStringValue() const { notAvailable("TZpVariable::getStringValue"); }

// storage
void TZpVariable::setStringValue(const Text&) { notAvailable("TZpVariable::setStringValue"); }

// storage
bool TZpEntity::getStartEndSlot(long long, long long) { notAvailable("TZpEntity::getStartEndSlot"); }

// storage
int TZpEntity::getAllPopulation() { notAvailable("TZpEntity::getAllPopulation"); }

// import
bool TZpVariable::referFields() { notAvailable("TZpVariable::referFields"); }

}  // namespace zpdb
