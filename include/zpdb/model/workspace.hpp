#pragma once
// TZpWorkspace: the root of one data dictionary. The class gathers operations of several modules; each module
// adds its declarations and its state in its own region below and implements
// them in a .cpp of its own module.
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpEntity;
class TZpWorkspace;
class TZpVariable;
class TZpDataProvider;
class TZpLookup;

class TZpWorkspace : public TZpBaseObject {
 public:
  // ==== tree and definition (model) ====

  // ==== dictionary file, checks and file names (dictionary) ====

  // ==== pointer files, slots and area codes (storage) ====

  // ==== load program (storage) ====

  // ==== sources and loading (import) ====

 private:
  // ==== state: tree and definition (model) ====

  // ==== state: dictionary (dictionary) ====

  // ==== state: pointer files, slots and area codes (storage) ====

  // ==== state: sources and loading (import) ====
};

}  // namespace zpdb
