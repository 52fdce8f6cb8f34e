// Qualified names: splitting, resolution against the dictionary and the
// choice of the deepest entity among several names.
#include "zpdb/model/names.hpp"

#include <initializer_list>

#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// Returns the trimmed text before the first dot, so " Person . Age" gives "Person". With no dot,
// the untrimmed input comes back; a leading dot gives empty text.
Text ExtractEntName(const Text& name) {
  const Text trimmed = Trim(name);
  const std::size_t dot = trimmed.find(u'.');
  if (dot == Text::npos) return name;
  if (dot == 0) return {};
  return Trim(TextView(trimmed).substr(0, dot));
}

// Returns the trimmed text after the first dot, or empty text when there is no dot or the dot is
// first or last. For example, "Person.Age" gives "Age".
Text ExtractVarName(const Text& name) {
  const Text trimmed = Trim(name);
  const std::size_t dot = trimmed.find(u'.');
  if (dot == Text::npos || dot == 0 || dot + 1 >= trimmed.size()) return {};
  return Trim(TextView(trimmed).substr(dot + 1));
}

std::unique_ptr<TZpVarNameRecord> GetVarName(const TZpWorkspace* workspace, const Text& name,
                                             const TZpList* localVariables) {
  // No trimming is done here. A missing or leading dot yields null, while any later failure still
  // returns a record with null entity or variable.
  const std::size_t dot = name.find(u'.');
  if (dot == Text::npos || dot == 0) return nullptr;
  auto record = std::make_unique<TZpVarNameRecord>();
  record->entName = name.substr(0, dot);
  if (workspace != nullptr && workspace->getRootEntity() != nullptr)
    record->entity = workspace->getRootEntity()->retrieveEntity(record->entName);
  // A trailing dot, as in "Person.", leaves varName empty and skips the variable lookup.
  if (dot + 1 >= name.size()) return record;
  record->varName = name.substr(dot + 1);
  if (record->entity == nullptr) return record;
  record->variable = record->entity->retrieveVariable(record->varName);
  // Local variables are searched only when the entity's own lookup fails. They must match both
  // names exactly, including case.
  if (record->variable == nullptr && localVariables != nullptr) {
    for (TZpBaseObject* item : *localVariables) {
      auto* local = static_cast<TZpVariable*>(item);
      if (local->getName() == record->varName && local->getEntity() != nullptr &&
          local->getEntity()->getName() == record->entName) {
        record->variable = local;
        break;
      }
    }
  }
  return record;
}

namespace {
// Keeps `chosen` unless `next`'s entity differs and `chosen`'s entity is not
// below it, in which case `next` is chosen.
std::unique_ptr<TZpVarNameRecord> deeper(std::unique_ptr<TZpVarNameRecord> chosen,
                                         std::unique_ptr<TZpVarNameRecord> next) {
  const bool chosenBelowNext = chosen->entity != nullptr && chosen->entity->isAncestor(next->entity);
  // Equal entities keep chosen, so the earliest of equal names wins. A null chosen entity loses to
  // any non-null next entity.
  if (chosen->entity != next->entity && !chosenBelowNext) return next;
  return chosen;
}

std::unique_ptr<TZpVarNameRecord> compareAll(const TZpWorkspace* workspace, std::initializer_list<const Text*> names) {
  std::unique_ptr<TZpVarNameRecord> chosen;
  for (const Text* name : names) {
    std::unique_ptr<TZpVarNameRecord> record = GetVarName(workspace, *name, nullptr);
    // One unparsable name makes the whole comparison null, and records already built are dropped.
    if (!record) return nullptr;
    // Records are moved through deeper, so the result is one of the parsed records itself.
    chosen = chosen ? deeper(std::move(chosen), std::move(record)) : std::move(record);
  }
  return chosen;
}
}  // namespace

std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b) {
  // The fixed-arity overloads pass addresses only, so no Text is copied into the list.
  return compareAll(workspace, {&a, &b});
}

std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c) {
  return compareAll(workspace, {&a, &b, &c});
}

std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c, const Text& d) {
  return compareAll(workspace, {&a, &b, &c, &d});
}

std::unique_ptr<TZpVarNameRecord> CompareEntities(const TZpWorkspace* workspace, const Text& a, const Text& b,
                                                  const Text& c, const Text& d, const Text& e) {
  return compareAll(workspace, {&a, &b, &c, &d, &e});
}

// ---- workspace operations ----

TZpEntity* TZpWorkspace::retrieveVariableEntity(const Text& name) const {
  if (!ws_.rootEntity) return nullptr;
  const Text trimmed = Trim(name);
  if (trimmed.empty()) return nullptr;
  const std::size_t dot = trimmed.find(u'.');
  // Needs a dot after the first character. Text before the dot is passed on as is, so "Person
  // .Age" looks up "Person ".
  if (dot == Text::npos || dot == 0) return nullptr;
  return ws_.rootEntity->retrieveEntity(trimmed.substr(0, dot));
}

TZpVariable* TZpWorkspace::retrieveVariable(const Text& name, const TZpList* localVariables) const {
  const Text trimmed = Trim(name);
  TZpEntity* entity = retrieveVariableEntity(trimmed);
  if (entity == nullptr) return nullptr;
  const std::size_t dot = trimmed.find(u'.');
  // The dot is known to exist here, because retrieveVariableEntity returns non-null only when it
  // found one.
  if (TZpVariable* variable = entity->retrieveVariable(trimmed.substr(dot + 1))) return variable;
  // The fallback is reached only when the entity exists but lacks the variable. The trimmed full
  // name is passed on.
  if (localVariables != nullptr) return getVariableFromLocalVariables(localVariables, trimmed);
  return nullptr;
}

TZpVariable* TZpWorkspace::getVariableFromLocalVariables(const TZpList* localVariables, const Text& name) {
  if (localVariables == nullptr) return nullptr;
  const std::size_t dot = name.find(u'.');
  // The entity part is compared ignoring case, but the variable part exactly. With no dot, the
  // variable part is empty.
  const Text entityPart = UpperCase(dot == Text::npos ? TextView(name) : TextView(name).substr(0, dot));
  const Text variablePart = dot == Text::npos ? Text() : name.substr(dot + 1);
  for (TZpBaseObject* item : *localVariables) {
    auto* variable = static_cast<TZpVariable*>(item);
    if (variable->getEntity() != nullptr && UpperCase(variable->getEntity()->getName()) == entityPart &&
        variable->getName() == variablePart)
      return variable;
  }
  return nullptr;
}

// Matches names exactly and never aliases; the first match wins.
TZpEntity* TZpWorkspace::getEntityFromList(const TZpList* entities, const Text& name) {
  if (entities == nullptr || name.empty()) return nullptr;
  for (TZpBaseObject* item : *entities) {
    auto* entity = static_cast<TZpEntity*>(item);
    if (entity->getName() == name) return entity;
  }
  return nullptr;
}

// True means the name is free. Empty names are never free, a null list leaves every name free, and
// both names and aliases are compared exactly.
bool TZpWorkspace::checkEntityFromList(const TZpList* entities, const Text& name) {
  if (name.empty()) return false;
  if (entities == nullptr) return true;
  for (TZpBaseObject* item : *entities) {
    const auto* entity = static_cast<const TZpEntity*>(item);
    if (entity->getName() == name || entity->getAlias() == name) return false;
  }
  return true;
}

}  // namespace zpdb
