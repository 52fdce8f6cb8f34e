// Element codes read from a source: kept apart from the other load hooks
// because it is the one hook that loads a value through the import module.
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"

namespace zpdb {

bool TZpEntity::loadEntityCode() {
  codes_.previousCode = codes_.currentCode;
  TZpVariable* code = getCodeVariable();
  if (code == nullptr || !code->loadInputData()) return false;
  if (!checkEntityCode()) return false;
  codes_.currentCode = code->getStringValue();
  codes_.codeChanged = codes_.previousCode != codes_.currentCode;
  return true;
}

}  // namespace zpdb
