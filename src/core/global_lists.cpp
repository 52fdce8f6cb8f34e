// Holder of the exported global string lists.
#include "global_lists.hpp"

#include <map>

#include "zpdb/platform/string_list.hpp"

namespace zpdb {

void ResetGlobalList(TStringList*& global, std::unique_ptr<TStringList> list) {
  // One owner per exported pointer, alive until the list is replaced or freed.
  static std::map<TStringList**, std::unique_ptr<TStringList>> owners;
  std::unique_ptr<TStringList>& owner = owners[&global];
  global = list.get();
  owner = std::move(list);
}

}  // namespace zpdb
