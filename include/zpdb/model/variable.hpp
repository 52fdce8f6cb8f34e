#pragma once
// TZpVariable: one variable of an entity. The class gathers operations of
// several modules; each module adds its declarations and its state struct in
// its own region below and implements them in a .cpp of its own module.
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpEntity;
class TZpWorkspace;
class TRange;
class TZpValueLabel;
class TZpDataProvider;
class TZpSourceField;

class TZpVariable : public TZpBaseObject {
 public:
  // ==== definition (model) ====

  // ==== clauses (dictionary) ====

  // ==== ranges and value labels (dictionary) ====

  // ==== definition checks and file names (dictionary) ====

  // ==== writing (storage) ====

  // ==== reading (storage) ====

  // ==== load program (storage) ====

  // ==== sources and loading (import) ====

 private:
  // ==== state: definition (model) ====

  // ==== state: clauses (dictionary) ====

  // ==== state: ranges and value labels (dictionary) ====

  // ==== state: definition checks (dictionary) ====

  // ==== state: writing (storage) ====

  // ==== state: reading (storage) ====

  // ==== state: sources and loading (import) ====
};

}  // namespace zpdb
