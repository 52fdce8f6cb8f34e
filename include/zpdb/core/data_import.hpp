#pragma once
// The loader contract: TDataImport is the base of every import loader (one per
// source format, living outside this library and registered by type name);
// TGenericField is one column of a loader's current record.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TDataImport;
class TStringList;
class TZpEntity;
class TZpVariable;
class TZpWorkspace;

// Numbers repeated base names while a dictionary is exported: the first use of
// a name is 1, each later use calls nextValue.
class TVariableNumberController : public TZpBaseObject {
 public:
  int nextValue() { return ++value_; }
  int value() const { return value_; }

 private:
  std::int32_t value_ = 1;
};

// Generic field types of a loader.
enum eGenericFieldType : int {
  gftNone = 0,
  gftInteger = 1,
  gftReal = 2,
  gftString = 3,
};

class TGenericField : public TZpBaseObject {
 public:
  // Longest raw value a field keeps for the current record: the widest field
  // a source describes (kMaxFieldWidth), so SPSS very long strings (up to
  // 32767 bytes), Stata str2045 and wide CSV cells come whole; a longer value
  // (a Stata strL, a huge CSV cell) is cut here.
  static constexpr int kMaxTextLength = 32767;
  // Marker of an absent value: the smallest positive normal double.
  static constexpr double kAbsentValue = 2.2250738585072014e-308;

  explicit TGenericField(TDataImport* owner);
  ~TGenericField() override;

  // Tests on the current raw value, supplied by the concrete field class.
  virtual bool isMissing() = 0;
  virtual bool isNotApplicable() = 0;
  virtual bool isBlank() = 0;
  virtual void addValueLabel(const Text& value, const Text& label);
  // Name of the record or group the field belongs to; empty in the base.
  virtual Text getGroup();

  Text getAsString();
  // Sets the raw value from 8-bit characters: UTF-8 when `utf8` is true,
  // Windows-1252 otherwise.
  void setAsStringChar(std::string_view characters, bool utf8);
  void setAsString(TextView value);
  double getAsFloat();
  void setAsFloat(double value);
  long long getAsInteger();
  void setAsInteger(long long value);
  // Label of `value` in valueLabels ("code label" entries split at tab and
  // line feed); empty text when no entry matches.
  Text getValueLabel(TextView value) const;
  bool isString() const { return type == gftString; }

  bool referred = false;
  Text name;
  Text label;
  int type = gftNone;
  int size = 0;
  int start = 0;
  Text valueLabels;
  Text missing;
  Text notApplicable;
  Text rangeMin;
  Text rangeMax;
  Text decimals;
  bool hasDecimalPoint = true;
  bool valueSet = false;
  // Raw value of the current record: at most `size` and at most kMaxTextLength UTF-16 code units.
  Text text;
  double realValue = kAbsentValue;
  double intValue = 0;
  TDataImport* owner = nullptr;

 private:
  void storeTypedValue();
};

class TDataImport {
 public:
  using TextEvent = std::function<void(const Text&)>;
  using ProgressEvent =
      std::function<void(TDataImport* sender, std::int64_t position, double total, bool& abort)>;

  // The first character put in front of a derived variable name that does not start with a letter.
  static constexpr char16_t ffirstValidChar = u'S';
  // Longest variable name a loader can carry.
  static constexpr int kMaxVarNameLength = 8;

  explicit TDataImport(Text sourceName);
  virtual ~TDataImport();
  TDataImport(const TDataImport&) = delete;
  TDataImport& operator=(const TDataImport&) = delete;

  // ---- contract of a concrete loader ----
  virtual Text getDataSetId() = 0;
  virtual Text getDataSetType() = 0;
  virtual bool openSource() = 0;
  virtual bool isSourceOpen() = 0;
  virtual void closeSource() = 0;
  virtual bool supportsValueScan() = 0;
  virtual bool loadDictionary() = 0;
  virtual int getRecordCount() = 0;
  virtual std::int64_t getSourceExtent() = 0;
  virtual void moveFirst() = 0;
  virtual void moveNext() = 0;
  virtual bool isEof() = 0;
  // A loader that builds provider source fields itself overrides this; the base does nothing.
  virtual void getDictionary(TZpList* sourceFields, TStringList* names);
  // Names of the source's fields in field order (opens and closes the source).
  virtual std::unique_ptr<TStringList> selectLayoutSource();
  virtual bool isMultiple();
  virtual int getGroupCount();
  virtual Text getGroupName(int index);
  virtual Text getGroupValue(int index);
  virtual int getRecordTypeIndex(const Text& name);
  virtual Text getRecordTypeCurrent();
  virtual void prepareSource() = 0;
  virtual std::unique_ptr<TStringList> getLayoutSource();
  virtual void selectField(TGenericField* field) = 0;
  virtual void clearSelectedFields() = 0;
  virtual int getRecordTypeStart();
  virtual int getRecordTypeSize();
  // A new field of the loader's own field class (type 1 integer, 2 real, 3 string).
  virtual std::unique_ptr<TGenericField> createField(const Text& name, const Text& label, int type) = 0;

  // ---- dictionary ----
  // Appends one new source field per loader field to `sourceFields` (which
  // owns them), opening the source when needed and closing it afterwards.
  // Raises ZpErrorManager ("DataImport", 14) when the source cannot be opened.
  void getDictionary(TZpList* sourceFields);
  // From a workspace to the loader (defined in the import module):
  // marks every entity and sets the export flag of each variable with an
  // external size that `names` (upper-case names; null: all) holds.
  void prepareDictionary(TZpWorkspace* workspace, TStringList* names);
  // Gives the loader one field per marked variable, after the record-type
  // field "TIPO_REG" (size 2) whose value labels name the entities.
  void ExportDictionary(TZpWorkspace* workspace, TStringList* names);
  // The fields of one entity's marked variables, then of its children
  // (`level` is not used).
  void getDictionary(TZpEntity* entity, int level);

  // ---- value scans (defined in the import module) ----
  // Null when the loader cannot scan values; a closed source raises
  // ("DataImport", 15). The profile of one field over every record:
  // "blank=n", "<min>=n", "<max>=n", "na=n", "mv=n", "count=n".
  std::unique_ptr<TStringList> getVarBounds(TZpVariable* variable, const Text& fieldName, bool blankAsBlank);
  // "<text>=n" per distinct value in text order; "BLANK", "NOTAPPLICABLE" and
  // "MISSING" stand for the values of those kinds (classified as getVarBounds does).
  std::unique_ptr<TStringList> checkValuesFor(TZpVariable* variable, const Text& fieldName, bool blankAsBlank);

  // ---- registration ----
  // Registers this instance under getDataSetType(); the registry then owns it.
  // Raises DataImport 105 when the type name is already registered.
  void registerIOFormat();
  // Adds the type name to the data-provider type list unless it is there.
  void initDataImport();

  // ---- source ----
  void openDataImport();
  bool closeDataImport() { return true; }
  void setSourceName(const Text& name);
  const Text& getSourceName() const { return sourceName; }
  void setDataSourceName(const Text& name);
  const Text& getDataSourceName() const { return dataSourceName; }

  // ---- fields ----
  // Appends the field and indexes it by name (a later field of the same name takes the index entry).
  TGenericField* addField(std::unique_ptr<TGenericField> field);
  TGenericField* fieldByName(const Text& name) const;
  TGenericField* getField(int index) const;
  int getFieldCount() const { return fields.Count(); }
  void setAllRefered(bool flag);

  // ---- variable names derived from field names ----
  // Uses of `name` so far including this one (1 the first time); needs varNumbers.
  int getVarNumber(const Text& name);
  // Makes `name` a valid variable name of at most 8 characters, warning on each change.
  void checkValidVarName(Text& name);

  // ---- events ----
  void Fire_ErrorEvent(int code);
  void Fire_WarningEvent(int code, const Text& text);

  Text sourceName;
  // Positions a loader keeps while it walks its records (passed to OnProgress).
  std::int64_t currentRecord = 0;
  std::int64_t currentPosition = 0;
  bool skipRecord = false;
  TZpList fields{true};
  TextEvent OnError;
  TextEvent OnWarning;
  ProgressEvent OnProgress;
  Text dataSourceName;
  // Base-name counters; only present while a dictionary is exported.
  std::unique_ptr<TStringList> varNumbers;
  std::map<Text, TGenericField*> fieldIndex;
  bool closedState = false;
};

}  // namespace zpdb
