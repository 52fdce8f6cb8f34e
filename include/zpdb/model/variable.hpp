#pragma once
// TZpVariable: one variable of an entity. The class gathers operations of
// several modules; each module adds its declarations and its state struct in
// its own region below and implements them in a .cpp of its own module.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpEntity;
class TZpWorkspace;
class TRange;
class TZpValueLabel;
class TZpDataProvider;
class ColumnReader;
namespace testing {
struct VariableInternals;
}
class TZpSourceField;
class TStringList;
class TDerozevStringList;
class File;
enum class ValueState : std::uint8_t;

class TZpVariable : public TZpBaseObject {
 public:
  // ==== definition (model) ====
  // A variable belongs to `entity` (not owned; may be null for a free-standing
  // definition). The constructor runs create().
  explicit TZpVariable(TZpEntity* entity = nullptr);
  ~TZpVariable() override;
  TZpVariable(const TZpVariable&) = delete;
  TZpVariable& operator=(const TZpVariable&) = delete;

  // Resets the definition to its defaults; clean() releases range and value labels.
  void create();
  void clean();

  // Identity texts; these mark the workspace dirty when the text changes.
  const Text& getName() const { return def_.name; }
  void setName(const Text& name);
  const Text& getLabel() const { return def_.label; }
  void setLabel(const Text& label);
  const Text& getAlias() const { return def_.alias; }
  void setAlias(const Text& alias);
  const Text& getDocumentation() const { return def_.documentation; }
  void setDocumentation(const Text& documentation);
  // Name of the variable a definition was copied from (copyVariable).
  const Text& getOriginalName() const { return def_.originalName; }
  void setOriginalName(const Text& name) { def_.originalName = name; }

  int getNumber() const { return def_.number; }
  void setNumber(int number) { def_.number = number; }
  int getTag() const { return def_.tag; }
  void setTag(int tag) { def_.tag = tag; }
  bool getReferred() const { return def_.referred; }
  void setReferred(bool referred) { def_.referred = referred; }

  // Data file and last file error.
  const Text& getDataFileName() const { return def_.dataFileName; }
  void setDataFileName(const Text& fileName) { def_.dataFileName = fileName; }
  const Text& getLastError() const { return def_.lastError; }
  void setLastError(const Text& text) { def_.lastError = text; }

  // Type: text as the caller gave it, and its index in _QorVariableTypes.
  const Text& getVarType() const { return def_.varTypeName; }
  const Text& getVarTypeName() const { return def_.varTypeName; }
  int getVarTypeIndex() const { return def_.varType; }
  void setVarType(const Text& typeName);
  bool isNumericVariable() const;
  bool isStringVariable() const;

  // Storage format (data-set type): text and stored index.
  const Text& getDataSetType() const { return def_.storageFormatName; }
  const Text& getStorageFormatName() const { return def_.storageFormatName; }
  int getDataSetTypeIndex() const { return def_.storageFormat; }
  int getStorageFormat() const { return def_.storageFormat; }
  void setDataSetType(const Text& formatName);
  // Raw setter for readers that restore a stored index without the alias mapping.
  void setStorageFormat(int index, const Text& name);
  int getTextKind() const { return def_.textKind; }
  void setTextKind(int kind) { def_.textKind = kind; }

  // Data-provider type: text and index in _DataProviderTypes.
  const Text& getDataProviderType() const { return def_.dataProviderTypeName; }
  int getDataProviderTypeIndex() const { return def_.dataProviderType; }
  void setDataProviderType(const Text& typeName);
  TZpDataProvider* getDataProvider() const { return def_.dataProvider; }
  void setDataProvider(TZpDataProvider* provider) { def_.dataProvider = provider; }
  TZpSourceField* getSourceField() const { return def_.sourceField; }
  void setSourceField(TZpSourceField* field) { def_.sourceField = field; }

  // Sizes and decimals. A REAL has at most kMaxVariableDecimals decimals: its
  // scaled digits must stay exact in a double.
  static constexpr int kMaxVariableDecimals = 15;
  int getVarDecimals() const { return def_.decimals; }
  int getDecimals() const { return def_.decimals; }
  void setVarDecimals(int decimals);
  float getDecimalScale() const { return def_.decimalScale; }
  void setDecimalScale(float scale) { def_.decimalScale = scale; }
  int getVariableSize() const { return def_.storageWidth; }
  void setVariableSize(int size) { def_.storageWidth = size; }
  int getStorageWidth() const { return def_.storageWidth; }
  void setStorageWidth(int width) { def_.storageWidth = width; }
  int getExternSize() const { return def_.externSize; }
  void setExternSize(int size) { def_.externSize = size; }
  virtual Text getExternFormat() const;
  void setExternFormat(const Text& format);

  // Bounds through the owned range (created on demand by the setters).
  double getVarMin() const;
  void setVarMin(double value);
  double getVarMax() const;
  void setVarMax(double value);
  TRange* getRange() const { return def_.range.get(); }
  void setRange(std::unique_ptr<TRange> range);
  std::unique_ptr<TRange> releaseRange();

  // Value labels held in memory (owning list of TZpValueLabel, may be null).
  TZpList* getValueLabelList() const { return def_.valueLabels.get(); }
  void setValueLabelList(std::unique_ptr<TZpList> labels);
  bool getValueLabelsLoaded() const { return def_.valueLabelsLoaded; }
  void setValueLabelsLoaded(bool loaded) { def_.valueLabelsLoaded = loaded; }
  int getValueLabelsOffset() const { return def_.valueLabelsOffset; }
  void setValueLabelsOffset(int offset) { def_.valueLabelsOffset = offset; }

  // Value sets: groupings of the codes a query may use as recodes.
  const std::vector<TZpValueSet>& getValueSets() const { return def_.valueSets; }
  void setValueSets(std::vector<TZpValueSet> sets) { def_.valueSets = std::move(sets); }

  bool getSensitive() const { return def_.sensitive; }
  void setSensitive(bool sensitive) { def_.sensitive = sensitive; }
  int getSensitiveCases() const { return def_.sensitiveCases; }
  void setSensitiveCases(int cases) { def_.sensitiveCases = cases; }

  // Owner links.
  TZpEntity* getEntity() const { return def_.entity; }
  void setEntity(TZpEntity* entity) { def_.entity = entity; }
  TZpWorkspace* getWorkspace() const;
  // Sets the workspace's dirty flag; throws ("Variable", 101) when detached.
  void setDirty(bool dirty);

  // Whether the data file exists.
  bool getIsOnDisk() const;

  // Proposed data file name: lower-cased prefix + zero-padded number + data extension.
  void setProposedFileNames(const Text& prefix, int highest);
  void cleanProposedFileNames();

  // Definition copy (with range, codes, value labels and current value) and value copy.
  void copyVariable(const TZpVariable& source);
  void CopyFrom(const TZpVariable& source);

  // ==== clauses (dictionary) ====
  // One-line clauses: OPTIONS (codes, group, alias, sensitivity, decimals),
  // RANGE (range text) and AS (where the values come from).
  Text packOPTIONSClause() const;
  bool unpackOPTIONSClause(const Text& text);
  // False (with the range's message added to the last error, and no range
  // left) when the text is empty or does not parse.
  bool unpackRANGEClause(const Text& text);
  Text packASClauseDataProvider() const;
  bool unpackASClauseDataProvider(const Text& text);
  virtual bool unpackASClauseQorDataSet(const Text& text);
  // Separated key=value layout of the variable's section (current layout).
  void packClauses(TDerozevStringList* section, Text& messages);
  void packAsClause_Separada(TDerozevStringList* section) const;
  void packRangeClause_Separada(TDerozevStringList* section, Text& messages) const;
  // The earlier (version 7) separated layout.
  void writeClausesSeparadasVersion7(TDerozevStringList* section) const;
  // 0: an option key was found; 2: none; 1: a number could not be read.
  int unpackOPTIONSClause_Separada(const TDerozevStringList* section);
  // 0: both range keys found (range read); 2 otherwise.
  int unpackRANGEClause_Separada(const TDerozevStringList* section);
  bool unpackASClause_Separada(const TDerozevStringList* section);
  bool unpackASClauseSeparada(const TDerozevStringList* section);
  // The current value as text.
  Text AsString() const;

  // Clause fields.
  const Text& getGroup() const { return clauses_.group; }
  void setGroup(const Text& group) { clauses_.group = group; }
  const Text& getSecurity() const { return clauses_.security; }
  void setSecurity(const Text& security) { clauses_.security = security; }
  bool getBlankMissing() const { return clauses_.blankMissing; }
  void setBlankMissing(bool blankMissing) { clauses_.blankMissing = blankMissing; }
  const Text& getAsClause() const { return clauses_.asClause; }
  void setAsClause(const Text& text) { clauses_.asClause = text; }
  const Text& getFieldName() const { return clauses_.fieldName; }
  void setFieldName(const Text& name) { clauses_.fieldName = name; }
  const Text& getRecordType() const { return clauses_.recordType; }
  void setRecordType(const Text& recordType) { clauses_.recordType = recordType; }
  // Column (from 1) of the value inside its source field or record.
  int getStart() const { return clauses_.start; }
  void setStart(int start) { clauses_.start = start; }
  const Text& getDataFileDir() const { return clauses_.dataFileDir; }
  void setDataFileDir(const Text& directory) { clauses_.dataFileDir = directory; }

  // ==== ranges and value labels (dictionary) ====
  // The value labels, read from the dictionary file first when they are
  // stored there and not loaded yet; may be null.
  TZpList* getValueLabels();
  // Replace the list by the entries of the packed text (TAB-separated
  // "code label"); an empty text only frees the list. Returns true.
  bool setValueLabels(const Text& packed);
  // Replace the list by "code label" lines; INTEGER variables drop codes that
  // are not numbers or outside the range. Null only frees the list.
  bool setValueLabels(const TStringList* lines);
  // The variable takes the list (may be null) and indexes it.
  void setValueLabels(std::unique_ptr<TZpList> list);
  void setValueLabels(TZpList* list);
  void cleanValueLabels();
  // "code label" lines of the labels with both parts, or null.
  std::unique_ptr<TDerozevStringList> packValueLabelsList();
  // Reads the stored label text at valueLabelsOffset from `dictionaryFile`,
  // or from the workspace's dictionary file opened here when it is null.
  void loadValueLabels(File* dictionaryFile);
  // Index lookups: exact, case-sensitive codes.
  TZpValueLabel* getValueLabel(TextView code) const;
  Text locateStrValueLabel(TextView code) const;
  Text locateIntValueLabel(int code) const;
  Text locateStrValueCode(TextView code) const;
  Text locateIntValueCode(int code) const;
  void cacheValueLabel(const Text& code, TZpValueLabel* entry);

  // ==== definition checks and file names (dictionary) ====
  // Checks and completes the definition: 0 nothing, 1 an error, 2 warnings only.
  std::int16_t loadCheckDefinition(Text& messages);
  // Chooses the storage format and width; warnings are appended to `messages`.
  void setLoadParametersC12(Text& messages);
  Text checkRangeIsDefined();
  Text setNotAppMissing();
  // Adds the default range 0 to nines; returns the upper bound as text.
  Text applyRangeDefault();
  // Sets the default not-applicable (true) or missing (false) code; returns it as text.
  Text applyNSAMissingDefault(bool notApplicable);
  double getVarMinTotal() const;
  double getVarMaxTotal() const;
  bool checkCodeInRange(double value) const;
  void createTemporaryRanges(bool codes, bool all);

  // Binding to the source field (defined in src/dictionary/variable_binding.cpp).
  bool setDataProviderFields();
  // The variable takes only part of its source field.
  bool getPartialField() const { return check_.partialField; }
  void setPartialField(bool partial) { check_.partialField = partial; }
  // Identifier of the provider the variable is bound to by name, kept until
  // the binding resolves it (a dictionary file names providers by identifier).
  const Text& getSourceDataSetId() const { return check_.sourceDataSetId; }
  void setSourceDataSetId(const Text& id) { check_.sourceDataSetId = id; }

  // ==== writing (storage) ====
  // Work area of one 8-bit text element; bounds text widths at 1,023.
  static constexpr int kTextWorkArea = 1024;

  // Store operations: set the current value and classify it as valid,
  // missing or not applicable.
  void storeInteger(double value);
  void storeReal(double value);
  void storeBool(double value);
  void storeStringChar(const std::string& value);
  void storeStringUnicode(const Text& value);
  void invalidateNotApp();
  void invalidateMissing();
  void setValidNotApp(bool flag);

  // Current value and its class.
  bool getIsValid() const { return value_.isValid; }
  void setIsValid(bool valid) { value_.isValid = valid; }
  bool getIsNotApplicable() const { return value_.isNotApplicable; }
  void setIsNotApplicable(bool notApplicable) { value_.isNotApplicable = notApplicable; }
  int getIntValue() const { return value_.intValue; }
  double getRealValue() const { return value_.realValue; }
  const std::string& getAnsiValue() const { return value_.ansiValue; }
  const Text& getUnicodeValue() const { return value_.unicodeValue; }

  // Codes written for not-applicable and missing values, and the range flag.
  bool getHasNotApplicableCode() const { return value_.hasNotApplicableCode; }
  void setHasNotApplicableCode(bool flag) { value_.hasNotApplicableCode = flag; }
  double getNotApplicableCode() const { return value_.notApplicableCode; }
  void setNotApplicableCode(double code) { value_.notApplicableCode = code; }
  double getMissingCode() const { return value_.missingCode; }
  void setMissingCode(double code) { value_.missingCode = code; }
  const Text& getNotApplicableText() const { return value_.notApplicableText; }
  void setNotApplicableText(const Text& text) { value_.notApplicableText = text; }
  const Text& getMissingText() const { return value_.missingText; }
  void setMissingText(const Text& text) { value_.missingText = text; }
  // Integer stores test the range only when this is set.
  bool getCheckRange() const { return value_.checkRange; }
  void setCheckRange(bool check) { value_.checkRange = check; }
  // The variable has a range with at least one item.
  bool hasRangeItems() const;
  // The class storeInteger gives a whole number `whole` (at most
  // 4,294,967,295): the range when it is checked, then the not-applicable code.
  ValueState classifyWhole(double whole) const;

  // The value to write for the current class; counts it.
  int getWriteIntegerValue();
  double getWriteDoubleValue();

  // Write path: saveFileInit, one store and one write per element, saveFileCommit, closeVarFile.
  virtual bool saveFileInit();
  virtual bool saveFileCommit();
  virtual bool writeZPDBL();
  virtual bool writeZPINT();
  virtual bool writeZPLNG();
  virtual bool writeZPSNG();
  virtual bool saveFileWriteBinBin();
  virtual bool saveFileWriteChrChr();
  virtual bool saveFileWriteDecBin();
  virtual bool saveFileWriteDecChr();
  virtual bool saveFileWriteUniChr();
  virtual bool saveFileFlushBufferChar();
  virtual bool saveFileFlushBufferUnicode();
  // Appends one element to the packed stream.
  bool saveFilePackValue(unsigned int value);
  // `count` elements in a row of a variable written by the packed writer
  // (BinBin), their classes and values already known: writes and counts each
  // as storeInteger of its value then flushValue would, without the
  // instruction-code dispatch (the build's fast path). False at the first
  // failed write (the elements up to and including it are counted).
  bool flushPackedWholes(const ValueState* states, const int* values, int count);
  // An INTEGER variable stored by storeInteger and written by the packed
  // writer: what flushPackedWholes may write.
  bool writesPackedWhole() const;
  // One element of a variable that writesPlainText(), its class known: `text`
  // is the value when valid, else classText(state). Writes and counts it as
  // storeStringChar and flushValue would (the stored text is not kept).
  bool flushPlainText(ValueState state, std::string_view text);
  // A STRING variable of 8-bit texts written as characters: what
  // flushPlainText may write.
  bool writesPlainText() const;
  // One element of a variable that writesFixedReal(), its class known (for a
  // number: classifyReal): writes and counts it as storeReal of `value` and
  // flushValue would (the value is not kept).
  bool flushFixedReal(ValueState state, double value);
  // A REAL variable stored by storeReal and written as 8-byte doubles: what
  // flushFixedReal may write.
  bool writesFixedReal() const;
  // The class storeReal gives a number: the range, then the not-applicable code.
  ValueState classifyReal(double value) const;
  // What a number read from a text without a decimal point is divided by
  // before storeReal: 10^decimals (an implied decimal point, for 1 to 300
  // decimals), else 1.
  double impliedDecimalScale() const;
  // The 8-bit text written for a missing or not-applicable value: UTF-8 for
  // UTF-8 variables, Windows-1252 for the others.
  std::string classText(ValueState state) const;
  // Releases the buffers (or closes the loader's source); always true.
  bool closeVarFile();

  // Largest multiple of 4 × width bytes not above 64,000; raises ("Variable", 4) below 1.
  int getBufferSize(int width) const;
  void initBufferSize();
  // Allocates the read buffer with `size` bytes (zero-filled).
  void allocBuffer(int size);
  double getMaxValue() const;
  // Smallest packed width that holds every value.
  int getSizePCK() const;
  void saveDefaultFileType();
  void cleanCounts();

  // Write counters.
  int getValidCount() const { return write_.validCount; }
  int getNotApplicableCount() const { return write_.notApplicableCount; }
  int getMissingCount() const { return write_.missingCount; }

  // Running statistics kept by the processing engine; cleanCounts resets them.
  struct RunningStatistics {
    double minimum = 0.0;
    double maximum = 0.0;
    double accumulators[4] = {0.0, 0.0, 0.0, 0.0};
  };
  const RunningStatistics& getStatistics() const { return stats_; }
  RunningStatistics& statistics() { return stats_; }

  // ==== reading (storage) ====
  // Opens for reading: through a registered loader, else openQorVar.
  bool openVar();
  // Opens the data file of a storage format of this library.
  bool openQorVar();
  // Opens the data file for reading; a closed File (with lastError set) on failure.
  File openZPVarFile();
  // Makes `slot` the current element, loading the window that holds it.
  virtual bool initReadLoop(long long slot);
  // Packed formats: byte offset of the group holding a slot, first slot at an offset.
  long long getOffSet(long long slot) const;
  long long getSlotMin(long long offset) const;
  // Text elements: read `slot`, decode the element at readOffset, read the next slot.
  bool readCHR(long long slot);
  bool readCHRCurrentSlot();
  bool readZPCHR();
  Text getStringValue() const;
  void setStringValue(const Text& value);
  int getReadInstructionCode() const;
  int getReadInstructionCode2010() const;

  // Read window.
  bool isBufferAllocated() const { return read_.buffer != nullptr; }
  int getReadBufferSize() const { return read_.readBufferSize; }
  int getWindowSlots() const { return read_.windowSlots; }
  long long getWindowFirst() const { return read_.windowFirst; }
  void setWindowFirst(long long slot) { read_.windowFirst = slot; }
  long long getWindowLast() const { return read_.windowLast; }
  void setWindowLast(long long slot) { read_.windowLast = slot; }
  long long getReadSlot() const { return read_.readSlot; }

  // "LOOKUP" variables: the file as a sorted list of key=value lines.
  TStringList* getLookupList() const { return read_.lookupList.get(); }
  void setLookupList(std::unique_ptr<TStringList> list);
  // Loads dataFileName into the lookup list; false (list dropped) for a missing or empty file.
  bool loadLookupList();
  // The loader that reads a variable of a registered data-provider type (openVar).
  class TDataImport* getLoader() const { return read_.loader; }

  // ==== load program (storage) ====
  // Instruction codes of the load program (-1: no instruction). Write codes
  // name the writer of the storage format; the admin form also writes STRING
  // variables stored packed, as digits in a character file.
  static constexpr int kNoInstruction = -1;
  int getWriteInstructionCode() const;
  int getWriteInstructionCodeAdmin() const;
  int getStoreInstructionCode() const;
  int getLoadInstruction() const;
  // Runs the writer a write instruction code names; false for -1 and unknown
  // codes (nothing written) and when the writer fails.
  bool writeByInstructionCode(int code);
  // Writes the current value with the writer of the write instruction code,
  // leaves the variable not applicable and counts the flush: one variable's
  // part of TZpEntity::genFlushVariable. False when the writer failed.
  bool flushValue();
  // Values flushed by TZpEntity::genFlushVariable since the counter was reset.
  long long getFlushedCount() const { return load_.flushedCount; }
  void setFlushedCount(long long count) { load_.flushedCount = count; }

  // ==== sources and loading (import) ====
  // Defines the variable from a source field of `provider`: the AS, RANGE and
  // OPTIONS clause texts are built from the field and read back, then the
  // field is bound. False for a provider type that cannot be imported.
  bool import(TZpDataProvider* provider, TZpSourceField* field);
  // Marks the source field (and the loader's field) as needed by a load.
  bool referFields();
  // Converts the value of the current source record and stores it (valid,
  // missing or not applicable). False without a source field or loader field.
  bool loadInputData();
  // The lookup file into the sorted key=value list; false for a missing or empty file.
  bool readLookupList();
  // Stores the value of `key` from the lookup list (missing when absent).
  void readLookUp(const Text& key);
  // Steps the loader registered under `loaderType` to its next record and
  // stores the value of the variable's field (missing without loader or field).
  void writeImportData(const Text& loaderType);
  // Never valid for a variable of this library: raises ("Variable", 999).
  void readSourceData(long long slot);
  // The loader a variable of a registered type reads from (not owned).
  class TDataImport* getSourceLoader() const { return load_.loader; }
  void setSourceLoader(class TDataImport* loader);
  // Whether the variable is exported to a loader (prepareDictionary).
  bool getExportFlag() const { return load_.exportFlag; }
  void setExportFlag(bool flag) { load_.exportFlag = flag; }
  // A "LOOKUP" variable names its lookup table by its field name.
  const Text& getLookupName() const { return clauses_.fieldName; }

 private:
  // ==== state: definition (model) ====
  struct Definition {
    Text lastError;
    Text dataFileName;
    bool referred = false;
    Text name;
    Text label;
    Text alias;
    int number = -1;
    Text documentation;
    std::unique_ptr<TRange> range;
    int tag = -1;
    bool valueLabelsLoaded = false;
    Text varTypeName;
    std::unique_ptr<TZpList> valueLabels;
    std::vector<TZpValueSet> valueSets;
    TZpDataProvider* dataProvider = nullptr;
    TZpSourceField* sourceField = nullptr;
    int textKind = 0;
    int valueLabelsOffset = -1;
    float decimalScale = 0.0F;
    int externSize = 0;
    int storageWidth = 0;
    int decimals = -1;
    Text storageFormatName;
    int storageFormat = 0;
    Text externFormat;
    TZpEntity* entity = nullptr;
    bool sensitive = false;
    int sensitiveCases = 0;
    int varType = 0;
    Text dataProviderTypeName;
    int dataProviderType = 0;
    Text originalName;
  };
  Definition def_;
  // Marks the owning workspace dirty when the variable is attached to one.
  void touch();

  // ==== state: clauses (dictionary) ====
  struct ClauseState {
    Text group;
    Text security;
    bool blankMissing = false;
    Text asClause;
    Text fieldName;
    Text recordType;
    int start = 0;
    Text dataFileDir;
  };
  ClauseState clauses_;
  // Reads the data-file name of an AS clause (quoted after `typeWord`).
  void readAsClauseFile(const Text& text, const Text& typeWord);
  // Keeps `text` in the last error, after a CR LF when it holds text already.
  void appendLastError(const Text& text);

  // ==== state: ranges and value labels (dictionary) ====
  // Code -> entry of the current value-label list. `list` is the list the
  // index was built for, so a list replaced behind the index is noticed.
  struct ValueLabelIndex {
    std::map<Text, TZpValueLabel*, std::less<>> byCode;
    const TZpList* list = nullptr;
  };
  mutable ValueLabelIndex labelIndex_;
  // The index of the current list (rebuilt when the list was replaced).
  const ValueLabelIndex& currentLabelIndex() const;
  void rebuildLabelIndex() const;
  void addLabelEntry(std::unique_ptr<TZpValueLabel> entry);

  // ==== state: definition checks (dictionary) ====
  struct CheckState {
    bool partialField = false;
    Text sourceDataSetId;
  };
  CheckState check_;

  // ==== state: writing (storage) ====
  struct CurrentValue {
    bool isValid = false;
    bool isNotApplicable = false;
    bool hasNotApplicableCode = false;
    bool checkRange = false;
    int intValue = 0;
    double realValue = 0.0;
    std::string ansiValue;
    Text unicodeValue;
    double notApplicableCode = 0.0;
    double missingCode = 0.0;
    Text notApplicableText;
    Text missingText;
  };
  CurrentValue value_;
  struct WriteState {
    int validCount = 0;
    int notApplicableCount = 0;
    int missingCount = 0;
    std::unique_ptr<unsigned char[]> writeBuffer;
    int allocated = 0;  // bytes of writeBuffer
    int bufferSize = 0;
    int bufferPos = 0;
    int valuesPerBuffer = 0;
    int bitsUsed = 0;
    unsigned int packWord = 0;
  };
  WriteState write_;
  RunningStatistics stats_;
  // Appends `size` bytes of the write buffer to the data file.
  bool appendToDataFile(const unsigned char* data, int size);
  bool storeWord(unsigned int word);
  // Whether the packed stream is started with a valid width (else the reason
  // in the last error).
  bool packReady(int width);
  // Appends one element to a ready packed stream.
  bool packNext(unsigned int value, int width);
  // The same with the word being filled and its bits used in `word` and
  // `bitsUsed` (the caller's copies, kept in registers over a run of values);
  // false, with both as they were, when the flush to make room failed.
  bool packInto(std::uint32_t& word, int& bitsUsed, unsigned int value, int width);
  bool writeFixed(const void* value, int elementSize);
  // Room for `size` bytes at the end of the write buffer (flushed first when
  // full), counted as written; null with the reason in the last error.
  unsigned char* reserveTextElement(int size, bool unicodeFlush);
  bool writeTextElement(const unsigned char* bytes, int size, bool unicodeFlush);
  void ensureWriteBuffer(int size);
  // The class of the stored value.
  ValueState currentState() const;
  void countWrite(ValueState state);
  // The integer to write for a value of class `state` (counted).
  int writeIntegerFor(ValueState state, int valid);
  // The double to write for a value of class `state` (counted).
  double writeDoubleFor(ValueState state, double valid);
  // Appends one 8-byte double element.
  bool writeDoubleElement(double value);
  // The end of a flush of `elements` elements: the value is cleared (not
  // applicable) and they are counted as flushed; gives `written`.
  bool flushed(bool written, int elements);
  // One character element: `text` cut (never inside a UTF-8 character) or
  // padded with blanks to the storage width; counted as `state`.
  bool writeCharElement(ValueState state, std::string_view text);
  // The text to write for the current class (counted).
  Text writeUnicodeText();

  // ==== state: reading (storage) ====
  // Deletes objects whose classes the including code may not know.
  struct StorageDeleter {
    void operator()(TStringList* list) const;
  };
  struct ReadWindow {
    std::unique_ptr<unsigned char[]> buffer;
    int allocated = 0;  // bytes of buffer
    int readBufferSize = 0;
    int windowSlots = 0;
    long long windowFirst = -1;
    long long windowLast = -1;
    long long readSlot = 0;
    long long readOffset = 0;
    long long fileOffset = 0;
    int windowBytes = 0;
    std::unique_ptr<TStringList, StorageDeleter> lookupList;
    class TDataImport* loader = nullptr;
  };
  ReadWindow read_;
  // The buffers' insides: the column reader decodes the read window in place
  // and the storage tests pin the buffers' geometry and bytes; nothing else
  // sees them.
  friend class ColumnReader;
  friend struct testing::VariableInternals;
  int getWriteBufferSize() const { return write_.bufferSize; }
  int getValuesPerBuffer() const { return write_.valuesPerBuffer; }
  const unsigned char* getReadBuffer() const { return read_.buffer.get(); }
  long long getReadOffset() const { return read_.readOffset; }
  long long getFileOffset() const { return read_.fileOffset; }
  bool loadWindow(long long slot);
  bool readWindowAt(long long offset, int size);
  bool failPastEnd(long long slot);
  void storeDecodedText(const unsigned char* element, int size);

  // ==== state: sources and loading (import) ====
  // The loader and, once found, its field for the source field; the field is
  // checked against the loader's list before each use, so a list rebuilt
  // behind the cache is noticed.
  // The load program's count of values flushed (storage) is kept here too.
  struct LoadState {
    class TDataImport* loader = nullptr;
    class TGenericField* loaderField = nullptr;
    int loaderFieldIndex = -1;
    bool exportFlag = false;
    long long flushedCount = 0;
  };
  LoadState load_;
  class TGenericField* currentLoaderField();
  void storeLoadedText(TextView text);
  void storeMissingOrNotApplicable();
};

}  // namespace zpdb
