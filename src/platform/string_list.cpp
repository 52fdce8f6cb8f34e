/*
 * TStringList is an ordered list of text lines, each optionally paired with an object pointer that
 * is deleted on removal when ownsObjects_ is set. When sorted, Add inserts at the position a
 * binary Find gives under the case rule and deals with equal texts according to duplicates_. When
 * unsorted, Add appends, and only then is Insert allowed. Lines of the form name=value support
 * lookups by the text before the first '='. LoadFromFile and SaveToFile read and write whole
 * files, with failures reported in errorMessage_.
 */
#include "zpdb/platform/string_list.hpp"

#include <algorithm>

#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Largest text file a list loads (a guard against reading a wrong, huge file).
constexpr std::uint64_t kMaxListFileBytes = 512ull * 1024 * 1024;

TextView nameOf(TextView line) {
  const std::size_t eq = line.find(u'=');
  return eq == TextView::npos ? line : line.substr(0, eq);
}

}  // namespace

// Clear deletes the objects the list owns.
TStringList::~TStringList() { Clear(); }

// The copy holds the same object pointers, so it never owns them; otherwise both lists would
// delete them. errorMessage_ is not copied.
TStringList::TStringList(const TStringList& other)
    : TZpBaseObject(other),
      items_(other.items_),
      ownsObjects_(false),
      sorted_(other.sorted_),
      caseSensitive_(other.caseSensitive_),
      duplicates_(other.duplicates_) {}

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) {
    Clear();
    items_ = other.items_;
    ownsObjects_ = false;
    sorted_ = other.sorted_;
    caseSensitive_ = other.caseSensitive_;
    duplicates_ = other.duplicates_;
  }
  return *this;
}

// Ownership moves with the items, and other is left empty so its own Clear frees nothing.
TStringList& TStringList::operator=(TStringList&& other) noexcept {
  if (this != &other) {
    Clear();
    items_ = std::move(other.items_);
    other.items_.clear();
    ownsObjects_ = other.ownsObjects_;
    sorted_ = other.sorted_;
    caseSensitive_ = other.caseSensitive_;
    duplicates_ = other.duplicates_;
    errorMessage_ = std::move(other.errorMessage_);
  }
  return *this;
}

void TStringList::checkIndex(int index) const {
  if (index < 0 || index >= Count()) throw ZpErrorManager("StringList", 101, static_cast<long long>(index));
}

void TStringList::freeObject(TZpBaseObject* object) const {
  // The unique_ptr goes out of scope at once, deleting the object.
  if (ownsObjects_ && object != nullptr) std::unique_ptr<TZpBaseObject> owned(object);
}

const Text& TStringList::Strings(int index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::setStrings(int index, Text text) {
  checkIndex(index);
  items_[static_cast<std::size_t>(index)].text = std::move(text);
}

TZpBaseObject* TStringList::Objects(int index) const {
  checkIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::setObjects(int index, TZpBaseObject* object) {
  checkIndex(index);
  TZpBaseObject*& slot = items_[static_cast<std::size_t>(index)].object;
  // Setting the same pointer again does not free it.
  if (slot != object) freeObject(slot);
  slot = object;
}

int TStringList::CompareStrings(TextView a, TextView b) const {
  return caseSensitive_ ? AnsiCompare(a, b) : CompareText(a, b);
}

bool TStringList::Find(TextView text, int& index) const {
  // Lower bound by the list's comparison (the list is expected to be sorted).
  int lo = 0;
  int hi = Count();
  while (lo < hi) {
    // Written this way so that lo + hi cannot overflow. For example, with A, B, D and a search for
    // C, the loop ends with lo = 2.
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(items_[static_cast<std::size_t>(mid)].text, text) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  // index is the insertion point even when no equal text is found.
  return lo < Count() && CompareStrings(items_[static_cast<std::size_t>(lo)].text, text) == 0;
}

int TStringList::insertItem(int index, Text text, TZpBaseObject* object) {
  items_.insert(items_.begin() + index, Item{std::move(text), object});
  return index;
}

int TStringList::Add(Text text) { return AddObject(std::move(text), nullptr); }

// Unsorted lists ignore duplicates_. With dupIgnore the existing index is returned and an owned
// new object is freed; with dupError it is freed and an error is thrown. Otherwise the text goes
// after its equals.
int TStringList::AddObject(Text text, TZpBaseObject* object) {
  if (!sorted_) return insertItem(Count(), std::move(text), object);
  int index = 0;
  if (Find(text, index)) {
    if (duplicates_ == TDuplicates::dupIgnore) {
      freeObject(object);
      return index;
    }
    if (duplicates_ == TDuplicates::dupError) {
      freeObject(object);
      throw ZpErrorManager("StringList", 102, text);
    }
    // Equal texts keep their order of arrival.
    while (index < Count() && CompareStrings(items_[static_cast<std::size_t>(index)].text, text) == 0)
      ++index;
  }
  return insertItem(index, std::move(text), object);
}

void TStringList::Insert(int index, Text text) { InsertObject(index, std::move(text), nullptr); }

void TStringList::InsertObject(int index, Text text, TZpBaseObject* object) {
  if (sorted_) throw ZpErrorManager("StringList", 103);
  if (index < 0 || index > Count()) throw ZpErrorManager("StringList", 101, static_cast<long long>(index));
  insertItem(index, std::move(text), object);
}

void TStringList::Delete(int index) {
  checkIndex(index);
  TZpBaseObject* object = items_[static_cast<std::size_t>(index)].object;
  items_.erase(items_.begin() + index);
  freeObject(object);
}

TZpBaseObject* TStringList::Extract(int index) {
  checkIndex(index);
  TZpBaseObject* object = items_[static_cast<std::size_t>(index)].object;
  items_.erase(items_.begin() + index);
  return object;
}

void TStringList::Clear() {
  // The items are moved out first, so the list is already empty while the objects are deleted.
  std::vector<Item> items;
  items.swap(items_);
  for (const Item& item : items) freeObject(item.object);
}

void TStringList::AddStrings(const TStringList& other) {
  // Only the texts are added, never the objects.
  const std::vector<Item> copy = other.items_;  // other may be this list
  for (const Item& item : copy) Add(item.text);
}

int TStringList::IndexOf(TextView text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (CompareStrings(items_[i].text, text) == 0) return static_cast<int>(i);
  return -1;
}

// Considers only lines that contain '=', compares the trimmed text before the first '=' under the
// case rule, and returns the first match.
int TStringList::IndexOfName(TextView name) const {
  const TextView wanted = TrimView(name);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TextView line = items_[i].text;
    if (line.find(u'=') == TextView::npos) continue;  // a plain line has no name
    const TextView have = TrimView(nameOf(line));
    if (caseSensitive_ ? have == wanted : SameText(have, wanted)) return static_cast<int>(i);
  }
  return -1;
}

int TStringList::IndexOfObject(const TZpBaseObject* object) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].object == object) return static_cast<int>(i);
  return -1;
}

Text TStringList::Names(int index) const { return Text(nameOf(Strings(index))); }

// The value is everything after the first '=', untrimmed: 'a=b=c' gives 'b=c', and a line without
// '=' gives empty text.
Text TStringList::ValueFromIndex(int index) const {
  const Text& line = Strings(index);
  const std::size_t eq = line.find(u'=');
  return eq == Text::npos ? Text() : line.substr(eq + 1);
}

Text TStringList::Values(TextView name) const {
  const int index = IndexOfName(name);
  return index < 0 ? Text() : ValueFromIndex(index);
}

// An empty value deletes the first line of that name; otherwise name is written untrimmed.
void TStringList::setValues(TextView name, TextView value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  Text line = Text(name) + u"=" + Text(value);
  if (index >= 0)
    setStrings(index, std::move(line));
  else
    Add(std::move(line));
}

void TStringList::setSorted(bool sorted) {
  // Turning sorting on sorts once; turning it off keeps the current order.
  if (sorted && !sorted_) Sort();
  sorted_ = sorted;
}

void TStringList::setCaseSensitive(bool caseSensitive) {
  caseSensitive_ = caseSensitive;
  // The sort order depends on the case rule, so a sorted list is sorted again.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  // Stable, so equal lines keep their relative order.
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
}

Text TStringList::getText() const {
  Text out;
  for (const Item& item : items_) {
    out += item.text;
    // Every line ends with CRLF, including the last.
    out += u"\r\n";
  }
  return out;
}

void TStringList::setText(TextView text) {
  Clear();
  // Goes through Add, so a sorted list sorts the lines and applies duplicates_ to them.
  for (Text& line : SplitLines(text)) Add(std::move(line));
}

Text TStringList::getDelimitedText(TextView separator) const {
  Text out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += separator;
    out += items_[i].text;
  }
  return out;
}

bool TStringList::LoadFromFile(const std::filesystem::path& path) {
  std::string bytes;
  Text reason;
  if (!readWholeFile(path, bytes, &reason, kMaxListFileBytes)) {
    errorMessage_ = MLDBGetMessage("StringList.LoadFromFile.CannotRead",
                                   u"Unable to read file [%1]: [%2]", fromFsPath(path), reason);
    return false;
  }
  setText(decodeTextFile(bytes));
  errorMessage_.clear();
  return true;
}

bool TStringList::SaveToFile(const std::filesystem::path& path) const {
  Text reason;
  // Writes UTF-8 atomically; the existing file is replaced only if the write succeeds.
  if (!writeFileAtomically(path, toUtf8(getText()), &reason)) {
    errorMessage_ = MLDBGetMessage("StringList.SaveToFile.CannotWrite",
                                   u"Unable to write file [%1]: [%2]", fromFsPath(path), reason);
    return false;
  }
  errorMessage_.clear();
  return true;
}

}  // namespace zpdb
