#pragma once
// TStringList: an ordered list of texts, each with an optional object, in
// unsorted (insertion order) or sorted mode, with "name=value" access and
// case-insensitive search by default.
#include <filesystem>
#include <memory>
#include <vector>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// What a sorted list does with a text it already holds.
enum class TDuplicates { dupAccept, dupIgnore, dupError };

class TStringList : public TZpBaseObject {
 public:
  // An owning list frees the objects attached to its lines.
  explicit TStringList(bool ownsObjects = false) : ownsObjects_(ownsObjects) {}
  ~TStringList() override;
  // Copies texts and settings; objects are shared, so the copy never owns them.
  TStringList(const TStringList& other);
  TStringList& operator=(const TStringList& other);
  TStringList(TStringList&&) noexcept = default;
  TStringList& operator=(TStringList&&) noexcept;

  int Count() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }

  // The text at an index; an index outside the list raises ZpErrorManager ("StringList", 101).
  const Text& Strings(int index) const;
  void setStrings(int index, Text text);
  TZpBaseObject* Objects(int index) const;
  // Attaches an object (an owning list takes it and frees the one it replaces).
  void setObjects(int index, TZpBaseObject* object);

  // Appends (sorted mode: inserts in order, obeying Duplicates). Returns the index,
  // or the index of the existing text when a duplicate is ignored.
  int Add(Text text);
  int AddObject(Text text, TZpBaseObject* object);
  // Inserts at an index; not allowed in sorted mode (raises ZpErrorManager ("StringList", 103)).
  void Insert(int index, Text text);
  void InsertObject(int index, Text text, TZpBaseObject* object);
  // Removes the line (freeing its object when the list owns objects).
  void Delete(int index);
  // Removes the line and hands its object to the caller.
  TZpBaseObject* Extract(int index);
  void Clear();
  // Appends every line of another list (texts only).
  void AddStrings(const TStringList& other);

  // First index of the text (case-insensitive unless CaseSensitive), -1 when absent.
  int IndexOf(TextView text) const;
  // First index of a "name=value" line whose name (trimmed) equals `name`
  // (case-insensitive unless CaseSensitive); lines without "=" have no name. -1 when absent.
  int IndexOfName(TextView name) const;
  int IndexOfObject(const TZpBaseObject* object) const;

  // Name (before the first "=") and value (after it) of a line; a line without
  // "=" has its whole text as name and an empty value.
  Text Names(int index) const;
  Text ValueFromIndex(int index) const;
  // Value of the first line named `name`; empty when absent.
  Text Values(TextView name) const;
  // Replaces the value of the line named `name`, or appends "name=value";
  // an empty value removes the line.
  void setValues(TextView name, TextView value);

  bool Sorted() const { return sorted_; }
  // Switching sorted mode on sorts the list.
  void setSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void setDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return caseSensitive_; }
  void setCaseSensitive(bool caseSensitive);
  bool OwnsObjects() const { return ownsObjects_; }
  void setOwnsObjects(bool owns) { ownsObjects_ = owns; }
  // Sorts by the list's comparison (stable).
  void Sort();
  // Sorted mode: whether the text is present, and its index or insertion point.
  bool Find(TextView text, int& index) const;
  // Compares two texts the way this list does (<0, 0, >0).
  int CompareStrings(TextView a, TextView b) const;

  // All lines, each followed by CR LF.
  Text getText() const;
  // Replaces the lines by those of the text (CR LF, LF or CR end a line).
  void setText(TextView text);
  // The lines joined with the separator (none after the last).
  Text getDelimitedText(TextView separator) const;

  // Reads the lines of a text file (UTF-8 with or without byte-order mark,
  // UTF-16 with byte-order mark, else Windows-1252). False on failure, with
  // the reason in getErrorMessage(); the list is unchanged then.
  bool LoadFromFile(const std::filesystem::path& path);
  // Writes the lines as UTF-8, CR LF after each, through a temporary file.
  bool SaveToFile(const std::filesystem::path& path) const;
  const Text& getErrorMessage() const { return errorMessage_; }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  struct Item {
    Text text;
    TZpBaseObject* object = nullptr;
    const Text& str() const { return text; }
  };

 private:
  void checkIndex(int index) const;
  void freeObject(TZpBaseObject* object) const;
  int insertItem(int index, Text text, TZpBaseObject* object);

  std::vector<Item> items_;
  bool ownsObjects_ = false;
  bool sorted_ = false;
  bool caseSensitive_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
  mutable Text errorMessage_;
};

}  // namespace zpdb
