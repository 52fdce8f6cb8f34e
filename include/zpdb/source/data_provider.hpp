#pragma once
// Data providers: the dictionary's description of one input data set (its
// type, layout and data files, fields and record-type tree). A provider reads
// nothing itself; it drives the loader registered for its type.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class File;
class TDataImport;
class TDerozev;
class TGenericField;
class TRange;
class TStringList;
class TZpDataProvider;
class TZpRecord;

// Widest field a record line can hold. Sizes read from files are checked
// against it before they size a buffer.
inline constexpr int kMaxFieldWidth = 32767;

// One field of a provider: where it lies in a record line, its type, labels
// and the codes of its absent values.
class TZpSourceField : public TZpBaseObject {
 public:
  TZpSourceField();
  ~TZpSourceField() override;
  TZpSourceField(const TZpSourceField&) = delete;
  TZpSourceField& operator=(const TZpSourceField&) = delete;

  // The field's characters in a record line (blanks when the line ends before
  // the field, the shorter tail when it ends inside it); sets lastWasBlank.
  Text getStringValue(TextView line);

  // A variable type name; INTEGER 1, REAL 2, STRING and UNICODE 3; BOOL makes
  // the field an integer and keeps the type text. Unknown names change nothing.
  void setFieldType(const Text& type);
  const Text& getFieldType() const { return fieldType_; }
  int getFieldTypeIndex() const { return fieldTypeIndex_; }
  bool isString() const { return fieldTypeIndex_ == 3; }

  // A data-provider type name; "CSV", "DATASETNONE" and unknown names change nothing.
  void setDataProviderType(const Text& type);
  const Text& getDataProviderType() const { return dataProviderType_; }
  int getDataProviderTypeIndex() const { return dataProviderTypeIndex_; }

  // Rebuilds the value-label list from the packed valueLabels text.
  void setFieldValueLabels();
  TZpList* getFieldValueLabels() const { return valueLabelList_.get(); }

  // Dictionary file form; false at the first item that cannot be written or read.
  bool serializeOut(File& handle) const;
  bool serializeIn(File& handle);

  // Layout file: the section "Field<number>" or a named section. False with
  // the reason in errorText.
  bool import(const TDerozev* file, TextView sectionName);
  bool import(const TDerozev* file, int number);

  Text name;
  Text label;
  int decimals = 0;
  int size = 0;
  int start = 0;
  Text valueLabels;
  Text rangeMin;
  Text rangeMax;
  Text notApplicable;
  Text missing;
  Text alias;
  Text group;
  Text documentation;
  Text dataSetId;
  Text record;
  int tag = 0;
  Text errorText;
  Text blankValue;
  bool lastWasBlank = false;
  // Whether a blank value counts as not applicable (true) or as missing (false).
  bool blankIsNotApplicable = true;
  // Marks the field as used by a variable.
  bool used = false;
  // Stored in the dictionary file only.
  int storedNumber = 0;
  std::unique_ptr<TRange> range;
  bool flag2 = false;
  Text note;
  Text blankCode;
  int counter = 0;

 private:
  Text fieldType_;
  int fieldTypeIndex_ = 0;
  Text dataProviderType_;
  int dataProviderTypeIndex_ = 0;
  std::unique_ptr<TZpList> valueLabelList_;
};

// A record type or a source field named by a record type's items; resolved to
// a pointer once the provider's fields and records exist.
class TZpRecordReference : public TZpBaseObject {
 public:
  TZpRecordReference();
  ~TZpRecordReference() override;

  bool serializeOut(File& handle) const;
  bool serializeIn(File& handle);
  // Reads, then looks the field up in the provider.
  bool serializeIn(TZpDataProvider* provider, File& handle);
  // Points at the field named fieldName, or else at the record named recordName.
  bool setReferences(TZpDataProvider* provider);
  // The same without remembering the provider.
  bool setReferences(void* provider);
  void setSourceFieldReference(TZpDataProvider* provider, TZpSourceField* field);
  Text getName() const;

  TZpRecord* record = nullptr;
  TZpSourceField* field = nullptr;
  Text recordName;
  Text fieldName;
  TZpDataProvider* provider = nullptr;

 private:
  bool resolve(TZpDataProvider* provider);
};

class TZpDataProvider : public TZpBaseObject {
 public:
  TZpDataProvider();
  ~TZpDataProvider() override;
  TZpDataProvider(const TZpDataProvider&) = delete;
  TZpDataProvider& operator=(const TZpDataProvider&) = delete;

  bool getDirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  const Text& getDataProviderId() const { return dataProviderId_; }
  void setDataProviderId(const Text& id);
  const Text& getDataProviderLabel() const { return dataProviderLabel_; }
  void setDataProviderLabel(const Text& label);
  const Text& getDataProviderType() const { return dataProviderType_; }
  // A data-provider type name; "DATASETNONE" and unknown names change nothing.
  void setDataProviderType(const Text& type);
  int getDataProviderTypeIndex() const { return dataProviderTypeIndex_; }
  const Text& getLayoutFileName() const { return layoutFileName_; }
  void setLayoutFileName(const Text& fileName);
  const Text& getDataFileName() const { return dataFileName_; }
  void setDataFileName(const Text& fileName);
  const Text& getAlternateDataFileName() const { return alternateDataFileName_; }
  void setAlternateDataFileName(const Text& fileName) { alternateDataFileName_ = fileName; }
  int getRecordTypeStart() const { return recordTypeStart_; }
  void setRecordTypeStart(int start);
  int getRecordTypeSize() const { return recordTypeSize_; }
  void setRecordTypeSize(int size);
  int getRecordTypes() const { return recordTypes_; }
  // Not supported: always raises ZpErrorManager ("ZpDataSet", 102).
  void setRecordTypes(int count);
  // The fields that hold the codes of the coded entities, from the top, in a
  // source matched by them to the elements another source gives (empty: the
  // fields named like the code fields). Kept in the dictionary.
  const std::vector<Text>& getKeyFieldNames() const { return keyFieldNames_; }
  void setKeyFieldNames(std::vector<Text> names) {
    keyFieldNames_ = std::move(names);
    dirty_ = true;
  }
  int getReferences() const { return references_; }
  void setReferences(int references);
  TStringList* getRecordTypeList() const { return recordTypeList_.get(); }

  // Opens the data source through the registered loader; false when there is
  // no source name or the loader cannot read or open it. Raises ZpErrorManager
  // ("ZpDataSet", 1) for an unregistered type and for a missing or empty source.
  bool openDataProvider();
  bool closeDataProvider();
  bool isClosed() const { return closed_; }
  bool getLoaderClosedState() const { return loaderClosedState_; }
  std::int64_t getSourceExtent() const { return sourceExtent_; }
  const Text& getMessageText() const { return messageText_; }

  // ---- fields and records ----
  TZpList* getFields() const { return fields_.get(); }
  // Takes a new field list (null drops the fields).
  void setFields(std::unique_ptr<TZpList> fields) { fields_ = std::move(fields); }
  // Appends a field, creating the list when needed; returns it.
  TZpSourceField* addField(std::unique_ptr<TZpSourceField> field);
  TZpSourceField* getField(TextView name) const;
  Text getFieldName(TextView name) const;
  TZpSourceField* getFieldFromRecord(TextView name, TextView recordName) const;
  TZpRecord* getRootRecord() const { return rootRecord_.get(); }
  void setRootRecord(std::unique_ptr<TZpRecord> root);
  TZpRecord* getRecord(TextView name) const;
  // The loader's field `name`, else `alternateName`; null for an unregistered type.
  TGenericField* findField(const Text& name, const Text& alternateName) const;

  // ---- current record ----
  const Text& getCurrentLine() const { return currentLine_; }
  void setCurrentLine(Text line) { currentLine_ = std::move(line); }
  Text getRecordTypeValue() const;
  // Sets currentRecordType to the number of the record type of the current
  // line ("-1" when none matches) and returns it.
  const Text& getRecordType();
  const Text& getCurrentRecordType() const { return currentRecordType_; }
  const Text& getCurrentRecordTypeValue() const { return currentRecordTypeValue_; }

  // Takes id, type, fields, record-type position and file names from a loader.
  bool genericGetFieldsFrom(TDataImport* loader);

  // Counters of the readers, reset at each open.
  std::int64_t linesRead = 0;
  std::int64_t recordsRead = 0;

 private:
  TDataImport& registeredLoader() const;

  bool dirty_ = false;
  Text dataProviderId_;
  Text dataProviderLabel_;
  int dataProviderTypeIndex_ = 0;
  Text dataProviderType_;
  int recordTypeStart_ = 0;
  int recordTypeSize_ = 0;
  Text layoutFileName_;
  Text dataFileName_;
  Text alternateDataFileName_;
  int recordTypes_ = 0;
  int references_ = 0;
  std::vector<Text> keyFieldNames_;
  std::unique_ptr<TZpRecord> rootRecord_;
  std::unique_ptr<TZpList> fields_;
  std::int64_t sourceExtent_ = 0;
  Text currentLine_;
  Text currentRecordTypeValue_;
  Text currentRecordType_ = u"-1";
  bool closed_ = true;
  bool loaderClosedState_ = false;
  Text messageText_;
  std::unique_ptr<TStringList> recordTypeList_;
  std::unique_ptr<TStringList> strings_;
};

}  // namespace zpdb
