#pragma once
// Common base object and the ordered object list of the basic utilities.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "zpdb/platform/error.hpp"

namespace zpdb {

// Common base of the dictionary classes; deletion through a base pointer is safe.
class TZpBaseObject {
 public:
  TZpBaseObject() = default;
  TZpBaseObject(const TZpBaseObject&) = default;
  TZpBaseObject& operator=(const TZpBaseObject&) = default;
  virtual ~TZpBaseObject() = default;
};

// Ordered list of object pointers. An owning list frees its items when they are
// deleted, removed with `Remove`/`Delete`, cleared, or when the list dies;
// `Remove1` and `Extract` unlink an item without freeing it. An index outside
// the list raises ZpErrorManager ("List", 211) with the index.
class TZpList {
 public:
  explicit TZpList(bool ownsObjects = true) : owns_(ownsObjects) {}
  ~TZpList() { Clear(); }
  TZpList(const TZpList&) = delete;
  TZpList& operator=(const TZpList&) = delete;
  TZpList(TZpList&& other) noexcept : owns_(other.owns_), items_(std::move(other.items_)) {
    other.items_.clear();
  }
  TZpList& operator=(TZpList&& other) noexcept {
    if (this != &other) {
      Clear();
      owns_ = other.owns_;
      items_ = std::move(other.items_);
      other.items_.clear();
    }
    return *this;
  }

  bool OwnsObjects() const { return owns_; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }

  // Appends; an owning list takes the object. Returns the new index.
  int Add(TZpBaseObject* item) {
    items_.push_back(item);
    return Count() - 1;
  }
  template <class T>
  int Add(std::unique_ptr<T> item) {
    static_assert(std::is_base_of_v<TZpBaseObject, T>);
    return Add(static_cast<TZpBaseObject*>(item.release()));
  }
  // Inserts before `index` (Count() appends).
  void Insert(int index, TZpBaseObject* item) {
    if (index != Count()) checkIndex(index);
    items_.insert(items_.begin() + index, item);
  }

  TZpBaseObject* Items(int index) const {
    checkIndex(index);
    return items_[static_cast<std::size_t>(index)];
  }
  template <class T>
  T* at(int index) const {
    return static_cast<T*>(Items(index));
  }
  int IndexOf(const TZpBaseObject* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (items_[i] == item) return static_cast<int>(i);
    return -1;
  }

  // Removes the item at the index, freeing it when the list owns it.
  void Delete(int index) {
    checkIndex(index);
    TZpBaseObject* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    if (owns_) delete item;
  }
  // Removes the item (freeing it when owned); returns its former index or -1.
  int Remove(TZpBaseObject* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Unlinks the item without freeing it; returns it, or null when absent.
  TZpBaseObject* Remove1(TZpBaseObject* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    items_.erase(items_.begin() + index);
    return item;
  }
  // Unlinks the item at the index and hands it to the caller.
  std::unique_ptr<TZpBaseObject> Extract(int index) {
    checkIndex(index);
    TZpBaseObject* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return std::unique_ptr<TZpBaseObject>(item);
  }
  void Clear() {
    std::vector<TZpBaseObject*> items;
    items.swap(items_);
    if (owns_)
      for (TZpBaseObject* item : items) delete item;
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  void checkIndex(int index) const {
    if (index < 0 || index >= Count()) throw ZpErrorManager("List", 211, static_cast<long long>(index));
  }

  bool owns_;
  std::vector<TZpBaseObject*> items_;
};

}  // namespace zpdb
