// A built database opened for answers, from crafted files: the input holds
// the export dictionary and the pointer and data files it names ("@@@ name"
// lines, see fuzz_support.hpp; the first file is "database.dic"). Every
// entity is descended into from the root, every variable opened and
// tabulated. Pointer entries may be huge, negative or decreasing, data files
// short or long: each is refused or answered, never read out of bounds.
#include <algorithm>

#include "fuzz_support.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/query/database.hpp"
#include "zpdb/query/tabulate.hpp"

ZPDB_FUZZ_TARGET(database) {
  using namespace zpdb;
  fuzz::startCore();
  fuzz::InputScope scope;
  (void)fuzz::writeWorkFiles(fuzz::bytes(data, size), "database.dic");
  query::Database db;
  if (!db.open(fromFsPath(fuzz::workFile("database.dic")))) return 0;
  TZpEntity* root = db.root();
  if (root == nullptr) return 0;
  int walked = 0;
  for (TZpEntity* entity = root; entity != nullptr && walked < 64; entity = entity->preOrderNext(), ++walked) {
    query::SlotRange range;
    range.first = 1;
    range.last = db.population(root);
    query::SlotRange below;
    if (!db.descend(root, range, entity, below)) continue;
    // As tables ask: a window of slots at a time.
    std::vector<long long> owners;
    query::SlotRange window = below;
    window.last = std::min(below.last, below.first + 4095);
    (void)db.ancestorSlots(root, entity, window, owners);
    for (int i = 0; i < entity->getCount() && i < 16; ++i) {
      TZpVariable* variable = entity->getVariable(i);
      if (!db.openVariable(variable)) continue;
      query::Tabulator tabulator(db);
      query::TableRequest request;
      request.variables = {entity->getName() + u"." + variable->getName()};
      query::Table table;
      if (tabulator.prepare(request)) (void)tabulator.run(table);
    }
  }
  return 0;
}
