#pragma once
// Qualified names ENTITY.VARIABLE resolved against a workspace.
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpWorkspace;
class TZpEntity;
class TZpVariable;

// A resolved qualified name; entity or variable may be null.
struct TZpVarNameRecord {
  Text varName;  // text after the first "." (empty when nothing follows)
  Text entName;  // text before the first "."
  TZpVariable* variable = nullptr;
  TZpEntity* entity = nullptr;
};

// Entity part: trimmed text before the first "."; the name as given without a
// dot; empty when the dot comes first.
Text ExtractEntName(const Text& name);
// Variable part: trimmed text after the first "." (empty without one, when the
// dot comes first or when nothing follows it).
Text ExtractVarName(const Text& name);

// Resolves `name` (entity and variable by name or alias, any case; then the
// local variables, exact case). Null when there is no dot or it comes first.
std::unique_ptr<TZpVarNameRecord> GetVarName(const TZpWorkspace* workspace, const Text& name,
                                             const TZpList* localVariables);

// The record of the name whose entity lies deepest (the earliest name for
// equal entities); null when a name cannot be resolved.
std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b);
std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c);
std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c, const Text& d);
std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c, const Text& d, const Text& e);

}  // namespace zpdb
