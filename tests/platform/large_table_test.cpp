// Large-table blocks: small blocks from the heap, large ones 2 MB aligned;
// both hold what is put in them and free cleanly (the sanitizer build checks
// that each block goes back the way it came).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zpdb/platform/large_table.hpp"

namespace zpdb::testing {
namespace {

TEST(LargeTable, BlocksHoldTheirValuesAndLargeOnesAreAligned) {
  struct Case {
    std::size_t elements;
    bool aligned;
  };
  const Case cases[] = {
      {1, false},
      {kLargeBlockBytes / sizeof(std::uint64_t) - 1, false},
      {kLargeBlockBytes / sizeof(std::uint64_t), true},
      {3 * kLargeBlockBytes / sizeof(std::uint64_t) + 5, true},  // rounded up to whole 2 MB blocks
  };
  for (const Case& c : cases) {
    std::vector<std::uint64_t, LargeTableAllocator<std::uint64_t>> table(c.elements);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = i * 7;
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % kLargeBlockBytes, 0u) << c.elements;
    }
    table.push_back(1);  // grows into a new block and moves the values over
    EXPECT_EQ(table[c.elements - 1], (c.elements - 1) * 7) << c.elements;
    EXPECT_EQ(table.back(), 1u);
  }
}

TEST(LargeTable, ImpossibleSizeThrows) {
  EXPECT_THROW(allocateTable(static_cast<std::size_t>(-1)), std::bad_alloc);
}

}  // namespace
}  // namespace zpdb::testing
