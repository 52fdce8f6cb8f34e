#pragma once
// The reserved words of the suite's processing language (upper case, narrow).
#include <span>
#include <string_view>

namespace zpdb {

extern const std::span<const std::string_view> _resWordList;

}  // namespace zpdb
