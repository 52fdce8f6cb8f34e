// Reading dictionary and export files back into a workspace (see the header).
#include "zpdb/dictionary/dictionary_reader.hpp"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dictionary/cspro_type_names.hpp"
#include "dictionary/source_binding_keys.hpp"
#include "dictionary/value_set_keys.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/lookup.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// More value labels than this in one variable is taken for a corrupt count.
constexpr long long kMaxValueLabels = 1'000'000;

// Name of the one section every file must have; it is skipped when sorting sections by kind and is
// the section that count problems are filed under.
const Text kGeneral = u"General";

// A section name "<word><n>" with n >= 1 written without leading zeros.
bool numberedSection(const Text& name, TextView word) {
  // The name must be longer than the word, so at least one character follows it. For example, with
  // word "Entity", "Entity12" is accepted, while "Entity", "Entity0", "Entity012" and "Entity1a"
  // are refused.
  if (name.size() <= word.size() || !SameText(TextView(name).substr(0, word.size()), word)) return false;
  const TextView digits = TextView(name).substr(word.size());
  if (digits.front() == u'0') return false;
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// The workspace type for a data-set format comes from the cspro_type_names table; readDataSet
// detects a format this table does not map by reading the type back after setting it.
Text providerTypeFromFormat(const Text& format) { return cspro_type_names::typeOf(format); }

// An entity already placed in the tree, paired with the section it came from, so that its
// Child/Brother links and variable references can be checked once all entities and variables
// exist.
struct PendingEntity {
  TZpEntity* entity = nullptr;
  const TDerozevStringList* section = nullptr;
  Text sectionName;
};

// Used for a single read: it fills the caller's workspace and result by reference, and holds the
// entity drafts and name maps only while that read runs.
class Reader {
 public:
  Reader(TZpWorkspace& workspace, const DictionaryReadOptions& options, DictionaryReadResult& result)
      : ws_(workspace), options_(options), result_(result) {}

  // Sections are handled by kind, not in file order. Data sets and lookups come first, then
  // entities and the tree, then variables, because readVariable finds its entity through byName_.
  // Variable references of entities (RefCode, Weight) are resolved last, once the variables exist.
  void read(const Text& fileName) {
    ws_.clean();
    // The absolute path becomes the dictionary file, and fullPath resolves every relative file
    // name against its directory.
    const Text fullName = fromFsPath(std::filesystem::absolute(toFsPath(fileName)));
    TDerozev file;
    if (!file.openFile(fullName)) {
      problem({}, {}, file.getErrorMessage());
      return;
    }
    const TDerozevStringList* general = file.getSection(kGeneral);
    // Without [General] the read stops with opened still false and nothing else read.
    if (general == nullptr) {
      problem({}, {}, MLDBGetMessage("Dictionary.Read.NoGeneral", u"Section [%1] is missing", kGeneral));
      return;
    }
    result_.opened = true;
    ws_.setPathFiles(fullName);
    ws_.setDictionaryFile(fullName);
    readGeneral(*general);

    // The names are collected by kind so that the processing order below does not depend on the
    // order of sections in the file.
    std::vector<Text> dataSets, entities, variables, lookups;
    for (const Text& name : file.getSectionNames()) {
      if (SameText(name, kGeneral)) continue;
      if (numberedSection(name, u"DataSet"))
        dataSets.push_back(name);
      else if (numberedSection(name, u"Entity"))
        entities.push_back(name);
      else if (numberedSection(name, u"Variable"))
        variables.push_back(name);
      else if (numberedSection(name, u"Lookup"))
        lookups.push_back(name);
      else
        problem(name, {}, MLDBGetMessage("Dictionary.Read.UnknownSection", u"Unknown section"));
    }
    // An export file has neither the data-set count nor data-set sections: a
    // dictionary that lost its count keeps the sections it has.
    result_.exportFile = !general->hasKey(u"Datasets") && dataSets.empty();
    for (const Text& name : dataSets) readDataSet(name, *file.getSection(name));
    for (const Text& name : lookups) readLookup(name, *file.getSection(name));
    for (const Text& name : entities) readEntity(name, *file.getSection(name));
    // checkLinks compares the tree just built with the stated links, so it has to run after
    // buildTree.
    buildTree();
    checkLinks();
    for (const Text& name : variables) readVariable(name, *file.getSection(name));
    for (const PendingEntity& pending : pending_) linkVariables(pending);
    // checkCount falls back to the number found, so an absent count key raises no problem.
    checkCount(*general, u"Entities", static_cast<long long>(entities.size()));
    checkCount(*general, u"Variables", static_cast<long long>(variables.size()));
    if (!result_.exportFile) checkCount(*general, u"Datasets", static_cast<long long>(dataSets.size()));
    if (general->hasKey(u"Lookups")) checkCount(*general, u"Lookups", static_cast<long long>(lookups.size()));

    ws_.reNumber();
    // Sources are bound only when the caller asks for it, the file is a dictionary, and every
    // layout file could be read.
    if (options_.bindSources && !result_.exportFile && !providerFailed_) bind();
    // Done last, after every setter has run, so the freshly read workspace starts out unchanged.
    ws_.setDirty(false);
  }

 private:
  // Problems only accumulate: reading goes on after each one, and the caller gets the whole list
  // in the result.
  void problem(const Text& section, const Text& key, const Text& message) {
    result_.problems.push_back({section, key, message});
  }

  // An integer key: `fallback` when absent or empty, a problem when not an integer.
  long long integerKey(const Text& sectionName, const TDerozevStringList& section, TextView key, long long fallback) {
    // For example, "12" gives 12, an empty value gives the fallback silently, and "abc" files a
    // BadNumber problem and then gives the fallback.
    const Text value = section.getString(key);
    if (value.empty()) return fallback;
    long long number = 0;
    if (TryToInteger(value, number)) return number;
    problem(sectionName, Text(key),
            MLDBGetMessage("Dictionary.Read.BadNumber", u"[%1] is not a whole number", value));
    return fallback;
  }

  Text fullPath(const Text& name) const {
    // An empty name stays empty, so a missing file key never turns into the dictionary's
    // directory.
    return name.empty() ? Text() : MakeFullPath(name, GetFileDir(ws_.getDictionaryFile()));
  }

  // Only the descriptive keys are taken here; the Entities, Variables, Datasets and Lookups counts
  // are checked by checkCount after the sections are read.
  void readGeneral(const TDerozevStringList& general) {
    ws_.setName(general.getString(u"Name"));
    ws_.setLabel(general.getString(u"Label"));
    ws_.setAuthor(general.getString(u"Author"));
    ws_.setOpenPassword(general.getString(u"OpenPassWord"));
    ws_.setCreatedDate(general.getString(u"Created"));
    ws_.setUpdatedDate(general.getString(u"Updated"));
    // Labels arrive with the dictionary: none is left in the file to load later.
    ws_.setDictionaryKind(u"DICX");
  }

  void checkCount(const TDerozevStringList& general, TextView key, long long found) {
    // With the found number as the fallback, a missing or non-integer count is equal to it and
    // adds no difference problem. For example, Entities=5 with four Entity sections reports
    // "States [5] sections but the file has [4]".
    const long long stated = integerKey(kGeneral, general, key, found);
    if (stated != found)
      problem(kGeneral, Text(key),
              MLDBGetMessage("Dictionary.Read.CountDiffers", u"States [%1] sections but the file has [%2]",
                             ToString(stated), ToString(found)));
  }

  // ------------------------------------------------------------ providers

  void readDataSet(const Text& name, const TDerozevStringList& section) {
    const Text layout = fullPath(section.getString(u"FileName"));
    std::unique_ptr<TZpDataProvider> provider;
    if (!layout.empty()) {
      Text error;
      provider = readLayoutProvider(layout, error);
      // A layout that cannot be read is reported, and the data set is still added with a bare
      // provider; providerFailed_ then stops read from binding sources.
      if (!provider) {
        problem(name, u"FileName", error);
        providerFailed_ = true;
      }
    }
    if (!provider) provider = std::make_unique<TZpDataProvider>();
    provider->setLayoutFileName(layout);
    provider->setDataProviderId(section.getString(u"DataSetId"));
    provider->setDataFileName(fullPath(section.getString(u"DataFileName")));
    const Text format = section.getString(u"DataSetFormat");
    if (!format.empty()) {
      const Text type = providerTypeFromFormat(format);
      provider->setDataProviderType(type);
      // Reading the type back after setting it is how an unmapped format is detected.
      if (!SameText(provider->getDataProviderType(), type))
        problem(name, u"DataSetFormat",
                MLDBGetMessage("Dictionary.Read.UnknownProviderType", u"Unknown data set type [%1]", format));
    }
    // KeyFields is a comma list; entries are trimmed and blank ones dropped, so " a, ,b " gives
    // {"a", "b"}. An empty list leaves the provider's own key fields untouched.
    std::vector<Text> keys;
    for (const Text& key : SplitText(section.getString(u"KeyFields"), u','))
      if (!Trim(key).empty()) keys.push_back(Trim(key));
    if (!keys.empty()) provider->setKeyFieldNames(std::move(keys));
    // A missing or duplicate identifier is reported, but the provider is added anyway.
    if (provider->getDataProviderId().empty())
      problem(name, u"DataSetId", MLDBGetMessage("Dictionary.Read.NoDataSetId", u"The data set has no identifier"));
    else if (ws_.getDataProvider(provider->getDataProviderId()) != nullptr)
      problem(name, u"DataSetId",
              MLDBGetMessage("Dictionary.Read.DuplicateDataSet", u"Data set [%1] is defined twice",
                             provider->getDataProviderId()));
    provider->setDirty(false);
    ws_.addDataProvider(std::move(provider));
  }

  // ------------------------------------------------------------- entities

  // An entity of the file, not yet placed in the tree.
  struct EntityDraft {
    Text sectionName;
    const TDerozevStringList* section = nullptr;
    // Owned here until place moves it into the tree; a draft that is never placed keeps its
    // entity, and the entity is discarded with the Reader.
    std::unique_ptr<TZpEntity> entity;
    // Also set for a second parentless entity, so that it is left out of the tree.
    bool placed = false;
  };

  void readEntity(const Text& name, const TDerozevStringList& section) {
    const Text entityName = section.getString(u"Name");
    if (entityName.empty()) {
      problem(name, u"Name", MLDBGetMessage("Dictionary.Read.NoEntityName", u"The entity has no name"));
      return;
    }
    // Entity names are compared in upper case; the first section with a name wins and later ones
    // are skipped.
    if (draftIndex_.count(UpperCase(entityName)) != 0) {
      problem(name, u"Name", MLDBGetMessage("Dictionary.Read.DuplicateEntity", u"Entity [%1] is defined twice",
                                            entityName));
      return;
    }
    std::unique_ptr<TZpEntity> created = ws_.newEntity();
    created->setName(entityName);
    created->setLabel(section.getString(u"Label"));
    created->setAlias(section.getString(u"Alias"));
    created->setIsVirtual(section.getBool(u"Virtual", false));
    // The presence of the key alone marks the entity sensitive. Its value is the case count,
    // clamped to int, so 5000000000 becomes INT_MAX and a non-integer becomes 0 with a problem.
    if (section.hasKey(u"Sensitive")) {
      const long long cases = integerKey(name, section, u"Sensitive", 0);
      created->setSensitive(true);
      created->setSensitiveCases(static_cast<int>(std::clamp<long long>(cases, INT_MIN, INT_MAX)));
    }
    created->setDocumentation(restoreLineBreaks(section.getString(u"Documentation")));
    if (section.hasKey(u"FileName")) created->setPointerFileName(fullPath(section.getString(u"FileName")));
    // The index is stored before push_back, so it equals the new element's position.
    draftIndex_[UpperCase(entityName)] = drafts_.size();
    drafts_.push_back({name, &section, std::move(created), false});
  }

  // The tree: the root is the entity without "Parent"; each entity's children
  // follow its "Child" and their "Brother" chain; entities those chains miss
  // are appended under their "Parent" (and the chains reported by checkLinks).
  void buildTree() {
    // drafts_.size() stands for "no root found yet".
    std::size_t root = drafts_.size();
    for (std::size_t i = 0; i < drafts_.size(); ++i) {
      if (!drafts_[i].section->getString(u"Parent").empty()) continue;
      if (root == drafts_.size()) {
        root = i;
        continue;
      }
      problem(drafts_[i].sectionName, u"Parent",
              MLDBGetMessage("Dictionary.Read.SecondRoot", u"Entity [%1] has no parent but the root is [%2]",
                             drafts_[i].entity->getName(), drafts_[root].entity->getName()));
      drafts_[i].placed = true;  // left out
    }
    // With no root nothing is placed, so each variable section then reports an unknown entity. An
    // empty file reports nothing here.
    if (root == drafts_.size()) {
      if (!drafts_.empty())
        problem({}, {}, MLDBGetMessage("Dictionary.Read.NoRoot", u"No entity is without a parent"));
      return;
    }
    place(root, nullptr);
    // Repeats until a pass places nothing, so entities missed by the chains are placed under their
    // Parent in any section order. One whose Parent is unknown, or is part of a Parent cycle,
    // never gets placed.
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t i = 0; i < drafts_.size(); ++i) {
        if (drafts_[i].placed) continue;
        // The Parent is looked up in upper case, like the byName_ keys, and only among entities
        // already in the tree.
        const auto parent = byName_.find(UpperCase(drafts_[i].section->getString(u"Parent")));
        if (parent == byName_.end()) continue;
        place(i, parent->second);
        progress = true;
      }
    }
    // Each entity still unplaced is reported here and stays out of the tree, together with the
    // variables that name it.
    for (EntityDraft& draft : drafts_)
      if (!draft.placed)
        problem(draft.sectionName, u"Parent",
                MLDBGetMessage("Dictionary.Read.UnknownParent", u"Parent entity [%1] is not defined",
                               draft.section->getString(u"Parent")));
  }

  // Places a draft under `parent` (the root when null), then its children.
  void place(std::size_t index, TZpEntity* parent) {
    EntityDraft& draft = drafts_[index];
    draft.placed = true;
    TZpEntity* entity = parent == nullptr ? ws_.setRootEntity(std::move(draft.entity))
                                          : parent->addChild(std::move(draft.entity));
    // Registered before the children are placed, so later Parent lookups and readVariable can find
    // this entity.
    byName_[UpperCase(entity->getName())] = entity;
    pending_.push_back({entity, draft.section, draft.sectionName});
    // Follows Child, then each child's Brother. It stops at an unknown name, at a draft already
    // placed, or at one whose Parent names another entity, so a bad chain cannot loop or take
    // another entity's child. The next Brother is read before recursing. Example: A Child=B, B
    // Brother=C, C Parent=A places A, then B with its subtree, then C.
    for (Text next = draft.section->getString(u"Child"); !next.empty();) {
      const auto found = draftIndex_.find(UpperCase(next));
      if (found == draftIndex_.end()) break;
      EntityDraft& child = drafts_[found->second];
      if (child.placed || !SameText(child.section->getString(u"Parent"), entity->getName())) break;
      next = child.section->getString(u"Brother");
      place(found->second, entity);
    }
  }

  // The tree built from "Parent" must agree with "Child" and "Brother".
  void checkLinks() {
    // For each placed entity, the stated Child and Brother are compared with the first child and
    // next brother in the tree; the message tells apart a stated link that is missing, one that is
    // unstated, and one that differs.
    for (const PendingEntity& pending : pending_) {
      const auto check = [&](TextView key, const TZpEntity* actual) {
        const Text stated = pending.section->getString(key);
        const Text found = actual != nullptr ? actual->getName() : Text();
        if (SameText(stated, found)) return;
        if (found.empty())
          problem(pending.sectionName, Text(key),
                  MLDBGetMessage("Dictionary.Read.LinkMissing", u"States [%1] but the tree gives none", stated));
        else if (stated.empty())
          problem(pending.sectionName, Text(key),
                  MLDBGetMessage("Dictionary.Read.LinkUnstated", u"States none but the tree gives [%1]", found));
        else
          problem(pending.sectionName, Text(key),
                  MLDBGetMessage("Dictionary.Read.LinkDiffers", u"States [%1] but the tree gives [%2]", stated,
                                 found));
      };
      check(u"Child", pending.entity->getFirstChild());
      check(u"Brother", pending.entity->getNextBrother());
    }
  }

  // Runs after all variables are read, so the RefCode, RefLabel and Weight names can be resolved
  // among this entity's variables; an unknown name is reported and leaves the setting unchanged.
  void linkVariables(const PendingEntity& pending) {
    TZpEntity& entity = *pending.entity;
    const TDerozevStringList& section = *pending.section;
    const auto variableOf = [&](TextView key) -> TZpVariable* {
      const Text name = section.getString(key);
      if (name.empty()) return nullptr;
      TZpVariable* variable = entity.retrieveVariable(name);
      if (variable == nullptr)
        problem(pending.sectionName, Text(key),
                MLDBGetMessage("Dictionary.Read.UnknownVariable", u"Variable [%1] is not a variable of entity [%2]",
                               name, entity.getName()));
      return variable;
    };
    // A selectable entity needs a code variable; only the root may be selectable without one.
    // RefLabel is used only when the code variable resolved.
    if (section.getBool(u"Selectable", false)) {
      TZpVariable* code = variableOf(u"RefCode");
      if (code != nullptr) {
        entity.setCodeVariable(code);
        entity.setSelectable(true);
        if (TZpVariable* label = variableOf(u"RefLabel")) entity.setLabelVariable(label);
      } else if (entity.getParent() == nullptr) {
        entity.setSelectable(true);
      } else {
        problem(pending.sectionName, u"RefCode",
                MLDBGetMessage("Dictionary.Read.NoCodeVariable", u"A selectable entity needs a code variable"));
      }
    }
    if (TZpVariable* weight = variableOf(u"Weight")) entity.setWeightVariable(weight);
  }

  // -------------------------------------------------------------- lookups

  // A lookup whose data file is gone is kept (with the replacement found
  // beside the dictionary, if any) and reported.
  void readLookup(const Text& name, const TDerozevStringList& section) {
    const Text ident = section.getString(u"Ident");
    // A lookup without Ident, or with one already present, is skipped entirely.
    if (ident.empty() || ws_.getLookup(ident) != nullptr) {
      problem(name, u"Ident",
              ident.empty() ? MLDBGetMessage("Dictionary.Read.NoLookupName", u"The lookup has no name")
                            : MLDBGetMessage("Dictionary.Read.DuplicateLookup", u"Lookup [%1] is defined twice", ident));
      return;
    }
    auto lookup = std::make_unique<TZpLookup>();
    lookup->setDirectory(ws_.getWorkspaceDir());
    // The default is lsBlank; an out-of-range code is reported, yet it is still passed to
    // readDescription.
    const long long separator = integerKey(name, section, u"Separator", lsBlank);
    if (separator < lsBlank || separator > lsColon)
      problem(name, u"Separator", MLDBGetMessage("Dictionary.Read.BadSeparator", u"Unknown separator code [%1]",
                                                 ToString(separator)));
    const bool found = lookup->readDescription(ident, section.getString(u"Label"), section.getString(u"DataFile"),
                                               static_cast<int>(separator));
    // A lookup whose description fails is still added, with its error text filed as a problem.
    if (!found) problem(name, u"DataFile", Trim(lookup->getErrorText()));
    ws_.addLookup(std::move(lookup));
  }

  // ------------------------------------------------------------ variables

  void readVariable(const Text& name, const TDerozevStringList& section) {
    const Text entityName = section.getString(u"EntName");
    // Only entities placed in the tree are found here, so variables of left-out entities are
    // dropped with a problem.
    const auto found = byName_.find(UpperCase(entityName));
    if (found == byName_.end()) {
      problem(name, u"EntName",
              MLDBGetMessage("Dictionary.Read.UnknownEntity", u"Entity [%1] is not defined", entityName));
      return;
    }
    TZpEntity& entity = *found->second;
    const Text variableName = section.getString(u"Name");
    // Duplicates are checked only for non-empty names.
    if (!variableName.empty() && entity.retrieveVariable(variableName) != nullptr) {
      problem(name, u"Name", MLDBGetMessage("Dictionary.Read.DuplicateVariable",
                                            u"Variable [%1] is defined twice in entity [%2]", variableName,
                                            entity.getName()));
      return;
    }
    std::unique_ptr<TZpVariable> created = ws_.newVariable(&entity);
    // When the workspace gives no variable, one is constructed for the entity directly.
    if (!created) created = std::make_unique<TZpVariable>(&entity);
    created->setName(variableName);
    TZpVariable& variable = *entity.addVariable(std::move(created));
    variable.setEntity(&entity);
    variable.setLabel(section.getString(u"Label"));
    const Text type = section.getString(u"Type");
    variable.setVarType(type);
    if (variable.getVarTypeIndex() == vtNone)
      problem(name, u"Type", MLDBGetMessage("Dictionary.Read.UnknownType", u"Unknown variable type [%1]", type));
    // These keys are only checked to be integers; the values read here are discarded.
    for (const char16_t* key : {u"Decimals", u"Sensitive", u"Start", u"FieldSize", u"Size", u"Utf8Width"})
      integerKey(name, section, key, 0);
    variable.setSecurity(section.getString(u"Security"));

    // Export files and dictionaries store the storage keys in different layouts, so each has its
    // own unpack.
    const bool asRead = result_.exportFile ? variable.unpackASClauseSeparada(&section)
                                           : variable.unpackASClause_Separada(&section);
    if (!asRead)
      problem(name, u"DataSetType",
              MLDBGetMessage("Dictionary.Read.BadSource", u"The storage keys of [%1] cannot be read (size 0?)",
                             section.getString(u"DataSetType")));
    if (!result_.exportFile)
      for (const BindingKeyProblem& p : readSourceBindingKeys(variable, section, ws_)) problem(name, p.key, p.message);

    // The last error is cleared before each unpack, so the text filed belongs to that clause
    // alone; a return of 1 means that it failed.
    variable.setLastError({});
    if (variable.unpackRANGEClause_Separada(&section) == 1) problem(name, u"RangeMin", variable.getLastError());
    variable.setLastError({});
    if (variable.unpackOPTIONSClause_Separada(&section) == 1)
      problem(name, u"Missing", variable.getLastError());
    variable.setLastError({});

    // An export file holds the variables a database was built with.
    if (result_.exportFile) variable.setReferred(true);
    readValueLabels(name, section, variable);
    for (const BindingKeyProblem& p : readValueSetKeys(variable, section)) problem(name, p.key, p.message);
    variable.setDocumentation(restoreLineBreaks(section.getString(u"Documentation")));
  }

  void readValueLabels(const Text& name, const TDerozevStringList& section, TZpVariable& variable) {
    // Example: ValueLabels=3 with VL1 and VL3 present gives first 2 and missing 1, so the problem
    // goes to "VL2". ValueLabels=5 with VL1 and VL2 gives "VL3" and "2 more of the 5". Negative or
    // huge counts stop here.
    const long long count = integerKey(name, section, u"ValueLabels", 0);
    if (count < 0 || count > kMaxValueLabels) {
      problem(name, u"ValueLabels",
              MLDBGetMessage("Dictionary.Read.BadLabelCount", u"Impossible number of value labels [%1]",
                             ToString(count)));
      return;
    }
    // The VL lines the section holds: a stated count may be huge while the
    // section holds a few lines.
    const std::map<long long, Text> present = section.getNumbered(u"VL", 1, count);
    TStringList lines;
    long long first = 1;  // the first missing line: one problem for all of them
    for (const auto& [number, line] : present) {
      lines.Add(line);
      if (number == first) ++first;
    }
    const long long missing = count - static_cast<long long>(present.size());
    const Text firstMissing = u"VL" + ToString(first);
    if (missing == 1)
      problem(name, firstMissing, MLDBGetMessage("Dictionary.Read.MissingLabel", u"Value label line is missing"));
    else if (missing > 1)
      problem(name, firstMissing,
              MLDBGetMessage("Dictionary.Read.MissingLabels", u"Value label line is missing, and [%1] more of the [%2] stated",
                             ToString(missing - 1), ToString(count)));
    // Labels are set only for a positive count, but they are marked loaded in every case that
    // reaches this point.
    if (count > 0) variable.setValueLabels(&lines);
    variable.setValueLabelsLoaded(true);
  }

  // -------------------------------------------------------------- binding

  void bind() {
    // checkSourceFields leaves its complaints in each entity's last error; they are gathered here
    // line by line, skipping blank lines, and then cleared.
    ws_.setLastError({});
    ws_.checkSourceFields();
    for (TZpEntity* entity = ws_.getRootEntity(); entity != nullptr; entity = entity->preOrderNext()) {
      for (const Text& line : SplitLines(entity->getLastError()))
        if (!Trim(line).empty()) problem({}, {}, line);
      entity->setLastError({});
    }
  }

  TZpWorkspace& ws_;
  const DictionaryReadOptions& options_;
  DictionaryReadResult& result_;
  std::vector<EntityDraft> drafts_;
  // Filled in readEntity, before the tree exists; place uses it to follow the Child and Brother
  // names.
  std::map<Text, std::size_t> draftIndex_;  // upper-case name -> draft
  // Holds only the entities placed in the tree.
  std::map<Text, TZpEntity*> byName_;       // upper-case name -> entity in the tree
  std::vector<PendingEntity> pending_;
  // Set when any layout file could not be read; it stops the binding step.
  bool providerFailed_ = false;
};

}  // namespace

// The result comes back even when nothing could be opened; its opened flag tells the two cases
// apart.
DictionaryReadResult readDictionaryFile(const Text& fileName, TZpWorkspace& workspace,
                                        const DictionaryReadOptions& options) {
  DictionaryReadResult result;
  Reader(workspace, options, result).read(fileName);
  return result;
}

// Example: section "Entity2", key "Name" and the message give "[Entity2] Name: message"; an empty
// section or key is left out.
Text describeProblem(const DictionaryProblem& problem) {
  Text out;
  if (!problem.section.empty()) out += u"[" + problem.section + u"] ";
  if (!problem.key.empty()) out += problem.key + u": ";
  return out + problem.message;
}

}  // namespace zpdb
