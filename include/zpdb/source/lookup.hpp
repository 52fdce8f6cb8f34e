#pragma once
// TZpLookup: a lookup table, a text file of key and value pairs (one pair a
// line, file format: docs/formats/lookup_file.md) registered with a workspace.
// It is read into an ordered key -> value map, checked (key widths, duplicate
// keys, missing separators) with numbered messages, and written into a
// variable's data file, one value per element of the variable's entity.
//
// Failures on the file set errorCode and errorText and return false:
//   1 the data file is missing (no replacement found) or cannot be read;
//   2 the data file is missing but one of the same name lies in `directory`
//     (it was taken as dataFile; the caller keeps or rejects it);
//   6 the variable's data file cannot be written;
//   102..122 a value does not suit the variable (see generate()).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "zpdb/platform/large_table.hpp"
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace pugi {
class xml_node;
}

namespace zpdb {

class TStringList;
class TUnicodeLineReader;
class TZpVariable;

// What importAVL does besides loading the table.
enum econsistencyCheck : int {
  ccLoadOnly = 0,
  ccCountValues = 1,
  ccCheckKeys = 2,
  ccCountAndCheck = 3,
};

// Separator codes between key and value.
enum eLookupSeparator : int { lsBlank = 0, lsTab = 1, lsComma = 2, lsSemicolon = 3, lsColon = 4 };

class TZpLookup : public TZpBaseObject {
 public:
  // Error codes (see above).
  static constexpr int kErrorNoFile = 1;
  static constexpr int kErrorReplacementFound = 2;
  static constexpr int kErrorNotWritable = 6;

  TZpLookup();
  ~TZpLookup() override;
  TZpLookup(const TZpLookup&) = delete;
  TZpLookup& operator=(const TZpLookup&) = delete;

  // ---- description ----
  const Text& getIdent() const { return ident_; }
  void setIdent(const Text& ident) { ident_ = ident; }
  const Text& getLabel() const { return label_; }
  void setLabel(const Text& label) { label_ = label; }
  // Separator code; codes outside 0..4 act as 0 (blank).
  int getSeparator() const { return separator_; }
  void setSeparator(int code) { separator_ = code; }
  // The separator's character.
  char16_t separatorChar() const;
  // Full path of the lookup file.
  const Text& getDataFile() const { return dataFile_; }
  void setDataFile(const Text& path) { dataFile_ = path; }
  // The workspace directory: relative data-file names are resolved against
  // it, and a stale data file is looked for in it.
  const Text& getDirectory() const { return directory_; }
  void setDirectory(const Text& directory) { directory_ = directory; }
  bool getDirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  const Text& getErrorText() const { return errorText_; }
  int getErrorCode() const { return errorCode_; }

  // Takes the four values of a description: `dataFile` as stored (relative
  // to the directory or absolute). True when the data file exists; otherwise
  // code 1 or 2 as above. Used for the XML form and the dictionary file.
  bool readDescription(const Text& ident, const Text& label, const Text& dataFile, int separator);
  // The data file as stored: relative to the directory when it lies below it.
  Text storedDataFile() const;
  // The XML form: children ident, label, dataFile, separator.
  bool serializeInXML(const pugi::xml_node& element);
  bool serializeOutXML(pugi::xml_node element);
  // An empty name takes the data file's name from the directory; an existing
  // file becomes the data file; otherwise nothing changes.
  void updateFileName(const Text& name);

  // ---- reading ----
  bool openLookup();
  // The next line into currentLine; false at the end of the file (atEnd set)
  // or when the file cannot be read further.
  bool readLookup();
  void closeLookup();
  const Text& getCurrentLine() const { return currentLine_; }
  bool getAtEnd() const { return atEnd_; }
  // Splits currentLine into key and value at the first separator; false
  // (reported in the key-checking modes) when the line has no key.
  bool splitKeyValueAVL(TStringList* messages);
  const Text& getKey() const { return key_; }
  const Text& getValue() const { return value_; }
  // Adds "<line>_<text>" to messages; the message after maxMessages becomes
  // the "too many messages" note and later ones are dropped.
  void issueErrorMessage(TStringList* messages, const Text& text);
  int getMaxMessages() const { return maxMessages_; }
  void setMaxMessages(int count) { maxMessages_ = count; }
  int getMessageCount() const { return messageCount_; }
  bool getMessagesCut() const { return messagesCut_; }
  long long getLineNumber() const { return lineNumber_; }

  // Loads the file into the table. In the counting modes `counts` gets each
  // value with the number of pairs that hold it; in the checking modes the
  // findings go to `messages` (may be null).
  bool importAVL(std::map<Text, int>& counts, TStringList* messages);
  bool consistencyCheck(int mode, std::map<Text, int>& counts, TStringList* messages);
  int getCheckMode() const { return checkMode_; }
  void setCheckMode(int mode) { checkMode_ = mode; }
  // The table of the last import: key and value pairs in key order, one per key.
  using PairMap = std::vector<std::pair<Text, Text>, LargeTableAllocator<std::pair<Text, Text>>>;
  const PairMap& getPairs() const { return pairs_; }
  // The value of `key` in the table; null when it has none.
  const Text* findValue(const Text& key) const;

  // ---- writing a variable (defined in the import module) ----
  // Writes, for each element of the variable's entity, the value of the
  // element's compound code (the key "0" for the root entity) into the
  // variable's data file in its storage format. A value that does not suit
  // the variable is written as missing and makes the result false, with the
  // code and text of the last such value:
  //   integer: 102 not numeric, 103 above 4294967295, 104 below 0, 105 outside the range;
  //   real: 102 not numeric, 113 above the largest double, 114 below the
  //   lowest double, 115 outside the range; boolean: 122 not TRUE/1/FALSE/0.
  // An element whose code has no entry, or whose value is empty, is missing.
  bool generate(TZpVariable* variable);
  // The same for elements given by their compound codes, in slot order.
  bool generate(TZpVariable* variable, const std::vector<Text>& elementCodes);
  // Validates one value and writes it through the variable's write path.
  bool writeLookupValueAVL(TZpVariable* variable, const Text& key, const Text& value);

 private:
  void setError(int code, const Text& text);
  void reportKey(TStringList* messages, std::string_view key, TextView text, const Text& p1 = {},
                 const Text& p2 = {}, const Text& p3 = {});

  Text ident_;
  Text label_;
  Text errorText_;
  int errorCode_ = -1;
  int separator_ = lsBlank;
  Text directory_;
  int maxMessages_ = 0;
  bool atEnd_ = false;
  bool dirty_ = false;
  Text key_;
  Text value_;
  // Index of `key` in the table; the table's size when it has none.
  std::size_t findPair(const Text& key) const;
  // Appends the current pair unless its key is in the table already (false).
  bool addPair();

  // Filled in file order; kept sorted while the keys come in order (the
  // usual file), otherwise sorted once at the end of the import.
  PairMap pairs_;
  bool pairsSorted_ = true;
  // Indexes into pairs_ by key, built only once the keys leave their order.
  struct KeyHash {
    const PairMap* pairs;
    std::size_t operator()(std::size_t i) const;
  };
  struct KeyEqual {
    const PairMap* pairs;
    bool operator()(std::size_t a, std::size_t b) const { return (*pairs)[a].first == (*pairs)[b].first; }
  };
  std::unordered_set<std::size_t, KeyHash, KeyEqual> keyIndex_{0, KeyHash{&pairs_}, KeyEqual{&pairs_}};
  Text dataFile_;
  int checkMode_ = ccLoadOnly;
  long long lineNumber_ = 0;
  int messageCount_ = 0;
  bool messagesCut_ = false;
  std::unique_ptr<TUnicodeLineReader> reader_;
  Text currentLine_;
  std::int64_t fileSize_ = 0;
  std::int64_t lastLineLength_ = 0;
};

}  // namespace zpdb
