#pragma once
// The order in which a build writes what it read out of order: by key (the
// key-level codes, then the identification, as fixed-width bytes), and
// entries of one key in the order they came. Fixed-column questionnaires and
// the records of a loader source are put in order by this one rule.
#include <cstdint>
#include <string_view>
#include <vector>

namespace zpdb::build {

// Entry numbers 0 .. count-1 in writing order; entry i's key is the
// `keyWidth` bytes of `keys` from i * keyWidth.
std::vector<std::uint32_t> keyOrder(std::string_view keys, std::size_t keyWidth, std::size_t count);

}  // namespace zpdb::build
