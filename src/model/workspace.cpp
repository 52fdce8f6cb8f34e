// TZpWorkspace: identity, the entity tree, workspace-wide walks, data
// providers and lookups.
#include "zpdb/model/workspace.hpp"

#include <vector>

#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb {

namespace {
// Length of a stored date: YYYYMMDD.
constexpr std::size_t kDateLength = 8;

// Walks in pre-order through preOrderNext, starting at root itself. A null root makes no call.
// Every workspace-wide walk below builds on it, so each parent is visited before its children.
template <class Fn>
void forEachEntity(TZpEntity* root, Fn&& fn) {
  for (TZpEntity* e = root; e != nullptr; e = e->preOrderNext()) fn(*e);
}

// The static_cast relies on the entity's variable list holding only TZpVariable objects.
template <class Fn>
void forEachVariable(TZpEntity& entity, Fn&& fn) {
  for (TZpBaseObject* item : entity.getVariables()) fn(*static_cast<TZpVariable*>(item));
}

// Throws Workspace error 211 with the index as parameter. Every indexed getter here shares it.
[[noreturn]] void indexOutOfRange(int index) { throw ZpErrorManager("Workspace", 211, static_cast<long long>(index)); }
}  // namespace

// The name comes from the localized message store, with "Untitled" as the default. initialPath
// starts equal to path.
TZpWorkspace::TZpWorkspace() {
  ws_.path = MLDBGetMessage("Common.Messages.New", u"Untitled");
  ws_.initialPath = ws_.path;
}

TZpWorkspace::~TZpWorkspace() { clean(); }

// The destructor also calls this. Only the dates and the owned objects go; path, the further texts
// and the dirty flag keep their values.
void TZpWorkspace::clean() {
  ws_.createdDate.clear();
  ws_.updatedDate.clear();
  // The variables point at providers and fields: the tree goes first.
  ws_.rootEntity.reset();
  // Lookups and providers are released after the tree. With both lists absent, their counts read 0
  // and their getters return null.
  ws_.lookups.reset();
  ws_.dataProviders.reset();
}

// The new entity is bound to this workspace, but this call does not place it in the tree.
std::unique_ptr<TZpEntity> TZpWorkspace::newEntity() { return std::make_unique<TZpEntity>(this); }

std::unique_ptr<TZpVariable> TZpWorkspace::newVariable(TZpEntity*) { return nullptr; }

// Valid indices run from 0 to kFurtherTextCount - 1. Any other index throws before the array is
// touched.
const Text& TZpWorkspace::getFurtherText(int index) const {
  if (index < 0 || index >= kFurtherTextCount) indexOutOfRange(index);
  return ws_.further[index];
}

void TZpWorkspace::setFurtherText(int index, const Text& text) {
  if (index < 0 || index >= kFurtherTextCount) indexOutOfRange(index);
  ws_.further[index] = text;
}

// Keeps at most the first eight characters. A date followed by a time keeps only the date, and a
// shorter text is stored whole.
void TZpWorkspace::setCreatedDate(const Text& date) { ws_.createdDate = date.substr(0, kDateLength); }

void TZpWorkspace::setUpdatedDate(const Text& date) { ws_.updatedDate = date.substr(0, kDateLength); }

// Takes ownership and destroys any previous tree. A non-null root is rebound to this workspace and
// loses any parent. The workspace is marked dirty even when root is null, and the returned pointer
// stays owned here.
TZpEntity* TZpWorkspace::setRootEntity(std::unique_ptr<TZpEntity> root) {
  ws_.rootEntity = std::move(root);
  if (ws_.rootEntity) {
    ws_.rootEntity->setWorkspace(this);
    ws_.rootEntity->setParent(nullptr);
  }
  ws_.dirty = true;
  return ws_.rootEntity.get();
}

// Hands the whole tree to the caller and leaves no root, so later walks see an empty tree. The
// dirty flag is not touched.
std::unique_ptr<TZpEntity> TZpWorkspace::releaseRootEntity() { return std::move(ws_.rootEntity); }

// The workspace counts as dirty when its own flag is set or when any registered provider reports
// dirty. Null list items are skipped.
bool TZpWorkspace::getDirty() const {
  if (ws_.dirty) return true;
  if (!ws_.dataProviders) return false;
  for (TZpBaseObject* item : *ws_.dataProviders)
    if (item != nullptr && static_cast<TZpDataProvider*>(item)->getDirty()) return true;
  return false;
}

TZpEntity* TZpWorkspace::retrieveEntity(const Text& name) const {
  return ws_.rootEntity ? ws_.rootEntity->retrieveEntity(name) : nullptr;
}

// Indices follow the walk from 0. The root gets 0, its first child 1, then that child's
// descendants, and only then the root's later children.
void TZpWorkspace::setPreOrder() {
  int index = 0;
  forEachEntity(ws_.rootEntity.get(), [&](TZpEntity& e) { e.setPreOrderIndex(index++); });
}

// Pre-order indices are refreshed first. Entities and variables use two separate counters, and
// variable numbers run on across entities. For example, a root with 2 variables and one child with
// 3 gives entities 0 and 1, and variables 0-1 then 2-4.
void TZpWorkspace::reNumber() {
  setPreOrder();
  int entityNumber = 0;
  int variableNumber = 0;
  forEachEntity(ws_.rootEntity.get(), [&](TZpEntity& e) {
    e.setNumber(entityNumber++);
    forEachVariable(e, [&](TZpVariable& v) { v.setNumber(variableNumber++); });
  });
}

// Marks only variables. Entity referred and active flags stay as they are, unlike in deReferAll.
void TZpWorkspace::referAll() {
  forEachEntity(ws_.rootEntity.get(), [](TZpEntity& e) { forEachVariable(e, [](TZpVariable& v) { v.setReferred(true); }); });
}

// Clears active and referred on every entity, and referred on every variable.
void TZpWorkspace::deReferAll() {
  forEachEntity(ws_.rootEntity.get(), [](TZpEntity& e) {
    e.setActive(false);
    e.setReferred(false);
    forEachVariable(e, [](TZpVariable& v) { v.setReferred(false); });
  });
}

void TZpWorkspace::setSecondary(int value) {
  forEachEntity(ws_.rootEntity.get(), [value](TZpEntity& e) { e.setSecondary(value); });
}

// Only entities that have a label variable are touched. Both window ends are set to -1.
void TZpWorkspace::cleanVariableLabelSlots() {
  forEachEntity(ws_.rootEntity.get(), [](TZpEntity& e) {
    if (TZpVariable* label = e.getLabelVariable()) {
      label->setWindowFirst(-1);
      label->setWindowLast(-1);
    }
  });
}

namespace {
// Gives every entity its slot range under its parent's range (the root has
// the single slot 1) and sums the element counts of the non-root entities
// that `counted` accepts.
template <class Pred>
int sumPopulation(TZpEntity* root, Pred&& counted) {
  // With no tree the result is 0, which is distinct from the -1 of an unreadable count.
  if (root == nullptr) return 0;
  // The root's range is fixed at 1..1, and the root is never added to the total.
  root->setStartSlot(1);
  root->setEndSlot(1);
  long long total = 0;
  // Pre-order reaches each parent before its children, so the parent's slot range is already set
  // when a child reads it.
  for (TZpEntity* e = root->preOrderNext(); e != nullptr; e = e->preOrderNext()) {
    TZpEntity* parent = e->getParent()->buscaNoVirtual(true);
    // A pointer file that cannot be read makes the count unknown.
    if (!e->getStartEndSlot(parent->getEndSlot(), parent->getStartSlot())) return -1;
    // A range of 3..7 adds 5. Slots are set even on entities that counted rejects, so their
    // children still find a parent range.
    if (counted(*e)) total += e->getEndSlot() - e->getStartSlot() + 1;
  }
  // The sum is kept in long long and narrowed to int only here.
  return static_cast<int>(total);
}
}  // namespace

int TZpWorkspace::getAllPopulation() {
  return sumPopulation(ws_.rootEntity.get(), [](const TZpEntity&) { return true; });
}

// After deReferAll no entity is active, so the result is 0, or -1 when a slot range cannot be
// read.
int TZpWorkspace::getAllActivePopulation() {
  return sumPopulation(ws_.rootEntity.get(), [](const TZpEntity& e) { return e.getActive(); });
}

// A null entity gives -1, the same value as an unreadable count.
int TZpWorkspace::getAllPopulation(TZpEntity* entity) { return entity == nullptr ? -1 : entity->getAllPopulation(); }

// True when at least one entity in the tree has a weight variable.
bool TZpWorkspace::hasAnyEntityWeight() const {
  bool found = false;
  forEachEntity(ws_.rootEntity.get(), [&](TZpEntity& e) { found = found || e.getWeightVariable() != nullptr; });
  return found;
}

bool TZpWorkspace::isMultiDisciplinary() const {
  // The tree is a single chain exactly when no entity has a brother.
  for (TZpEntity* e = ws_.rootEntity.get(); e != nullptr; e = e->preOrderNext())
    if (e->getNextBrother() != nullptr) return true;
  return false;
}

// Checks each entity's name and then its alias against the names and aliases of earlier entities.
// An entity's own texts are recorded only after its check, so an alias equal to its own name
// passes. On the first repeat, lastError receives the message with the repeated text and the
// method returns false. For example, A with alias X followed by B named X fails on B's name.
bool TZpWorkspace::checkEntityAliasNames() {
  std::vector<Text> seen;
  const auto repeated = [&](const Text& text) {
    for (const Text& earlier : seen)
      if (earlier == text) return true;
    return false;
  };
  for (TZpEntity* e = ws_.rootEntity.get(); e != nullptr; e = e->preOrderNext()) {
    // An empty alias is neither checked nor recorded, so entities without aliases never clash with
    // each other.
    const bool hasAlias = !e->getAlias().empty();
    for (const Text* text : {&e->getName(), &e->getAlias()}) {
      if (text == &e->getAlias() && !hasAlias) continue;
      if (repeated(*text)) {
        ws_.lastError = MLDBGetMessage("WorkSpace.CheckEntityAliasNames.Duplicate",
                                       u"Entity name or alias [%1] already exists in database", *text);
        return false;
      }
    }
    seen.push_back(e->getName());
    if (hasAlias) seen.push_back(e->getAlias());
  }
  return true;
}

// Tells whether alias may go to the entity named name. That entity is skipped, and the result is
// false when any other entity already uses alias as its name or its alias. lastError is not
// written.
bool TZpWorkspace::checkEntityAlias(const Text& name, const Text& alias) const {
  for (TZpEntity* e = ws_.rootEntity.get(); e != nullptr; e = e->preOrderNext()) {
    if (e->getName() == name) continue;
    if (e->getName() == alias || e->getAlias() == alias) return false;
  }
  return true;
}

// ---- data providers ----

void TZpWorkspace::addDataProvider(std::unique_ptr<TZpDataProvider> provider) {
  // A null provider throws Workspace error 101. The list is created on first use, so a workspace
  // with no providers holds no list at all.
  if (!provider) throw ZpErrorManager("Workspace", 101);
  if (!ws_.dataProviders) ws_.dataProviders = std::make_unique<TZpList>(true);
  ws_.dataProviders->Add(std::move(provider));
}

// With no list yet, any index gives null. Once the list exists, an out-of-range index throws.
TZpDataProvider* TZpWorkspace::getDataProvider(int index) const {
  if (!ws_.dataProviders) return nullptr;
  if (index < 0 || index >= ws_.dataProviders->Count()) indexOutOfRange(index);
  return static_cast<TZpDataProvider*>(ws_.dataProviders->Items(index));
}

TZpDataProvider* TZpWorkspace::getDataProvider(const Text& id) const {
  if (!ws_.dataProviders) return nullptr;
  for (TZpBaseObject* item : *ws_.dataProviders) {
    auto* provider = static_cast<TZpDataProvider*>(item);
    if (provider != nullptr && provider->getDataProviderId() == id) return provider;
  }
  return nullptr;
}

int TZpWorkspace::getDataProvidersCount() const { return ws_.dataProviders ? ws_.dataProviders->Count() : 0; }

// True when at least one provider is registered, whatever its state.
bool TZpWorkspace::getDataProvidersStatus() const { return getDataProvidersCount() > 0; }

// Each entity first drops the provider on its own side. Then any variables still pointing at it
// are detached, and the provider leaves the list.
void TZpWorkspace::removeDataProvider(const Text& id) {
  forEachEntity(ws_.rootEntity.get(), [&](TZpEntity& e) { e.removeDataProvider(id); });
  removeDataProviderNoVariables(id);
}

// An unknown id changes nothing. Removing a provider here never sets the dirty flag.
void TZpWorkspace::removeDataProviderNoVariables(const Text& id) {
  TZpDataProvider* provider = getDataProvider(id);
  if (provider == nullptr) return;
  // Detaching reads the provider's field list, so it runs before the provider leaves the list.
  detachDataProvider(*provider);
  ws_.dataProviders->Remove(provider);
}

// A variable is detached when it names this provider or when its source field is in the provider's
// field list. Its provider and its field are then both set to null. Variables tied only to other
// providers stay as they are.
void TZpWorkspace::detachDataProvider(const TZpDataProvider& provider) {
  const TZpList* fields = provider.getFields();
  forEachEntity(ws_.rootEntity.get(), [&](TZpEntity& e) {
    forEachVariable(e, [&](TZpVariable& v) {
      TZpSourceField* field = v.getSourceField();
      const bool fieldOfProvider = field != nullptr && fields != nullptr && fields->IndexOf(field) >= 0;
      if (v.getDataProvider() != &provider && !fieldOfProvider) return;
      v.setDataProvider(nullptr);
      v.setSourceField(nullptr);
    });
  });
}

// ---- lookups ----

void TZpWorkspace::addLookup(std::unique_ptr<TZpLookup> lookup) {
  // Same rules as for providers: a null lookup throws, and the list is created on first use.
  if (!lookup) throw ZpErrorManager("Workspace", 101);
  if (!ws_.lookups) ws_.lookups = std::make_unique<TZpList>(true);
  ws_.lookups->Add(std::move(lookup));
}

TZpLookup* TZpWorkspace::getLookup(const Text& name) const {
  if (!ws_.lookups) return nullptr;
  for (TZpBaseObject* item : *ws_.lookups) {
    auto* lookup = static_cast<TZpLookup*>(item);
    if (lookup != nullptr && lookup->getIdent() == name) return lookup;
  }
  return nullptr;
}

// No list gives null for any index. With a list, an index outside 0..Count-1 throws.
TZpLookup* TZpWorkspace::getLookupIndex(int index) const {
  if (!ws_.lookups) return nullptr;
  if (index < 0 || index >= ws_.lookups->Count()) indexOutOfRange(index);
  return static_cast<TZpLookup*>(ws_.lookups->Items(index));
}

int TZpWorkspace::getLookupCount() const { return ws_.lookups ? ws_.lookups->Count() : 0; }

// Matching is by ident through getLookup, so only the first lookup with that ident is removed.
bool TZpWorkspace::removeLookup(const Text& name) {
  TZpLookup* lookup = getLookup(name);
  if (lookup == nullptr) return false;  // nothing changed: the dirty flag stays as it was
  ws_.lookups->Remove(lookup);
  ws_.dirty = true;
  return true;
}

// An empty path, or one that is not an existing directory, is ignored silently. On success, the
// global last data directory follows the new path.
void TZpWorkspace::setWorkspaceDir(const Text& path) {
  if (path.empty() || !directoryExists(toFsPath(path))) return;
  ws_.workspaceDir = path;
  _RcfGlobals.setDataLastDir(path);
}

}  // namespace zpdb
