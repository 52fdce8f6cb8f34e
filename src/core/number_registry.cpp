// The identity-number registry: one bit per number, most significant bit first.
#include "zpdb/core/number_registry.hpp"

#include <array>
#include <cstdint>

namespace zpdb {

namespace {
constexpr int kRegistryBytes = kNumberRegistrySize / 8;
constexpr std::array<std::uint8_t, 8> kBitMasks{128, 64, 32, 16, 8, 4, 2, 1};

// Process-wide by design: identities stay unique across every workspace.
std::array<std::uint8_t, kRegistryBytes>& bitmap() {
  static std::array<std::uint8_t, kRegistryBytes> bits{};
  return bits;
}

// Bytes below this index are full (numbers are only freed all at once).
int& firstFreeByte() {
  static int first = 0;
  return first;
}

bool inRange(int number) { return number >= 0 && number / 8 < kRegistryBytes; }
}  // namespace

bool NumberIsSet(int number) {
  if (!inRange(number)) return false;
  return (bitmap()[static_cast<std::size_t>(number / 8)] & kBitMasks[static_cast<std::size_t>(number % 8)]) != 0;
}

int NumberAssign(int number) {
  if (!inRange(number)) return -1;
  bitmap()[static_cast<std::size_t>(number / 8)] |= kBitMasks[static_cast<std::size_t>(number % 8)];
  return number;
}

int NumberAssignNew() {
  auto& bits = bitmap();
  int& first = firstFreeByte();
  for (int byte = first; byte < kRegistryBytes; ++byte) {
    const std::uint8_t value = bits[static_cast<std::size_t>(byte)];
    if (value == 0xFF) {
      if (byte == first) ++first;
      continue;
    }
    for (int bit = 0; bit < 8; ++bit)
      if ((value & kBitMasks[static_cast<std::size_t>(bit)]) == 0) return NumberAssign(byte * 8 + bit);
  }
  return -1;
}

void NumberRegistryClear() {
  bitmap().fill(0);
  firstFreeByte() = 0;
}

}  // namespace zpdb
