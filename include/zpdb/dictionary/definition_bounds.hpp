#pragma once
// Definitions no load can use, found without changing the workspace (the full
// definition check also fills in defaults): a source field size below 1,
// decimals outside 0 to TZpVariable::kMaxVariableDecimals, a range item whose
// lower bound is above its upper bound. The definition check reports the same
// findings as errors.
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// One "Variable: NAME" block per variable with findings (CR LF line ends);
// empty when every definition is usable.
Text unusableDefinitions(const TZpWorkspace& workspace);

}  // namespace zpdb
