// Large-table blocks: 2 MB aligned and advised for huge pages.
#include "zpdb/platform/large_table.hpp"

#include <cstdlib>
#include <limits>
#include <new>

#include <sys/mman.h>

namespace zpdb {

void* allocateTable(std::size_t bytes) {
  if (bytes < kLargeBlockBytes) return ::operator new(bytes);
  if (bytes > std::numeric_limits<std::size_t>::max() - kLargeBlockBytes) throw std::bad_alloc();
  const std::size_t rounded = (bytes + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
  void* block = std::aligned_alloc(kLargeBlockBytes, rounded);
  if (block == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  (void)madvise(block, rounded, MADV_HUGEPAGE);  // advice only: ordinary pages serve as well
#endif
  return block;
}

void freeTable(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes < kLargeBlockBytes) ::operator delete(block);
  else std::free(block);
}

}  // namespace zpdb
