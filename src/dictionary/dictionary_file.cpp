// The dictionary file: saving a workspace as sections of key=value lines,
// the whole-workspace and entity definition checks, and the bulk loading of
// value labels stored in the dictionary file.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include <fmt/core.h>

#include "dictionary/cspro_type_names.hpp"
#include "dictionary/sections.hpp"
#include "dictionary/source_binding_keys.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/core/identifiers.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Line end used in the check reports.
const Text kCrLf = u"\r\n";
// Longest entity name the checks accept.
constexpr int kMaxEntityNameLength = 999;
// Dictionary kind whose value labels arrive with the dictionary.
constexpr char16_t kKindDicx[] = u"DICX";

// Today as YYYYMMDD from the system clock (local time).
Text todayText() {
  // localtime_r is the POSIX form of localtime and fills the caller's struct.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  return fromUtf8(fmt::format("{:04d}{:02d}{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
}

// The provider type as the dictionary's DataSetFormat key writes it.
Text dataSetFormatText(const Text& type) { return cspro_type_names::written(type); }

// Writes sections into the file object; remembers the first refusal.
class SectionWriter {
 public:
  explicit SectionWriter(TDerozev& file) : file_(file) {}

  // Adds the section; null (with the writer's error) when it is refused.
  TDerozevStringList* add(std::unique_ptr<TDerozevStringList> list, const Text& name) {
    // The raw pointer is taken before the owning pointer goes to addSection, so the caller can
    // still write to the section after the file holds it.
    TDerozevStringList* raw = list.get();
    if (!file_.addSection(list, name)) return nullptr;
    return raw;
  }

 private:
  TDerozev& file_;
};

std::unique_ptr<TDerozevStringList> generalSection(TZpWorkspace& ws) {
  auto section = std::make_unique<TDerozevStringList>();
  // The counts start at 0 and saveDefinition overwrites them after counting, which keeps these
  // keys at the top of the section.
  section->writeInteger(u"Entities", 0);
  section->writeInteger(u"Variables", 0);
  section->writeInteger(u"Datasets", 0);
  // The written version is fixed and does not depend on the workspace.
  section->writeString(u"Version", fromUtf8(fmt::format("{}.{}.{}.{}", 7, 0, 0, 0)));
  section->writeString(u"Name", ws.getName());
  section->writeString(u"Label", ws.getLabel());
  section->writeString(u"Author", ws.getAuthor());
  section->writeString(u"OpenPassWord", ws.getOpenPassword());
  const Text today = todayText();
  // The first save only sets the created date. Each later save sets and writes Updated, while
  // Created keeps its first value.
  if (Trim(ws.getCreatedDate()).empty()) {
    ws.setCreatedDate(today);
  } else {
    ws.setUpdatedDate(today);
    section->writeString(u"Updated", ws.getUpdatedDate());
  }
  section->writeString(u"Created", ws.getCreatedDate());
  return section;
}

std::unique_ptr<TDerozevStringList> dataSetSection(const TZpDataProvider& provider) {
  auto section = std::make_unique<TDerozevStringList>();
  section->writeString(u"FileName", provider.getLayoutFileName());
  section->writeString(u"DataSetId", provider.getDataProviderId());
  section->writeString(u"DataFileName", provider.getDataFileName());
  // DataSetFormat is written only for provider types that have a registered loader, using the
  // dictionary's word for CSPro types.
  if (IsLoaderTypeRegistered(provider.getDataProviderType()))
    section->writeString(u"DataSetFormat", dataSetFormatText(provider.getDataProviderType()));
  if (!provider.getKeyFieldNames().empty()) {
    Text keys;
    // Key field names are joined with commas and no spaces, for example "ID,YEAR".
    for (const Text& name : provider.getKeyFieldNames()) keys += (keys.empty() ? u"" : u",") + name;
    section->writeString(u"KeyFields", keys);
  }
  return section;
}

// The four values of a lookup's description; the data file relative to the workspace directory.
std::unique_ptr<TDerozevStringList> lookupSection(const TZpLookup& lookup, const Text& workspaceDir) {
  auto section = std::make_unique<TDerozevStringList>();
  section->writeString(u"Ident", lookup.getIdent());
  section->writeString(u"Label", lookup.getLabel());
  // The data file path is stored relative to the directory of the saved file.
  section->writeString(u"DataFile", MakeRelativePath(lookup.getDataFile(), workspaceDir));
  section->writeInteger(u"Separator", lookup.getSeparator());
  return section;
}

// Merges severity codes: 0 takes the next code, and 2 rises to 1 when an error follows. Examples:
// 0,2 gives 2; 2,1 gives 1; 1,2 stays 1; 2,0 stays 2.
void combine(std::int16_t& code, std::int16_t next) {
  if (code == 0)
    code = next;
  else if (code == 2 && next == 1)
    code = 1;
}

Text errorPrefix() { return MLDBGetMessage("System.Common.Error", u"Error") + u": "; }

}  // namespace

// ------------------------------------------------------------------ saving

bool TZpWorkspace::saveDefinition(const Text& fileName, Text& messages) {
  std::unique_ptr<TDerozev> file;
  // A failed allocation is turned into the workspace's last error and a false return instead of an
  // exception.
  try {
    file = std::make_unique<TDerozev>();
  } catch (const std::bad_alloc&) {
    setLastError(MLDBGetMessage("Workspace.Common.OutMem", u"Out of Memory") + u".");
    return false;
  }
  // The name is kept as given: lower-casing it would name another file on a
  // case-sensitive file system.
  file->setFileName(fileName);
  SectionWriter writer(*file);

  // The General section is added first and its pointer is kept, so the counts can be written into
  // it after all other sections.
  TDerozevStringList* general = writer.add(generalSection(*this), u"General");
  if (general == nullptr) {
    setLastError(file->getErrorMessage());
    return false;
  }

  const int providers = getDataProvidersCount();
  for (int i = 0; i < providers; ++i) {
    TZpDataProvider* provider = getDataProvider(i);
    // A null provider stops the save before anything is written.
    if (provider == nullptr) {
      setLastError(MLDBGetMessage("Workspace.saveDefinition.DPNull", u"Element [%1] of the data providers is corrupt",
                                  ToString(i + 1)));
      return false;
    }
    if (writer.add(dataSetSection(*provider), u"DataSet" + ToString(i + 1)) == nullptr) {
      setLastError(file->getErrorMessage());
      return false;
    }
    // Each provider is marked clean as soon as its section is added, so a later failure leaves the
    // earlier providers clean even though the file was not written.
    provider->setDirty(false);
  }

  // Lookup files are stored relative to the directory the file is read from.
  const Text savedDir = GetFileDir(fromFsPath(std::filesystem::absolute(toFsPath(fileName))));
  const int lookups = getLookupCount();
  for (int i = 0; i < lookups; ++i) {
    if (writer.add(lookupSection(*getLookupIndex(i), savedDir), u"Lookup" + ToString(i + 1)) == nullptr) {
      setLastError(file->getErrorMessage());
      return false;
    }
  }

  int entityCount = 0;
  int variableCount = 0;
  // Entities are numbered in pre-order from 1. Variables are numbered across all entities, not per
  // entity, so Variable sections run on without restarting.
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
    TDerozevStringList* entitySectionList = writer.add(entitySection(*entity, SectionLayout::kDictionary), u"Entity" + ToString(++entityCount));
    if (entitySectionList == nullptr) {
      setLastError(file->getErrorMessage());
      return false;
    }
    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      if (variable == nullptr) {
        setLastError(MLDBGetMessage("Workspace.saveDefinition.VarNull",
                                    u"List variables for entity [%1] in the dictionary is corrupt", entity->getName()));
        return false;
      }
      if (writer.add(variableSection(*variable, SectionLayout::kDictionary, messages), u"Variable" + ToString(++variableCount)) == nullptr) {
        setLastError(file->getErrorMessage());
        return false;
      }
    }
  }

  general->writeInteger(u"Entities", entityCount);
  general->writeInteger(u"Variables", variableCount);
  general->writeInteger(u"Datasets", providers);
  // The Lookups key is written only when there is at least one lookup.
  if (lookups > 0) general->writeInteger(u"Lookups", lookups);
  // Nothing reaches disk until this call, so any earlier failure leaves the existing file
  // untouched.
  const bool written = file->updateFile();
  if (!written) setLastError(file->getErrorMessage());
  // The workspace stays dirty when writing fails.
  setDirty(!written);
  return written;
}

// ---------------------------------------------------------------- checking

std::int16_t TZpWorkspace::loadCheckDefinition(Text& messages) {
  // The pre-order links are rebuilt first, because the checks walk entities with preOrderNext.
  setPreOrder();
  if (getName().empty() && getRootEntity() != nullptr) setName(getRootEntity()->getName());
  Text report;
  std::int16_t code = 0;
  // With no dataset the code is 2 and the entity checks are skipped entirely.
  if (getDataProvidersCount() == 0) {
    report = MLDBGetMessage("Workspace.LoadCheckDefinition.Msg3", u"No dataset defined. Cannot create database") +
             u"." + kCrLf;
    code = 2;
  } else if (getRootEntity() != nullptr) {
    // Checking the root also checks every child and sibling, because the entity check recurses.
    code = getRootEntity()->loadCheckDefinition(report);
  }
  // messages is replaced, not appended to, and the report ends with a blank line.
  if (!report.empty())
    messages = MLDBGetMessage("Workspace.LoadCheckDefinition.Msg4", u"Workspace") + u" : " + getName() + kCrLf +
               report + kCrLf + kCrLf;
  return code;
}

// Names a query reads: the entity's name and alias, and its variables' names
// and aliases, are identifiers; no other entity has the entity's name or alias
// as its own name or alias, and no other variable of the entity has a
// variable's name or alias (names are read in any letter case).
namespace {

// The error callable receives a message key, a default text and one parameter, so that the caller
// decides how findings are recorded.
template <typename Error>
void checkNames(const TZpEntity& entity, const Error& error) {
  const auto identifier = [&](const Text& what, const Text& name) {
    if (const Text why = CheckIdentifierName(name); !why.empty())
      error("Entity.LoadCheckDefinition.badName", u"[%1]", what + u": " + why);
  };
  identifier(u"Entity", entity.getName());
  if (!entity.getAlias().empty()) identifier(u"Entity alias", entity.getAlias());
  // The walk starts from the root, so the entity is compared with every other entity in the tree,
  // not only with those after it.
  const TZpEntity* top = &entity;
  while (top->getParent() != nullptr) top = top->getParent();
  for (const TZpEntity* other = top; other != nullptr; other = other->preOrderNext()) {
    if (other == &entity) continue;
    for (const Text* own : {&entity.getName(), &entity.getAlias()})
      for (const Text* theirs : {&other->getName(), &other->getAlias()})
        // A name that another entity's alias takes is reported on that entity.
        if (!own->empty() && SameText(*own, *theirs) && !(own == &entity.getName() && theirs == &other->getAlias()))
          error("Entity.LoadCheckDefinition.nameTaken", u"[%1]",
                (own == &entity.getName() ? u"Name " : u"Alias ") + *own + u" is also the " +
                    (theirs == &other->getName() ? u"name" : u"alias") + u" of entity " + other->getName() +
                    u"; names and aliases of entities must differ");
  }
  for (const TZpBaseObject* item : entity.getVariables()) {
    const auto* v = static_cast<const TZpVariable*>(item);
    identifier(u"Variable", v->getName());
    if (!v->getAlias().empty()) identifier(u"Alias of variable " + v->getName(), v->getAlias());
    // checkAlias gets the variable's number so the variable is not compared with itself.
    if (!entity.checkAlias(v->getName(), v->getAlias(), v->getNumber()))
      error("Entity.LoadCheckDefinition.variableNameTaken", u"[%1]",
            u"Variable " + v->getName() + (v->getAlias().empty() ? Text() : u" (alias " + v->getAlias() + u")") +
                u" has the name or alias of another variable of the entity");
  }
}

}  // namespace

std::int16_t TZpEntity::loadCheckDefinition(Text& messages) {
  std::int16_t code = 0;
  Text own;
  const auto error = [&](std::string_view key, TextView text, const Text& p1 = {}) {
    own += u" " + errorPrefix() + MLDBGetMessage(key, text, p1) + u"." + kCrLf;
    code = 1;
  };
  // Names up to 999 characters pass; longer ones are an error.
  if (static_cast<int>(getName().size()) > kMaxEntityNameLength)
    error("Entity.LoadCheckDefinition.Msg1", u"Entity name greater than [%1] characters",
          ToString(kMaxEntityNameLength));
  checkNames(*this, error);
  // The root entity has no parent, so its selectable settings and its variables are not checked
  // here.
  if (getParent() != nullptr) {
    if (!getSelectable() && isAnySelectableUnder())
      error("Entity.LoadCheckDefinition.Msg3", u"Entities under a non selectable entity cannot be set selectable");
    if (getSelectable() && getCodeVariable()->getVarTypeIndex() != vtString)
      error("Entity.LoadCheckDefinition.Msg4", u"Entity Code Field Name must be of string type");
    const auto linkError = [&](std::string_view key, TextView text, const TZpVariable& variable) {
      own += kCrLf + errorPrefix() + MLDBGetMessage(key, text, variable.getName()) + kCrLf;
      code = 1;
    };
    for (TZpBaseObject* item : getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      // Each variable's own severity is merged, so a warning-only variable cannot lower an error
      // already found.
      combine(code, variable->loadCheckDefinition(own));
      // The raw links: getSelectable() is false whenever the flag is.
      if (variable == getCodeVariable() && !getSelectable())
        linkError("Entity.LoadCheckDefinition.CodeVarNotSelectable",
                  u"Variable [%1] marked as entity code and entity not selectable", *variable);
      if (variable == getLabelVariable() && !getSelectable())
        linkError("Entity.LoadCheckDefinition.LabelVarNotSelectable",
                  u"Variable [%1] marked as entity label and entity not selectable", *variable);
    }
  }
  // This entity's findings are written under its header before those of its children and siblings.
  if (!own.empty())
    messages += MLDBGetMessage("System.Common.EntityName", u"Entity [%1]", getName()) + kCrLf + own;
  // Recursing into the first child and the next sibling means that one call on the root checks the
  // whole tree.
  if (getFirstChild() != nullptr) combine(code, getFirstChild()->loadCheckDefinition(messages));
  if (getNextBrother() != nullptr) combine(code, getNextBrother()->loadCheckDefinition(messages));
  return code;
}

// ------------------------------------------------------------ value labels

void TZpWorkspace::loadEntityVariables() {
  File file = File::open(toFsPath(getDictionaryFile()), OpenMode::Read);
  if (!file.isOpen()) {
    setLastError(file.errorText());
    return;
  }
  // A DICX dictionary delivers its value labels with the dictionary, so for that kind no labels
  // are read from the file.
  const bool labelsInFile = getDictionaryKind() != kKindDicx;
  for (TZpEntity* entity = getRootEntity(); entity != nullptr; entity = entity->preOrderNext())
    for (TZpBaseObject* item : entity->getVariables()) {
      auto* variable = static_cast<TZpVariable*>(item);
      // Variables whose labels are already loaded are skipped. The same open file is shared by
      // every loadValueLabels call.
      if (!variable->getValueLabelsLoaded() && labelsInFile) variable->loadValueLabels(&file);
    }
  file.close();
}

}  // namespace zpdb
