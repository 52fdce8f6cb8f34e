#pragma once
// Sectioned text files: named sections of "Key=Value" lines.
//
// Syntax: "[Name]" starts a section; "Key=Value" lines split at the first
// "="; keys are trimmed, values lose surrounding blanks; key and section
// lookups ignore letter case and keep the file's order; blank lines, lines
// before the first section and lines starting with ";" are comments. Written
// with CR LF, read with CR LF, LF or CR. Booleans are written 1/0 and read as
// false for "0", "false", "no" (any case), the default when empty, else true.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// The key=value lines of one section. Lines without "=" are kept as they are.
class TDerozevStringList : public TStringList {
 public:
  TDerozevStringList() = default;

  bool hasKey(TextView key) const { return IndexOfName(key) >= 0; }
  // The value of the first line with the key (trimmed), or `defaultValue` when
  // the key is absent.
  Text getString(TextView key, TextView defaultValue = {}) const;
  // The value as an integer; `defaultValue` when the key is absent, empty or
  // not an integer.
  long long getInteger(TextView key, long long defaultValue = 0) const;
  double getDouble(TextView key, double defaultValue = 0.0) const;
  bool getBool(TextView key, bool defaultValue = false) const;
  // The values (as getString reads them) of the numbered keys
  // prefix<first> .. prefix<last> the section holds, by number, found in one
  // pass: reading a long run of numbered keys one by one rescans the section
  // for each. Numbers are written without leading zeros; the first line of a
  // key counts.
  std::map<long long, Text> getNumbered(TextView prefix, long long first, long long last) const;

  // Replace the first line with the key in place, or append "Key=Value".
  void writeString(TextView key, TextView value);
  // writeString of each value under prefix<first>, prefix<first + 1>, ..., in
  // one pass over the lines.
  void writeNumbered(TextView prefix, long long first, const std::vector<Text>& values);
  void writeInteger(TextView key, long long value);
  // The number in the general form with at most 15 significant digits.
  void writeDouble(TextView key, double value);
  void writeBool(TextView key, bool value);
  // Removes every line with the key; returns whether one was removed.
  bool removeString(TextView key);
  // The lines joined with TAB, a TAB after each line.
  Text getTabText() const;

 private:
  // The first line of each numbered key prefix<first> .. prefix<last>, by number.
  std::map<long long, int> numberedLines(TextView prefix, long long first, long long last) const;
};

class TDerozev : public TZpBaseObject {
 public:
  TDerozev() = default;
  explicit TDerozev(Text fileName) : fileName_(std::move(fileName)) {}
  ~TDerozev() override;
  TDerozev(const TDerozev&) = delete;
  TDerozev& operator=(const TDerozev&) = delete;

  const Text& getFileName() const { return fileName_; }
  void setFileName(Text fileName) { fileName_ = std::move(fileName); }

  // Reads the file (the given one becomes the file name). Replaces all
  // sections. False when the file cannot be read or is malformed (a section
  // header without "]", an empty or repeated section name, a file too large);
  // the reason, with the line number, is in getErrorMessage().
  bool openFile();
  bool openFile(const Text& fileName);
  // Parses file text (as openFile does after reading the bytes).
  bool parseText(TextView text);

  // The section, or null when absent. The object keeps ownership.
  TDerozevStringList* getSection(TextView name) const;
  // Adds a section; on success the object takes the list. Refused (false, the
  // caller keeps the list) when the list is null, the name is empty or holds
  // "[", "]" or a line break, or a section of that name exists.
  bool addSection(TDerozevStringList* list, TextView name);
  bool addSection(std::unique_ptr<TDerozevStringList>& list, TextView name);
  // The section, created empty and appended when absent; null for a bad name.
  TDerozevStringList* ensureSection(TextView name);
  // Replaces the lines of the section by a copy of the list's, or adds the
  // section with a copy; false for a bad name.
  bool writeSection(TextView name, const TDerozevStringList& list);
  bool removeSection(TextView name);

  // Key access through a section; the writers create the section when absent.
  Text getString(TextView section, TextView key, TextView defaultValue = {}) const;
  long long getInteger(TextView section, TextView key, long long defaultValue = 0) const;
  bool writeString(TextView section, TextView key, TextView value);
  bool writeInteger(TextView section, TextView key, long long value);
  bool writeDouble(TextView section, TextView key, double value);
  bool writeBool(TextView section, TextView key, bool value);

  int getSectionCount() const { return static_cast<int>(sections_.size()); }
  const Text& getSectionName(int index) const;
  std::vector<Text> getSectionNames() const;
  void clear();

  // The whole file text, CR LF line ends.
  Text toText() const;
  // Writes the file (UTF-8) through a temporary file renamed on success, so a
  // failed write leaves any earlier file intact. False with the reason in
  // getErrorMessage().
  bool updateFile();
  bool updateFile(const Text& fileName);

  const Text& getErrorMessage() const { return errorMessage_; }

 private:
  struct Section {
    Text name;
    std::unique_ptr<TDerozevStringList> lines;
  };
  static bool validSectionName(TextView name);
  void rebuildIndex();
  int findSection(TextView name) const;

  Text fileName_;
  std::vector<Section> sections_;
  std::unordered_map<Text, int> index_;  // upper-case name -> position
  Text errorMessage_;
};

// Largest sectioned file read (a guard against reading a wrong, huge file).
inline constexpr std::uint64_t kMaxSectionedFileBytes = 512ull * 1024 * 1024;

}  // namespace zpdb
