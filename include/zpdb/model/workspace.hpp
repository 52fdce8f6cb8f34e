#pragma once
// TZpWorkspace: the root of one data dictionary. The class gathers operations of several modules; each module
// adds its declarations and its state in its own region below and implements
// them in a .cpp of its own module.
#include <cstdint>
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
  // File version given to a new workspace.
  static constexpr int kCurrentFileVersion = 2510;
  // Number of unnamed further texts kept for the host.
  static constexpr int kFurtherTextCount = 5;

  TZpWorkspace();
  ~TZpWorkspace() override;
  TZpWorkspace(const TZpWorkspace&) = delete;
  TZpWorkspace& operator=(const TZpWorkspace&) = delete;

  // Frees the dates, the lookups, the data providers and the entity tree.
  void clean();

  // Factories: a new entity bound to this workspace; the base class supplies
  // no variables (a derived workspace does).
  virtual std::unique_ptr<TZpEntity> newEntity();
  virtual std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity);

  // Identity and file texts.
  int getFileVersion() const { return ws_.fileVersion; }
  void setFileVersion(int version) { ws_.fileVersion = version; }
  const Text& getPath() const { return ws_.path; }
  void setPath(const Text& path) { ws_.path = path; }
  const Text& getDictionaryFile() const { return ws_.dictionaryFile; }
  void setDictionaryFile(const Text& fileName) { ws_.dictionaryFile = fileName; }
  const Text& getInitialPath() const { return ws_.initialPath; }
  void setInitialPath(const Text& path) { ws_.initialPath = path; }
  const Text& getName() const { return ws_.name; }
  void setName(const Text& name) { ws_.name = name; }
  const Text& getLabel() const { return ws_.label; }
  void setLabel(const Text& label) { ws_.label = label; }
  const Text& getAuthor() const { return ws_.author; }
  void setAuthor(const Text& author) { ws_.author = author; }
  // Kept and written back as opaque text.
  const Text& getOpenPassword() const { return ws_.openPassword; }
  void setOpenPassword(const Text& password) { ws_.openPassword = password; }
  // Further texts 0..kFurtherTextCount-1; throws ("Workspace", 211) outside.
  const Text& getFurtherText(int index) const;
  void setFurtherText(int index, const Text& text);
  const Text& getLastError() const { return ws_.lastError; }
  void setLastError(const Text& text) { ws_.lastError = text; }
  // Dates as 8 digits YYYYMMDD (empty until the first save); longer texts are cut.
  const Text& getCreatedDate() const { return ws_.createdDate; }
  void setCreatedDate(const Text& date);
  const Text& getUpdatedDate() const { return ws_.updatedDate; }
  void setUpdatedDate(const Text& date);
  const Text& getDirectory() const { return ws_.directory; }
  void setDirectory(const Text& directory) { ws_.directory = directory; }
  const Text& getDictionaryKind() const { return ws_.dictionaryKind; }
  void setDictionaryKind(const Text& kind) { ws_.dictionaryKind = kind; }

  // The root entity (owned); setting one binds it to this workspace.
  TZpEntity* getRootEntity() const { return ws_.rootEntity.get(); }
  TZpEntity* setRootEntity(std::unique_ptr<TZpEntity> root);
  std::unique_ptr<TZpEntity> releaseRootEntity();

  void setDirty(bool dirty) { ws_.dirty = dirty; }
  // True when the flag is set or a data provider reports itself dirty.
  bool getDirty() const;
  bool getDirtyFlag() const { return ws_.dirty; }

  TZpEntity* retrieveEntity(const Text& name) const;
  void setPreOrder();
  void reNumber();
  void referAll();
  void deReferAll();
  void setSecondary(int value);
  void cleanVariableLabelSlots();
  int getAllPopulation();
  int getAllActivePopulation();
  int getAllPopulation(TZpEntity* entity);
  bool hasAnyEntityWeight() const;
  bool isMultiDisciplinary() const;
  bool checkEntityAliasNames();
  bool checkEntityAlias(const Text& name, const Text& alias) const;

  // Data providers (owning list, created on first add). Null: ("Workspace", 101).
  void addDataProvider(std::unique_ptr<TZpDataProvider> provider);
  // Index outside the list: ("Workspace", 211); null when there is no list.
  TZpDataProvider* getDataProvider(int index) const;
  TZpDataProvider* getDataProvider(const Text& id) const;
  int getDataProvidersCount() const;
  bool getDataProvidersStatus() const;
  void removeDataProvider(const Text& id);
  void removeDataProviderNoVariables(const Text& id);
  TZpList* getDataProviders() const { return ws_.dataProviders.get(); }

  // Lookups (owning list, created on first add). Null: ("Workspace", 101).
  void addLookup(std::unique_ptr<TZpLookup> lookup);
  TZpLookup* getLookup(const Text& name) const;
  // Index outside the list: ("Workspace", 211); null when there is no list.
  TZpLookup* getLookupIndex(int index) const;
  int getLookupCount() const;
  bool removeLookup(const Text& name);
  TZpList* getLookups() const { return ws_.lookups.get(); }

  // Stored only when the directory exists (also as the last data directory).
  const Text& getWorkspaceDir() const { return ws_.workspaceDir; }
  void setWorkspaceDir(const Text& path);

  // Qualified names ENTITY.VARIABLE.
  TZpEntity* retrieveVariableEntity(const Text& name) const;
  TZpVariable* retrieveVariable(const Text& name, const TZpList* localVariables) const;
  static TZpVariable* getVariableFromLocalVariables(const TZpList* localVariables, const Text& name);
  static TZpEntity* getEntityFromList(const TZpList* entities, const Text& name);
  static bool checkEntityFromList(const TZpList* entities, const Text& name);

  // ==== dictionary file, checks and file names (dictionary) ====
  // Dictionary file: writes the workspace; false with lastError. Notes about
  // discarded variables are appended to `messages`.
  bool saveDefinition(const Text& fileName, Text& messages);
  // Checks the loaded workspace: 0 nothing found, 1 errors, 2 warnings only;
  // `messages` becomes the report.
  std::int16_t loadCheckDefinition(Text& messages);
  // Loads the value labels still stored in the dictionary file.
  void loadEntityVariables();

  // File names and relocation.
  void setPathFiles(const Text& path);
  void setProposedFileNames(const Text& directory, const Text& prefix, int highest);
  void cleanProposedFileNames();
  // Bit 1: a non-virtual entity's pointer file is missing; bit 2: a data file is missing.
  static constexpr std::int32_t kMissingPointerFile = 1;
  static constexpr std::int32_t kMissingDataFile = 2;
  std::int32_t fileExistency() const;
  bool relocateFile(const Text& directory);
  bool relocateFile(const Text& directory, bool direct);
  // The export file (version 7 keys); false with lastError.
  bool buildNewExportFile(const Text& fileName);

  // Binding of variables to providers after a dictionary was read
  // (defined in src/dictionary/variable_binding.cpp).
  void checkSourceFields();

  // ==== pointer files, slots and area codes (storage) ====
  // Gives the entity a fresh, empty pointer file next to its current one
  // (a free name is generated); false with the entity's lastError when it
  // cannot be created. Raises ("Workspace", 101) for a null entity.
  bool createEmptyPointerFile(TZpEntity* entity);

  // ==== load program (storage) ====

  // ==== sources and loading (import) ====
  // Whether a load from `provider` can start: for a registered loader type the
  // loader must be ready and have the field of every referred variable bound
  // to this provider (else false, with the last error for a loader not ready).
  bool setReferences(TZpDataProvider* provider);

 private:
  // ==== state: tree and definition (model) ====
  struct Workspace {
    int fileVersion = kCurrentFileVersion;
    Text path;
    Text dictionaryFile;
    Text initialPath;
    Text name;
    Text label;
    Text author;
    Text openPassword;
    Text further[kFurtherTextCount];
    Text lastError;
    Text createdDate;
    Text updatedDate;
    std::unique_ptr<TZpEntity> rootEntity;
    Text directory;
    bool dirty = false;
    std::unique_ptr<TZpList> lookups;
    std::unique_ptr<TZpList> dataProviders;
    Text dictionaryKind;
    Text workspaceDir;
  };
  Workspace ws_;
  // The one place that detaches a data provider leaving the workspace: every
  // variable's link to it or to one of its fields is cleared.
  void detachDataProvider(const TZpDataProvider& provider);

  // ==== state: dictionary (dictionary) ====

  // ==== state: pointer files, slots and area codes (storage) ====

  // ==== state: sources and loading (import) ====
};

}  // namespace zpdb
