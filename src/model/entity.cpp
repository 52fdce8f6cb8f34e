// TZpEntity: the entity tree, its walks, selection links and variable list.
#include "zpdb/model/entity.hpp"

#include <unordered_set>
#include <utility>

#include "zpdb/source/data_provider.hpp"
#include "zpdb/core/identifiers.hpp"
#include "zpdb/core/number_registry.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/text_utils.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {

namespace {
// upperName must already be upper-cased. Only the candidate is converted here.
bool sameUpper(const Text& upperName, const Text& candidate) { return UpperCase(candidate) == upperName; }

// Name or non-empty alias of the variable equals the upper-cased name.
bool variableMatches(const TZpVariable& variable, const Text& upperName) {
  return sameUpper(upperName, variable.getName()) ||
         (!variable.getAlias().empty() && sameUpper(upperName, variable.getAlias()));
}
}  // namespace

// create() resets the tree, then the workspace pointer is stored.
TZpEntity::TZpEntity(TZpWorkspace* workspace) {
  create();
  tree_.workspace = workspace;
}

TZpEntity::~TZpEntity() {
  // Brother chains can be long: free them iteratively rather than by recursion.
  std::unique_ptr<TZpEntity> brother = std::move(tree_.nextBrother);
  while (brother) brother = std::move(brother->tree_.nextBrother);
  // clean() then releases the children, whose destructors free their own brother chains the same
  // way.
  clean();
}

// The workspace pointer survives the reset. Every other tree field returns to its default.
void TZpEntity::create() {
  TZpWorkspace* workspace = tree_.workspace;
  clean();
  tree_ = Tree{};
  tree_.workspace = workspace;
}

// Children are released recursively through their destructors. Brothers are released in a loop.
// The code, label and weight links are cleared, along with the variable list.
void TZpEntity::clean() {
  tree_.firstChild.reset();
  std::unique_ptr<TZpEntity> brother = std::move(tree_.nextBrother);
  while (brother) brother = std::move(brother->tree_.nextBrother);
  tree_.codeVariable = nullptr;
  tree_.labelVariable = nullptr;
  tree_.weightVariable = nullptr;
  tree_.variables.Clear();
}

// Without a workspace, this does nothing.
void TZpEntity::setDirty(bool dirty) {
  if (tree_.workspace != nullptr) tree_.workspace->setDirty(dirty);
}

void TZpEntity::setName(const Text& name) {
  // Each setter marks the workspace dirty only when the value actually changes.
  if (tree_.name == name) return;
  tree_.name = name;
  setDirty(true);
}

void TZpEntity::setAlias(const Text& alias) {
  if (tree_.alias == alias) return;
  tree_.alias = alias;
  setDirty(true);
}

void TZpEntity::setLabel(const Text& label) {
  if (tree_.label == label) return;
  tree_.label = label;
  setDirty(true);
}

void TZpEntity::setDocumentation(const Text& documentation) {
  if (tree_.documentation == documentation) return;
  tree_.documentation = documentation;
  setDirty(true);
}

void TZpEntity::setSensitiveCases(int cases) {
  if (tree_.sensitiveCases == cases) return;
  tree_.sensitiveCases = cases;
  setDirty(true);
}

void TZpEntity::setIsVirtual(bool isVirtual) {
  if (tree_.isVirtual == isVirtual) return;
  tree_.isVirtual = isVirtual;
  setDirty(true);
}

// ---- linking ----

TZpEntity* TZpEntity::addChild(std::unique_ptr<TZpEntity> entity) {
  if (!entity) throw ZpErrorManager("Entity", 101);
  // With an existing first child, the new entity goes to the end of the brother chain. addBrother
  // copies the first child's parent, which is this entity.
  if (tree_.firstChild) return tree_.firstChild->addBrother(std::move(entity));
  // Each linked entity gets a fresh number.
  entity->setNumber(NumberAssignNew());
  entity->tree_.parent = this;
  entity->tree_.workspace = tree_.workspace;
  tree_.firstChild = std::move(entity);
  setDirty(true);
  return tree_.firstChild.get();
}

TZpEntity* TZpEntity::addBrother(std::unique_ptr<TZpEntity> entity) {
  if (!entity) throw ZpErrorManager("Entity", 101);
  // The walk finds the last brother. The new entity takes this entity's parent and workspace.
  TZpEntity* last = this;
  while (last->tree_.nextBrother) last = last->tree_.nextBrother.get();
  entity->setNumber(NumberAssignNew());
  entity->tree_.parent = tree_.parent;
  entity->tree_.workspace = tree_.workspace;
  last->tree_.nextBrother = std::move(entity);
  setDirty(true);
  return last->tree_.nextBrother.get();
}

TZpEntity* TZpEntity::insertChild(TZpEntity* before, std::unique_ptr<TZpEntity> child) {
  if (!child) throw ZpErrorManager("Entity", 101);
  TZpEntity* previous = nullptr;
  // When before is the first child, the new child goes in front. When before is nullptr and
  // children exist, the walk stops at the last child, so the new child is appended.
  if (before != tree_.firstChild.get()) {
    previous = tree_.firstChild.get();
    while (previous != nullptr && previous->tree_.nextBrother.get() != before)
      previous = previous->tree_.nextBrother.get();
    // `before` is not a child of this entity: the tree stays as it was.
    if (previous == nullptr) throw ZpErrorManager("Entity", 102, before->getName());
  }
  TZpEntity* inserted = child.get();
  child->setNumber(NumberAssignNew());
  child->tree_.parent = this;
  child->tree_.workspace = tree_.workspace;
  // slot is the owning pointer being replaced. The child takes over its former occupant as its
  // next brother.
  std::unique_ptr<TZpEntity>& slot = previous == nullptr ? tree_.firstChild : previous->tree_.nextBrother;
  child->tree_.nextBrother = std::move(slot);
  slot = std::move(child);
  setDirty(true);
  return inserted;
}

namespace {
// Parent and workspace links of an entity and the brothers after it.
void bindChain(TZpEntity* first, TZpEntity* parent, TZpWorkspace* workspace) {
  for (TZpEntity* e = first; e != nullptr; e = e->getNextBrother()) {
    e->setParent(parent);
    e->setWorkspace(workspace);
  }
}
}  // namespace

std::unique_ptr<TZpEntity> TZpEntity::setFirstChild(std::unique_ptr<TZpEntity> child) {
  // The whole new chain is bound to this parent and workspace. Links anywhere in this tree to
  // variables of the former chain and its brothers are cleared, and the former chain goes back to
  // the caller.
  std::unique_ptr<TZpEntity> former = std::move(tree_.firstChild);
  tree_.firstChild = std::move(child);
  bindChain(tree_.firstChild.get(), this, tree_.workspace);
  detachEntities(former.get(), true);
  setDirty(true);
  return former;
}

std::unique_ptr<TZpEntity> TZpEntity::setNextBrother(std::unique_ptr<TZpEntity> brother) {
  // Same as setFirstChild, but the new chain takes this entity's parent, as brothers do.
  std::unique_ptr<TZpEntity> former = std::move(tree_.nextBrother);
  tree_.nextBrother = std::move(brother);
  bindChain(tree_.nextBrother.get(), tree_.parent, tree_.workspace);
  detachEntities(former.get(), true);
  setDirty(true);
  return former;
}

// Only a direct child is found, otherwise nullptr. No links are cleared and no dirty flag is set.
// The returned entity keeps its parent pointer.
std::unique_ptr<TZpEntity> TZpEntity::unlinkChild(TZpEntity* child) {
  std::unique_ptr<TZpEntity> unlinked;
  if (tree_.firstChild.get() == child) {
    unlinked = std::move(tree_.firstChild);
    tree_.firstChild = std::move(unlinked->tree_.nextBrother);
    return unlinked;
  }
  for (TZpEntity* previous = tree_.firstChild.get(); previous != nullptr;
       previous = previous->tree_.nextBrother.get()) {
    if (previous->tree_.nextBrother.get() == child) {
      unlinked = std::move(previous->tree_.nextBrother);
      previous->tree_.nextBrother = std::move(unlinked->tree_.nextBrother);
      return unlinked;
    }
  }
  return nullptr;
}

std::unique_ptr<TZpEntity> TZpEntity::deleteChild(const Text& name, bool free) {
  // retrieveEntity also searches deeper levels and following brothers. A match that is not a
  // direct child fails in unlinkChild and yields nullptr.
  TZpEntity* found = retrieveEntity(name);
  if (found == nullptr || found == this) return nullptr;
  std::unique_ptr<TZpEntity> child = unlinkChild(found);
  if (!child) return nullptr;
  // Only the child's own subtree is detached, not its former brothers, which stay in the tree.
  detachEntities(child.get(), false);
  setDirty(true);
  // With free set, the unlinked child is destroyed when this function returns.
  if (free) return nullptr;
  // Handed back detached: a walk from it must not climb into this tree.
  child->tree_.parent = nullptr;
  return child;
}

void TZpEntity::clearStructure() {
  // Links to variables of the children and the brothers are cleared before those entities are
  // destroyed.
  detachEntities(tree_.firstChild.get(), true);
  detachEntities(tree_.nextBrother.get(), true);
  tree_.firstChild.reset();
  std::unique_ptr<TZpEntity> brother = std::move(tree_.nextBrother);
  while (brother) brother = std::move(brother->tree_.nextBrother);
  setDirty(true);
}

// ---- walks ----

TZpEntity* TZpEntity::preOrderNext() const { return preOrderNext(nullptr); }

TZpEntity* TZpEntity::preOrderNext(const TZpEntity* stop) const {
  // This is a pre-order step: the first child, otherwise the next brother of this entity or of the
  // nearest ancestor below stop.
  if (tree_.firstChild) return tree_.firstChild.get();
  return preOrderNextBrother(stop);
}

TZpEntity* TZpEntity::preOrderNextBrother() const { return preOrderNextBrother(nullptr); }

TZpEntity* TZpEntity::preOrderNextBrother(const TZpEntity* stop) const {
  const TZpEntity* current = this;
  // The climb ends at stop, so stop's own brothers are never returned.
  while (current != nullptr && current != stop) {
    if (current->tree_.nextBrother) return current->tree_.nextBrother.get();
    current = current->tree_.parent;
  }
  return nullptr;
}

bool TZpEntity::isAncestor(const TZpEntity* entity) const {
  if (entity == nullptr) return false;
  for (const TZpEntity* p = tree_.parent; p != nullptr; p = p->tree_.parent)
    if (p == entity) return true;
  return false;
}

bool TZpEntity::isAncestor(const Text& name) const {
  // The name must match exactly and case-sensitively, unlike retrieveEntity.
  for (const TZpEntity* p = tree_.parent; p != nullptr; p = p->tree_.parent)
    if (p->tree_.name == name) return true;
  return false;
}

TZpEntity* TZpEntity::retrieveEntity(const Text& name) {
  // Names and non-empty aliases are compared case-insensitively. The first match in pre-order
  // wins.
  const Text upper = UpperCase(name);
  // Pre-order over this entity, its subtree and its following brothers.
  for (TZpEntity* e = this; e != nullptr; e = walkNext(e))
    if (sameUpper(upper, e->tree_.name) || (!e->tree_.alias.empty() && sameUpper(upper, e->tree_.alias)))
      return e;
  return nullptr;
}

// The pre-order walk is the same as retrieveEntity's. It returns the first entity with both
// numbers equal.
TZpEntity* TZpEntity::getEntityFromBL(int branch, int level) {
  for (TZpEntity* e = this; e != nullptr; e = walkNext(e))
    if (e->tree_.branchNumber == branch && e->tree_.levelNumber == level) return e;
  return nullptr;
}

TZpEntity* TZpEntity::walkNext(TZpEntity* e) const {
  // The walk is bounded by this entity's parent. It covers this entity's subtree and its following
  // brothers with their subtrees.
  if (e->tree_.firstChild) return e->tree_.firstChild.get();
  // Climb, but never above this entity's parent level.
  while (e != nullptr && !e->tree_.nextBrother) {
    e = e->tree_.parent;
    // Reaching this entity's parent level ends the walk.
    if (e == tree_.parent) e = nullptr;
  }
  return e != nullptr ? e->tree_.nextBrother.get() : nullptr;
}

std::unique_ptr<TStringList> TZpEntity::getChildrenList() const {
  auto list = std::make_unique<TStringList>();
  for (const TZpEntity* c = tree_.firstChild.get(); c != nullptr; c = c->tree_.nextBrother.get())
    list->Add(c->tree_.name);
  return list;
}

std::unique_ptr<TStringList> TZpEntity::getChildrenList(bool onlySelectable) const {
  // Only children whose getSelectable is true are listed, which requires a code variable.
  if (!onlySelectable) return getChildrenList();
  auto list = std::make_unique<TStringList>();
  for (const TZpEntity* c = tree_.firstChild.get(); c != nullptr; c = c->tree_.nextBrother.get())
    if (c->getSelectable()) list->Add(c->tree_.name);
  return list;
}

namespace {
// "NAMES" gives the name, and "LABELS" gives the trimmed label or the name. Any other mode joins
// them, so name "HH" with label " Household " gives "HH-Household".
Text entityNameForm(const Text& mode, const Text& name, const Text& label) {
  const Text trimmed = Trim(label);
  if (mode == u"NAMES") return name;
  if (mode == u"LABELS") return trimmed.empty() ? name : trimmed;
  return trimmed.empty() ? name : name + u"-" + trimmed;
}
}  // namespace

Text TZpEntity::getEntityName(const Text& mode, Text& parentText) const {
  // parentText is left untouched when there is no parent.
  if (tree_.parent != nullptr)
    parentText = entityNameForm(mode, tree_.parent->tree_.name, tree_.parent->tree_.label);
  return entityNameForm(mode, tree_.name, tree_.label);
}

TZpEntity* TZpEntity::buscaNoVirtual(bool flag) {
  // A non-virtual entity returns itself only when flag is set. Otherwise the search starts from
  // the parent and climbs over virtual ancestors, stopping at the root even if the root is
  // virtual.
  if (!tree_.isVirtual && flag) return this;
  if (tree_.parent == nullptr) return this;
  TZpEntity* p = tree_.parent;
  while (p->tree_.isVirtual && p->tree_.parent != nullptr) p = p->tree_.parent;
  return p;
}

bool TZpEntity::isSameEntity(TZpEntity* entity) {
  if (entity == nullptr) return false;
  // Both sides are reduced the same way, so a virtual entity matches its nearest non-virtual
  // ancestor.
  return buscaNoVirtual(true) == entity->buscaNoVirtual(true);
}

void TZpEntity::setBranch() {
  // A non-zero branch number is copied upward while each entity is its parent's first child and
  // the parent has none yet.
  for (TZpEntity* e = this; e->tree_.branchNumber != 0 && e->tree_.parent != nullptr;) {
    TZpEntity* parent = e->tree_.parent;
    if (parent->tree_.branchNumber != 0 || parent->tree_.firstChild.get() != e) return;
    parent->tree_.branchNumber = e->tree_.branchNumber;
    e = parent;
  }
}

void TZpEntity::activateBranch() {
  // This entity and every ancestor up to the root are marked active.
  for (TZpEntity* e = this; e != nullptr; e = e->tree_.parent) e->tree_.active = true;
}

// ---- selection ----

bool TZpEntity::getSelectable() const { return tree_.codeVariable != nullptr && tree_.selectable; }

void TZpEntity::setSelectable(bool selectable) {
  // A non-root entity without a code variable cannot become selectable, and the request is ignored
  // silently. Clearing drops the code and label links but keeps the weight link.
  if (selectable && tree_.parent != nullptr && tree_.codeVariable == nullptr) return;
  tree_.selectable = selectable;
  if (!selectable) {
    tree_.codeVariable = nullptr;
    tree_.labelVariable = nullptr;
  }
  setDirty(true);
}

bool TZpEntity::isAnySelectable() const {
  // This entity, each following brother, and all their descendants are checked recursively.
  for (const TZpEntity* e = this; e != nullptr; e = e->tree_.nextBrother.get()) {
    if (e->getSelectable()) return true;
    if (e->tree_.firstChild && e->tree_.firstChild->isAnySelectable()) return true;
  }
  return false;
}

bool TZpEntity::isAnySelectableUnder() const {
  return tree_.firstChild != nullptr && tree_.firstChild->isAnySelectable();
}

void TZpEntity::replaceLinkedVariable(TZpVariable*& link, TZpVariable* variable, bool openAnyType) {
  // Equal pointers, including both null, change nothing.
  if (variable == link) return;
  if (variable == nullptr) {
    link->closeVarFile();
    link = nullptr;
    setDirty(true);
    return;
  }
  // The new variable's buffer is opened before the old link is closed. It is opened only for
  // string variables unless openAnyType is set.
  if ((openAnyType || variable->getVarTypeIndex() == vtString) && !variable->isBufferAllocated())
    variable->openVar();
  if (link != nullptr) link->closeVarFile();
  link = variable;
  setDirty(true);
}

void TZpEntity::setCodeVariable(TZpVariable* variable) { replaceLinkedVariable(tree_.codeVariable, variable, false); }

void TZpEntity::setLabelVariable(TZpVariable* variable) { replaceLinkedVariable(tree_.labelVariable, variable, false); }

void TZpEntity::setWeightVariable(TZpVariable* variable) { replaceLinkedVariable(tree_.weightVariable, variable, true); }

void TZpEntity::setSensitive(bool sensitive) {
  tree_.sensitive = sensitive;
  setDirty(true);
}

// ---- variables ----

void TZpEntity::setVariables(TZpList&& list) {
  // The incoming items move into an owning list, which is swapped in. Afterward taken holds the
  // former variables.
  TZpList taken(true);
  while (list.Count() > 0) {
    std::unique_ptr<TZpBaseObject> item = list.Extract(0);
    taken.Add(item.release());
  }
  std::swap(tree_.variables, taken);
  // The former variables that are not listed again are destroyed with `taken`.
  detachVariables([&](const TZpVariable* v) {
    // Links to former variables that are absent from the new list are cleared everywhere in the
    // tree.
    return taken.IndexOf(const_cast<TZpVariable*>(v)) >= 0 && tree_.variables.IndexOf(const_cast<TZpVariable*>(v)) < 0;
  });
  // This entity's own links must also point into its new list, or they become null.
  const auto stillListed = [this](TZpVariable*& link) {
    if (link != nullptr && tree_.variables.IndexOf(link) < 0) link = nullptr;
  };
  stillListed(tree_.codeVariable);
  stillListed(tree_.labelVariable);
  stillListed(tree_.weightVariable);
  setDirty(true);
}

TZpVariable* TZpEntity::getVariable(int index) const {
  // An out-of-range index throws error 211 with that index.
  if (index < 0 || index >= tree_.variables.Count()) throw ZpErrorManager("Entity", 211, static_cast<long long>(index));
  return tree_.variables.at<TZpVariable>(index);
}

bool TZpEntity::checkExistence(const TZpVariable* variable) const {
  if (variable == nullptr) return false;
  return checkAlias(variable->getName(), variable->getAlias(), kNoVariableNumber);
}

TZpVariable* TZpEntity::addVariable(std::unique_ptr<TZpVariable> variable) {
  if (!variable) throw ZpErrorManager("Entity", 101);
  TZpVariable* added = variable.get();
  tree_.variables.Add(std::move(variable));
  setDirty(true);
  return added;
}

TZpVariable* TZpEntity::addOneVariable() {
  // A workspace is required to build the variable, and nullptr is returned without one. The
  // generated name, a new number and a tag are set before it is added.
  if (tree_.workspace == nullptr) return nullptr;
  std::unique_ptr<TZpVariable> variable = tree_.workspace->newVariable(this);
  if (!variable) return nullptr;
  variable->setEntity(this);
  variable->setName(getNewVariableName());
  variable->setNumber(NumberAssignNew());
  variable->setTag(nextAvailableTag());
  return addVariable(std::move(variable));
}

// Names are compared exactly, not upper-cased. A name clash returns 1 and an alias clash returns
// 2, and in both cases the variable stays with the caller. 0 means ownership was taken.
int TZpEntity::addOneVariable(std::unique_ptr<TZpVariable>& variable) {
  if (!variable) throw ZpErrorManager("Entity", 101);
  const Text& name = variable->getName();
  const Text& alias = variable->getAlias();
  for (const TZpBaseObject* item : tree_.variables) {
    const auto* existing = static_cast<const TZpVariable*>(item);
    if (name == existing->getName() || name == existing->getAlias()) return 1;
    if (!alias.empty() && (alias == existing->getName() || alias == existing->getAlias())) return 2;
  }
  variable->setEntity(this);
  addVariable(std::move(variable));
  return 0;
}

int TZpEntity::getVariableIndex(const Text& name) const {
  // An empty name never matches. Otherwise the name or alias is matched case-insensitively, and
  // the first match's index is returned.
  if (name.empty()) return -1;
  const Text upper = UpperCase(name);
  for (int i = 0; i < tree_.variables.Count(); ++i)
    if (variableMatches(*tree_.variables.at<TZpVariable>(i), upper)) return i;
  return -1;
}

TZpVariable* TZpEntity::retrieveVariable(const Text& name) {
  if (name.empty()) return nullptr;
  const int index = getVariableIndex(name);
  // The own list is searched first, then variables of virtual entities below.
  if (index >= 0) return tree_.variables.at<TZpVariable>(index);
  return searchForVirtualEntities(name);
}

TZpVariable* TZpEntity::searchForVirtualEntities(const Text& name) {
  if (!tree_.firstChild) return nullptr;
  const Text upper = UpperCase(name);
  // preOrderNext(this) keeps the walk inside this entity's subtree. Only virtual entities are
  // searched, first match wins.
  for (TZpEntity* e = tree_.firstChild.get(); e != nullptr; e = e->preOrderNext(this)) {
    if (!e->tree_.isVirtual || !e->isAncestor(this)) continue;
    for (TZpBaseObject* item : e->tree_.variables) {
      auto* variable = static_cast<TZpVariable*>(item);
      if (variableMatches(*variable, upper)) return variable;
    }
  }
  return nullptr;
}

void TZpEntity::detachVariables(const std::function<bool(const TZpVariable*)>& leaving) {
  // The walk climbs to the root, so links in every entity of the tree are checked, including the
  // root's brothers.
  TZpEntity* top = this;
  while (top->tree_.parent != nullptr) top = top->tree_.parent;
  for (TZpEntity* e = top; e != nullptr; e = top->walkNext(e))
    for (TZpVariable** link : {&e->tree_.codeVariable, &e->tree_.labelVariable, &e->tree_.weightVariable})
      if (*link != nullptr && leaving(*link)) *link = nullptr;
}

void TZpEntity::detachVariable(const TZpVariable* variable) {
  if (variable == nullptr) return;
  detachVariables([variable](const TZpVariable* v) { return v == variable; });
}

void TZpEntity::detachEntities(const TZpEntity* first, bool withBrothers) {
  if (first == nullptr) return;
  std::unordered_set<const TZpVariable*> leaving;
  // Every variable under first is collected, along with its following brothers when withBrothers
  // is set, before any link is cleared.
  for (const TZpEntity* start = first; start != nullptr; start = withBrothers ? start->tree_.nextBrother.get() : nullptr)
    for (const TZpEntity* e = start; e != nullptr; e = e->preOrderNext(start))
      for (const TZpBaseObject* item : e->tree_.variables) leaving.insert(static_cast<const TZpVariable*>(item));
  if (!leaving.empty()) detachVariables([&](const TZpVariable* v) { return leaving.count(v) > 0; });
}

bool TZpEntity::removeVariable(const Text& name) {
  TZpVariable* variable = retrieveVariable(name);
  if (variable == nullptr) return false;
  // Every link to it goes, in this entity or any other: the variable is destroyed.
  detachVariable(variable);
  // A variable of a virtual sub-entity lives in that entity's list.
  TZpEntity* owner = variable->getEntity() != nullptr ? variable->getEntity() : this;
  if (owner->tree_.variables.Remove(variable) < 0) tree_.variables.Remove(variable);
  setDirty(true);
  return true;
}

bool TZpEntity::removeVariableFromList(const Text& name) {
  TZpVariable* variable = retrieveVariable(name);
  if (variable == nullptr) return false;
  // Only variables in this entity's own list qualify. One found through a virtual sub-entity gives
  // false.
  if (tree_.variables.IndexOf(variable) < 0) return false;
  // The list destroys the variable: links to it would dangle.
  detachVariable(variable);
  tree_.variables.Remove(variable);
  setDirty(true);
  return true;
}

std::unique_ptr<TZpVariable> TZpEntity::removeVariableFromListNoDelete(const Text& name) {
  TZpVariable* variable = retrieveVariable(name);
  // Remove1 takes the variable out without destroying it, so ownership passes to the caller.
  if (variable == nullptr || tree_.variables.Remove1(variable) == nullptr) return nullptr;
  detachVariable(variable);  // it leaves the tree: no link keeps pointing at it
  setDirty(true);
  return std::unique_ptr<TZpVariable>(variable);
}

bool TZpEntity::removeDataProvider(const Text& id) {
  bool removed = false;
  // The loop runs backwards so Delete does not shift indices not yet visited. The result is true
  // even when nothing matched.
  for (int i = tree_.variables.Count() - 1; i >= 0; --i) {
    auto* variable = tree_.variables.at<TZpVariable>(i);
    const TZpDataProvider* provider = variable->getDataProvider();
    if (provider == nullptr || provider->getDataProviderId() != id) continue;
    detachVariable(variable);
    tree_.variables.Delete(i);
    removed = true;
  }
  if (removed) setDirty(true);
  return true;
}

void TZpEntity::markVariablesAsRefered(bool flag) {
  for (TZpBaseObject* item : tree_.variables) static_cast<TZpVariable*>(item)->setReferred(flag);
}

int TZpEntity::referFields() {
  // The code variable is marked referred first. The count includes only variables whose own
  // referFields returns true.
  if (tree_.codeVariable != nullptr) tree_.codeVariable->setReferred(true);
  int count = 0;
  for (TZpBaseObject* item : tree_.variables)
    if (static_cast<TZpVariable*>(item)->referFields()) ++count;
  return count;
}

// ---- state ----

bool TZpEntity::isDataBaseCreated() const {
  // Every entity in this chain and all their descendants must have a pointer file name. One empty
  // name makes the result false.
  for (const TZpEntity* e = this; e != nullptr; e = e->tree_.nextBrother.get()) {
    if (e->tree_.pointerFileName.empty()) return false;
    if (e->tree_.firstChild && !e->tree_.firstChild->isDataBaseCreated()) return false;
  }
  return true;
}

// An inactive entity reports a population of 0.
int TZpEntity::getAllActivePopulation() { return tree_.active ? getAllPopulation() : 0; }

}  // namespace zpdb
