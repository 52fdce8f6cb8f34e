#pragma once
// Record types of multi-record sources and the questionnaires built from them.
//
// A TZpRecord is one record type (a line kind marked by a record-type code) in
// a tree of record types; a record owns its first child and its next sibling.
// A TQuestIndex holds the raw lines of one questionnaire; a record checks the
// questionnaire for duplicate, missing and empty records and assembles it into
// flat text where each record type takes a fixed width.
#include <memory>
#include <vector>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class File;
class TDerozev;
class TStringList;
class TZpDataProvider;
class TZpRecordReference;
class TZpSourceField;

// The lines of one questionnaire, in file order.
class TQuestIndex : public TZpBaseObject {
 public:
  // Failure codes of a check.
  static constexpr int kDuplicateRecord = 4;
  static constexpr int kMissingRecord = 5;
  static constexpr int kEmptyRecordValue = 6;

  TQuestIndex();
  ~TQuestIndex() override;

  int countLines() const;
  // The record-type code of line i; empty when there is no such line.
  Text getRecordValue(int i) const;
  int countRecords(TextView value) const;
  // The first line of the record type; empty when none.
  Text getRecordString(TextView value) const;
  // The k-th line (from 0) of the record type; empty when there are fewer.
  Text getRecordString(TextView value, int k) const;

  int recordTypeStart = 0;
  int recordTypeSize = 0;
  int errorCode = 0;
  Text errorMessage;
  Text prefix;
  std::unique_ptr<TStringList> lines;
  int counter1 = 0;
  int counter2 = 0;
  int counter3 = 0;
  int counter4 = 0;
};

class TZpRecord : public TZpBaseObject {
 public:
  TZpRecord();
  explicit TZpRecord(Text name, Text label = {}, Text value = {});
  ~TZpRecord() override;
  TZpRecord(const TZpRecord&) = delete;
  TZpRecord& operator=(const TZpRecord&) = delete;

  // ---- tree ----
  TZpRecord* getFirstChild() const { return firstChild_.get(); }
  TZpRecord* getBrother() const { return brother_.get(); }
  TZpRecord* getParent() const { return parent_; }
  // Appends r as the last child; returns it.
  TZpRecord* addChild(std::unique_ptr<TZpRecord> r);
  // Appends r after the last record of this record's sibling chain, with this record's parent.
  TZpRecord* addBrother(std::unique_ptr<TZpRecord> r);
  // Puts r before `before` (a child of this record) or, with `before` null, last.
  // Raises ZpErrorManager ("ZpRecord", 2) when `before` is not a child of this record.
  TZpRecord* insertChild(std::unique_ptr<TZpRecord> r, TZpRecord* before);
  // Unlinks the child found by retrieveRecord(name). With `free` it is deleted
  // (with its subtree) and null is returned; otherwise it is handed back.
  // Null as well when the record found is not a child of this record.
  std::unique_ptr<TZpRecord> deleteChild(TextView name, bool free);
  // This record, its subtree, then its later siblings and their subtrees, depth
  // first; "Common" also finds a record named "COMMON".
  TZpRecord* retrieveRecord(TextView name);
  TZpRecord* preOrderNext() const;
  TZpRecord* preOrderNextBrother() const;
  Text nodeCaption() const;

  // ---- items and keys ----
  // Appends a reference; the record owns it.
  void addRecordReferenceToList(std::unique_ptr<TZpRecordReference> ref);
  // Removes (and deletes) the reference; false when it is not an item of this record.
  bool removeRecordReferenceFromList(TZpRecordReference* ref);
  TZpRecordReference* getItem(int index) const;
  int getItemCount() const { return items.Count(); }
  // The field of the first item that refers to a field named `name`.
  TZpSourceField* getField(TextView name) const;
  // Values of the key fields in a line, in key order. An absent key field
  // raises ZpErrorManager ("ZpRecord", 1).
  Text getKeyValue(TextView line) const;
  // The same over all key fields but the last; empty with one key field or none.
  Text getParentKeyValue(TextView line) const;

  // ---- questionnaires ----
  // Checks and assembles the questionnaire from the head record's lines;
  // empty text on failure, with the index's errorCode and errorMessage set.
  Text checkQuestionnaire(TQuestIndex* index);
  Text checkQuestionnaire(TQuestIndex* index, const Text& parentKey);
  // The items' lines for one key, each taking its record's width.
  Text assembleRecord(TQuestIndex* index, const Text& key);
  // The items' lines of a single-questionnaire index, each cut or padded to its width.
  Text assembleRecord(TQuestIndex* index);

  // ---- dictionary file ----
  bool serializeOut(File& handle) const;
  // Reads a record tree written by serializeOut; key fields and field
  // references are resolved in the provider.
  bool serializeIn(TZpDataProvider* provider, File& handle);
  // Reads the older form: references by name only, no key fields, and the
  // first child and next sibling as empty records.
  bool serializeInXXX(File& handle);
  // Resolves every item reference of this record, its subtree and its later
  // siblings in the provider; false at the first one that cannot be resolved.
  bool resolveReferences(TZpDataProvider* provider);

  // ---- layout files ----
  bool import(const TDerozev* file, TextView sectionName);
  bool import(const TDerozev* file, int number);
  bool exportToDDF(TDerozev* file, int number);
  bool exportToIMPS(TDerozev* file, int number);

  Text name;
  Text label;
  Text value;
  int number = -1;
  int minNumber = 0;
  int maxNumber = 0;
  int maxSize = 0;
  bool flagA = false;
  Text errorText;
  Text extraText;
  int extra1 = 0;
  int extra2 = 0;
  int extra3 = 0;
  TZpList items{true};
  int tag = 0;
  bool flagB = false;
  Text note;
  TZpRecord* headRecord = nullptr;
  std::vector<TZpSourceField*> keyFields;

 private:
  friend struct RecordTreeReader;
  void setParent(TZpRecord* parent) { parent_ = parent; }
  // Detaches and returns the next sibling.
  std::unique_ptr<TZpRecord> takeBrother() { return std::move(brother_); }
  // The record after `record` in a pre-order walk that does not climb to `boundary`.
  static TZpRecord* nextInForest(const TZpRecord* record, const TZpRecord* boundary);
  bool serializeOutBody(File& handle) const;
  Text keyOf(TextView line, std::size_t count, bool parentKey) const;
  const TZpRecord& head() const;
  Text assemble(TQuestIndex& index, const Text* key);
  // Appends the record whose key `line` holds, then the records below it; false on a failure.
  bool appendWithChildren(Text& result, TQuestIndex& index, const Text& line);

  std::unique_ptr<TZpRecord> firstChild_;
  TZpRecord* parent_ = nullptr;
  std::unique_ptr<TZpRecord> brother_;
};

}  // namespace zpdb
