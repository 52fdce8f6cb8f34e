#pragma once
// TZpEntity: one level of the statistical hierarchy. The class gathers operations of several modules; each module
// adds its declarations and its state in its own region below and implements
// them in a .cpp of its own module.
#include <cstdint>
#include <functional>
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpEntity;
class TZpWorkspace;
class TZpVariable;
class TZpDataProvider;
class TZpLookup;
class TStringList;

class TZpEntity : public TZpBaseObject {
 public:
  // ==== tree and definition (model) ====
  // Pointer entries read per block (64,000 bytes of 32-bit entries).
  static constexpr int kDefaultPointerBlockEntries = 16000;
  // An entity bound to `workspace` (not owned). The constructor runs create().
  explicit TZpEntity(TZpWorkspace* workspace = nullptr);
  // Destroys the subtree, the following brothers and the variables.
  ~TZpEntity() override;
  TZpEntity(const TZpEntity&) = delete;
  TZpEntity& operator=(const TZpEntity&) = delete;

  // Resets every field of this concern (links are dropped without freeing the
  // subtree: call clean() first when the entity owns one).
  void create();
  // Frees the first child and next brother (with their subtrees) and the variables.
  void clean();

  // Definition texts; setters mark the workspace dirty.
  const Text& getName() const { return tree_.name; }
  void setName(const Text& name);
  const Text& getAlias() const { return tree_.alias; }
  void setAlias(const Text& alias);
  const Text& getLabel() const { return tree_.label; }
  void setLabel(const Text& label);
  const Text& getDocumentation() const { return tree_.documentation; }
  void setDocumentation(const Text& documentation);
  const Text& getPointerFileName() const { return tree_.pointerFileName; }
  void setPointerFileName(const Text& fileName) { tree_.pointerFileName = fileName; }

  int getNumber() const { return tree_.number; }
  void setNumber(int number) { tree_.number = number; }
  int getSensitiveCases() const { return tree_.sensitiveCases; }
  void setSensitiveCases(int cases);
  int getPreOrderIndex() const { return tree_.preOrderIndex; }
  void setPreOrderIndex(int index) { tree_.preOrderIndex = index; }
  int getSecondary() const { return tree_.secondary; }
  void setSecondary(int value) { tree_.secondary = value; }
  bool getActive() const { return tree_.active; }
  void setActive(bool active) { tree_.active = active; }
  bool getReferred() const { return tree_.referred; }
  void setReferred(bool referred) { tree_.referred = referred; }
  int getLevelNumber() const { return tree_.levelNumber; }
  void setLevelNumber(int level) { tree_.levelNumber = level; }
  int getBranchNumber() const { return tree_.branchNumber; }
  void setBranchNumber(int branch) { tree_.branchNumber = branch; }
  long long getStartSlot() const { return tree_.startSlot; }
  void setStartSlot(long long slot) { tree_.startSlot = slot; }
  long long getEndSlot() const { return tree_.endSlot; }
  void setEndSlot(long long slot) { tree_.endSlot = slot; }
  int getPointerBlockEntries() const { return tree_.pointerBlockEntries; }
  void setPointerBlockEntries(int entries) { tree_.pointerBlockEntries = entries; }
  bool getIsVirtual() const { return tree_.isVirtual; }
  void setIsVirtual(bool isVirtual);

  // Tree links. The parent link is not owning; first child and next brother are.
  TZpEntity* getParent() const { return tree_.parent; }
  void setParent(TZpEntity* parent) { tree_.parent = parent; }
  TZpEntity* getFirstChild() const { return tree_.firstChild.get(); }
  TZpEntity* getNextBrother() const { return tree_.nextBrother.get(); }
  // Raw link setters for readers that rebuild a tree: the new entity (with
  // the brothers it carries) takes the place, gets this entity (or this
  // entity's parent) as parent and this workspace; the former one is handed
  // back. No numbers are assigned.
  std::unique_ptr<TZpEntity> setFirstChild(std::unique_ptr<TZpEntity> child);
  std::unique_ptr<TZpEntity> setNextBrother(std::unique_ptr<TZpEntity> brother);

  // Linking: the entity is taken over; the added entity is returned.
  TZpEntity* addChild(std::unique_ptr<TZpEntity> entity);
  TZpEntity* addBrother(std::unique_ptr<TZpEntity> entity);
  // Inserts `child` before `before` (a direct child or null = at the end).
  TZpEntity* insertChild(TZpEntity* before, std::unique_ptr<TZpEntity> child);
  // Unlinks the direct child named `name`. With `free` it is destroyed (null is
  // returned); otherwise it is handed back. A name that is not a direct child
  // leaves the tree unchanged and gives null.
  std::unique_ptr<TZpEntity> deleteChild(const Text& name, bool free);
  // Destroys every child and every following brother.
  void clearStructure();

  // Pre-order walks.
  TZpEntity* preOrderNext() const;
  TZpEntity* preOrderNext(const TZpEntity* stop) const;
  TZpEntity* preOrderNextBrother() const;
  TZpEntity* preOrderNextBrother(const TZpEntity* stop) const;

  bool isAncestor(const TZpEntity* entity) const;
  bool isAncestor(const Text& name) const;
  // This entity or the first in pre-order below/after it whose name or
  // non-empty alias matches (upper case).
  virtual TZpEntity* retrieveEntity(const Text& name);
  TZpEntity* getEntityFromBL(int branch, int level);
  // Names of the direct children (only the selectable ones with the flag).
  std::unique_ptr<TStringList> getChildrenList() const;
  std::unique_ptr<TStringList> getChildrenList(bool onlySelectable) const;
  // Mode "NAMES", "LABELS" or other; `parentText` receives the parent's form.
  Text getEntityName(const Text& mode, Text& parentText) const;
  TZpEntity* buscaNoVirtual(bool flag);
  bool isSameEntity(TZpEntity* entity);
  void setBranch();
  void activateBranch();

  // Selection.
  bool getSelectable() const;
  void setSelectable(bool selectable);
  bool getSelectableFlag() const { return tree_.selectable; }
  bool isAnySelectable() const;
  bool isAnySelectableUnder() const;
  TZpVariable* getCodeVariable() const { return tree_.codeVariable; }
  void setCodeVariable(TZpVariable* variable);
  TZpVariable* getLabelVariable() const { return tree_.labelVariable; }
  void setLabelVariable(TZpVariable* variable);
  TZpVariable* getWeightVariable() const { return tree_.weightVariable; }
  void setWeightVariable(TZpVariable* variable);
  bool getSensitive() const { return tree_.sensitive; }
  void setSensitive(bool sensitive);

  // Variables (owning list, definition order).
  TZpList& getVariables() { return tree_.variables; }
  const TZpList& getVariables() const { return tree_.variables; }
  // Replaces the variables with the items of `list` (taken over).
  void setVariables(TZpList&& list);
  // Throws ("Entity", 211) with the index when it is outside the list.
  TZpVariable* getVariable(int index) const;
  int getCount() const { return tree_.variables.Count(); }
  bool checkExistence(const TZpVariable* variable) const;
  TZpVariable* addVariable(std::unique_ptr<TZpVariable> variable);
  // A new variable from the workspace's factory, named, numbered and tagged;
  // null when the workspace supplies no variables.
  virtual TZpVariable* addOneVariable();
  // 0: appended (the pointer is taken); 1: name clash; 2: alias clash (the
  // pointer is left with the caller).
  int addOneVariable(std::unique_ptr<TZpVariable>& variable);
  TZpVariable* retrieveVariable(const Text& name);
  int getVariableIndex(const Text& name) const;
  TZpVariable* searchForVirtualEntities(const Text& name);
  bool removeVariable(const Text& name);
  bool removeVariableFromList(const Text& name);
  std::unique_ptr<TZpVariable> removeVariableFromListNoDelete(const Text& name);
  bool removeDataProvider(const Text& id);
  void markVariablesAsRefered(bool flag);
  int referFields();

  // Naming of variables.
  Text getNewVariableName() const;
  Text findAvailableVariableName(const Text& base) const;
  bool checkAlias(const Text& name, const Text& alias, int ignoreNumber) const;
  Text getValidVariableName(const Text& name) const;
  Text generateAcceptableName(const Text& name, int problems) const;
  int nextAvailableTag() const;

  TZpWorkspace* getWorkspace() const { return tree_.workspace; }
  void setWorkspace(TZpWorkspace* workspace) { tree_.workspace = workspace; }
  // Forwards to the workspace's flag (nothing without a workspace).
  void setDirty(bool dirty);
  // This entity, its subtree and its following brothers all have a pointer file name.
  bool isDataBaseCreated() const;
  // The entity's own population when it is active, else 0.
  int getAllActivePopulation();

  // ==== dictionary file, checks and file names (dictionary) ====
  // Checks this entity, its variables, its subtree and its following
  // brothers (0 / 1 errors / 2 warnings only), appending to `messages`.
  std::int16_t loadCheckDefinition(Text& messages);
  // Proposed pointer and data file names from a directory, a prefix and the highest number.
  void setProposedFileNames(const Text& directory, const Text& prefix, int highest);
  void cleanProposedFileNames();
  // Binds the variables to the providers (defined in src/dictionary/variable_binding.cpp);
  // false when a variable had to be removed.
  bool setAllDataProviderFields(TZpList* providers);

  // ==== pointer files, slots and area codes (storage) ====
  // Entries a pointer block holds (64,000 entries of 32 bits).
  static constexpr int kPointerBlockCapacity = 64000;

  // Pointer files. Reader entry n is file entry n - 1: the number of
  // elements before parent element n.
  void initializeEntity();
  bool openPtr();
  // Entry n through the file opened by openPtr, read a block at a time (in
  // sequence, or from entry n when it lies outside the block); -1 (with
  // lastError) before entry 1, past the end of the file or when it is not open.
  int readPtr(long long entry);
  void closePtr();
  // Entry n by random access; -1 (with lastError) when the file cannot be read
  // or ends before the entry.
  int getOneSlot(long long entry);

  // Slot ranges: the elements under parent element `parentSlot`; under
  // parent elements `first` to `last`; under the parent's current element.
  bool getStartEndSlot(long long parentSlot);
  bool getStartEndSlot(long long last, long long first);
  bool getStartEndSlot();
  // Elements of this entity; elements of every entity below this one under
  // the element with compound code `code` (only selectable ones for the active count).
  int getAllPopulation();
  int getAllPopulation(const Text& code);
  int getAllActivePopulation(const Text& code);
  // The value of variable number `variableIndex` at `slot`, as text.
  Text getVariableValueFromSlot(int variableIndex, long long slot);

  const Text& getLastError() const { return slots_.lastError; }
  void setLastError(const Text& text) { slots_.lastError = text; }
  long long getCurrentSlot() const { return slots_.currentSlot; }
  void setCurrentSlot(long long slot) { slots_.currentSlot = slot; }
  int getElementCount() const { return slots_.elementCount; }
  void setElementCount(int count) { slots_.elementCount = count; }
  long long getPointerBlockFirst() const { return slots_.pointerBlockFirst; }
  long long getPointerBlockLast() const { return slots_.pointerBlockLast; }
  bool isPointerFileOpen() const { return slots_.pointerFile != nullptr; }

  // Area codes. Presentation of an entity name with its label.
  enum eCodesLabels : int { clFromSettings = -1, clNameAndLabel = 0, clNameOnly = 1, clLabelOnly = 2 };
  Text getAreaCodeFromSlot(long long slot);
  Text getAreaLabelFromSlot(long long slot);
  Text getCode();
  void moveCode();
  Text getCmpCode();
  void setCmpCode();
  bool setCmpCode(const Text& code);
  bool getSlotByCode(const Text& code);
  bool getSlotSpecs();
  long long getSlotNumberFromCmpCode(const Text& code);
  Text getAreaLabelFromCmpCode(const Text& code);
  // "name=count" CR LF lines of the non-virtual entities below this one.
  Text getAllPopulationText(const Text& code);
  // Fills entityCodes with every compound code of this entity; the summed code width.
  int generateEntityCodes();
  void establishCompoundCode(const std::vector<TZpEntity*>& path, int level, const Text& target,
                             std::vector<Text>& codes, const Text& prefix, const Text& parentCode);
  void deleteEntityCodesTree();
  void cleanBufferCharEntityCodes(const std::vector<TZpEntity*>& path);
  Text prepareEntityName(int mode) const;
  // One more than the largest non-negative tag of the variables (0 without any).
  int generateLastTag() const;

  const Text& getCompoundCode() const { return codes_.compoundCode; }
  const Text& getCurrentCode() const { return codes_.currentCode; }
  void setCurrentCode(const Text& code) { codes_.currentCode = code; }
  const Text& getPreviousCode() const { return codes_.previousCode; }
  void setPreviousCode(const Text& code) { codes_.previousCode = code; }
  int getCodeWidth() const { return codes_.codeWidth; }
  void setCodeWidth(int width) { codes_.codeWidth = width; }
  int getCompoundCodeLength() const { return codes_.compoundCodeLength; }
  void setCompoundCodeLength(int length) { codes_.compoundCodeLength = length; }
  // Compound codes by ordinal ("0", "1", ... as positions); codeCounter entries.
  const std::vector<Text>& getEntityCodes() const { return codes_.entityCodes; }
  // The compound code stored under the decimal ordinal `key`; empty when absent.
  Text getEntityCode(const Text& key) const;
  int getCodeCounter() const { return codes_.codeCounter; }

  // ==== load program (storage) ====
  // Entries of the pointer write buffer, appended 256,000 bytes at a time.
  static constexpr int kPointerWriteEntries = kPointerBlockCapacity;
  // Recreates the pointer file empty and readies the buffers; false with
  // lastError for an empty file name or a file that cannot be created.
  bool genInitEntity();
  // Buffers elementCount as the next pointer entry (a full buffer is appended
  // first). Nothing without a pointer file name. False (with lastError, the
  // buffer kept) when an append fails.
  bool genWritePtr();
  // Appends the buffered entries and frees the buffer; nothing without a file
  // name or entries. False (with lastError, the buffer kept) when the append fails.
  bool genCloseEntity();
  // Validates and normalises the code variable's text: leading blanks become
  // 0; an inner blank or a character other than A-Z, a-z, 0-9, _ rejects it.
  bool checkEntityCode();
  // Loads the code variable from its source, checks it and sets codeChanged.
  bool loadEntityCode();
  // Codes of entities without a code from a source: elementCount as decimal text.
  void genLoadEntityCodeCompute();
  // Clears the previous and current codes here and in every selectable child, recursively.
  void genResetCode();
  // Writes the code variable's current value as text (nothing without one).
  bool genWriteCode();
  // Writes every referred variable's current value with the writer its write
  // instruction code names, leaves it not applicable and counts the flush.
  // False when a writer failed (every variable is still flushed).
  bool genFlushVariable();
  int getPointerWriteCount() const { return slots_.pointerWriteCount; }
  bool hasPointerWriteBuffer() const { return slots_.pointerWriteBuffer != nullptr; }
  bool getCodeChanged() const { return codes_.codeChanged; }
  void setCodeChanged(bool changed) { codes_.codeChanged = changed; }

  // ==== sources and loading (import) ====
  // Set on every entity when a dictionary is prepared for a loader's export.
  bool getExportMark() const { return export_.mark; }
  void setExportMark(bool mark) { export_.mark = mark; }

 private:
  // ==== state: tree and definition (model) ====
  struct Tree {
    Text alias;
    Text documentation;
    Text label;
    Text name;
    Text pointerFileName;
    int number = 0;
    int sensitiveCases = 0;
    int preOrderIndex = 0;
    TZpEntity* parent = nullptr;
    std::unique_ptr<TZpEntity> firstChild;
    std::unique_ptr<TZpEntity> nextBrother;
    int secondary = 0;
    bool active = false;
    bool referred = false;
    int levelNumber = 0;
    int branchNumber = 1;
    long long startSlot = 0;
    long long endSlot = 0;
    int pointerBlockEntries = kDefaultPointerBlockEntries;
    bool isVirtual = false;
    TZpList variables{true};
    bool selectable = false;
    bool sensitive = false;
    TZpWorkspace* workspace = nullptr;
    TZpVariable* codeVariable = nullptr;
    TZpVariable* labelVariable = nullptr;
    TZpVariable* weightVariable = nullptr;
  };
  Tree tree_;
  // The entity after `e` in a pre-order walk over this entity, its subtree and its following brothers.
  TZpEntity* walkNext(TZpEntity* e) const;
  // The one place that detaches variables leaving the tree: every code, label
  // and weight link of the whole tree (walked from its topmost entity) that
  // points at a variable for which `leaving` answers true is cleared. Every
  // remover of variables or entities goes through it.
  void detachVariables(const std::function<bool(const TZpVariable*)>& leaving);
  void detachVariable(const TZpVariable* variable);
  // Detaches the variables of `first` and its subtree (with the brothers after
  // it when `withBrothers`) from the tree this entity belongs to.
  void detachEntities(const TZpEntity* first, bool withBrothers);
  // Shared body of setCodeVariable/setLabelVariable/setWeightVariable.
  void replaceLinkedVariable(TZpVariable*& link, TZpVariable* variable, bool openAnyType);
  // Detaches the first brother whose chain reaches the child `child`.
  std::unique_ptr<TZpEntity> unlinkChild(TZpEntity* child);

  // ==== state: dictionary (dictionary) ====

  // ==== state: pointer files, slots and area codes (storage) ====
  struct FileCloser {
    void operator()(class File* file) const;
  };
  struct SlotState {
    Text lastError;
    long long currentSlot = 0;
    int elementCount = 0;
    std::unique_ptr<int[]> pointerBlock;  // kPointerBlockCapacity entries
    long long pointerBlockFirst = 0;
    long long pointerBlockLast = -1;  // -1: the block is empty
    std::unique_ptr<int[]> pointerWriteBuffer;
    int pointerWriteCount = 0;
    std::unique_ptr<class File, FileCloser> pointerFile;  // kept open by openPtr
  };
  SlotState slots_;
  struct AreaCodes {
    Text compoundCode;
    Text currentCode;
    Text previousCode;
    int codeWidth = 0;
    int compoundCodeLength = 0;
    std::vector<Text> entityCodes;
    int codeCounter = 0;
    bool codeChanged = false;
  };
  AreaCodes codes_;
  int* pointerBlock();
  // Loads the block from reader entry `entry` by random access; false with lastError.
  bool loadPointerBlock(long long entry);
  bool failPointerPastEnd(long long entry);
  // The code variable's text at `slot`, or the slot number without code variable.
  bool readCodeAt(long long slot, Text& code);
  // The root holds one element, slot 1, with the root's code.
  void selectRoot();

  // ==== state: sources and loading (import) ====
  struct ExportState {
    bool mark = false;
  };
  ExportState export_;
};

}  // namespace zpdb
