#pragma once
// Allocator for large in-memory tables (a lookup file's pairs, say): a block
// of 2 MB or more is aligned to 2 MB and offered to the kernel for huge
// pages, so that filling it takes one page fault per 2 MB instead of one per
// 4 KB (a table of a million pairs otherwise spends a third of its loading
// time in page faults). Smaller blocks come from the ordinary heap. Where
// huge pages are not available the blocks are ordinary memory.
#include <cstddef>

namespace zpdb {

// Bytes from which a block is aligned and offered for huge pages.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Throws std::bad_alloc when the memory is not there.
void* allocateTable(std::size_t bytes);
// Frees a block of allocateTable, given the same size.
void freeTable(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargeTableAllocator {
  using value_type = T;
  LargeTableAllocator() = default;
  template <class U>
  LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}  // NOLINT: rebinding converts implicitly
  T* allocate(std::size_t n) { return static_cast<T*>(allocateTable(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { freeTable(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeTableAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zpdb
