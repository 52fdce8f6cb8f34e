#pragma once
// The compiler's start-up record. Start-up fills its first five fields from
// the registry settings, in this order; the other fields keep their values.
#include <cstdint>

namespace zpdb {

struct TInitCompiler {
  std::int32_t defaultStringSize = 255;
  std::uint8_t autoWeight = 0;
  std::uint8_t safety = 1;
  std::int32_t warning = 1;
  std::uint8_t percentIndic = 0;
  // Further settings of the compiler, not filled at start-up.
  std::int32_t maxErrors = 100;
  std::uint8_t trace = 0;
};

extern TInitCompiler _initCompiler;

}  // namespace zpdb
