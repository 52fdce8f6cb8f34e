#pragma once
// Ownership of the exported global string lists (type tables, chart lists):
// the exported names stay plain pointers while the objects are held here.
#include <memory>

namespace zpdb {

class TStringList;

// Makes `global` point to `list` (null frees), freeing the list it held.
void ResetGlobalList(TStringList*& global, std::unique_ptr<TStringList> list);

}  // namespace zpdb
