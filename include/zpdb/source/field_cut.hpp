#pragma once
// The one rule for taking a field out of a fixed-column record line, for
// 8-bit lines (the record readers) and text lines (sources, questionnaires).
#include <string_view>

namespace zpdb {

// The `size` characters from column `start` (from 1) of a line. A line that
// ends inside the field gives its tail, one that ends before it an empty view
// (a blank value); a start below 1 counts as 1.
template <class Char>
constexpr std::basic_string_view<Char> cutField(std::basic_string_view<Char> line, int start, int size) noexcept {
  const std::size_t first = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  if (size <= 0 || first >= line.size()) return {};
  return line.substr(first, static_cast<std::size_t>(size));
}

inline constexpr std::string_view cutField(std::string_view line, int start, int size) noexcept {
  return cutField<char>(line, start, size);
}
inline constexpr std::u16string_view cutField(std::u16string_view line, int start, int size) noexcept {
  return cutField<char16_t>(line, start, size);
}

}  // namespace zpdb
