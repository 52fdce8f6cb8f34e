// The writing order of entries read out of order (see the header).
#include "key_order.hpp"

#include <algorithm>

namespace zpdb::build {

std::vector<std::uint32_t> keyOrder(std::string_view keys, std::size_t keyWidth, std::size_t count) {
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto keyOf = [&](std::uint32_t i) { return keys.substr(i * keyWidth, keyWidth); };
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
  return order;
}

}  // namespace zpdb::build
