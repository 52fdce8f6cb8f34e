#pragma once
// Helpers shared by the storage sources: element sizes by format, safe
// numeric truncation, and the catalogue texts of the storage module.
#include <cmath>
#include <cstdint>
#include <limits>

#include "zpdb/core/bool_codes.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/text.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::storage {

// Fixed-size numeric formats: element sizes and values per 64,000-byte buffer.
inline constexpr int kLngBytes = 4;
inline constexpr int kSngBytes = 4;
inline constexpr int kIntBytes = 2;
inline constexpr int kDblBytes = 8;
// Bytes per write buffer, read window and flush of a data file.
inline constexpr int kBlockBytes = static_cast<int>(kFileBlockBytes);
inline constexpr int kLngValuesPerBuffer = kBlockBytes / kLngBytes;  // 16,000
inline constexpr int kIntValuesPerBuffer = kBlockBytes / kIntBytes;  // 32,000
inline constexpr int kDblValuesPerBuffer = kBlockBytes / kDblBytes;  // 8,000
// Widest text element: the 1,024-byte work area less its terminator.
inline constexpr int kMaxTextWidth = 1023;
// readZPCHR copies at most this many bytes of a wide 8-bit element.
inline constexpr int kSequentialTextLimit = 512;
// Largest value storeInteger keeps as an integer (2^32 - 1).
inline constexpr double kMaxIntegerStore = 4294967295.0;
// Slack after a read window (text scratch terminators of the original layout).
inline constexpr int kWindowSlack = 3;

// The one classification of a stored number, used by the store operations
// and by the column reader. BOOL: 0 and 1 are valid, 2 not applicable,
// anything else (NaN included) missing; `code` receives the code kept.
inline ValueState classifyBool(double value, int& code) {
  if (value >= bool_codes::kFalse && value < bool_codes::kMissing) {
    code = static_cast<int>(value);
    return code == bool_codes::kNotApplicable ? ValueState::NotApplicable : ValueState::Valid;
  }
  code = bool_codes::kMissing;
  return ValueState::Missing;
}
// Any other number: valid without a range (null) or inside it; outside it,
// not applicable when it is the not-applicable code, else missing.
inline ValueState classifyInRange(double value, const TRange* range, bool hasNotApplicable,
                                  double notApplicableCode) {
  if (range == nullptr || range->isInRangeNumeric(value)) return ValueState::Valid;
  return hasNotApplicable && value == notApplicableCode ? ValueState::NotApplicable : ValueState::Missing;
}

// Byte offset of the element at `index` (from 0) of `elementBytes` bytes when
// a window of `windowBytes` bytes read there still ends inside a file offset;
// false when it would not (such an element lies past the end of any file).
inline bool windowOffset(long long index, long long elementBytes, long long windowBytes, long long& offset) {
  if (index < 0 || elementBytes < 0 || windowBytes < 0) return false;
  long long start = 0;
  if (__builtin_mul_overflow(index, elementBytes, &start)) return false;
  if (start > std::numeric_limits<long long>::max() - windowBytes) return false;
  offset = start;
  return true;
}

constexpr bool isPackedFormat(int format) { return format == dsBin || format == dsPck; }
constexpr bool isFixedNumericFormat(int format) {
  return format == dsLng || format == dsSng || format == dsInt || format == dsDbl;
}
// Bytes of one element of a fixed-size numeric format; 0 for other formats.
constexpr int fixedElementBytes(int format) {
  switch (format) {
    case dsLng: return kLngBytes;
    case dsSng: return kSngBytes;
    case dsInt: return kIntBytes;
    case dsDbl: return kDblBytes;
    default: return 0;
  }
}

// Truncates toward zero and keeps the low 32 bits, as a 32-bit register
// would; NaN gives 0 and magnitudes beyond 64 bits saturate first, so the
// conversion is always defined.
inline int wrapToInt32(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kTwo63 = 9223372036854775808.0;
  long long whole;
  if (value >= kTwo63)
    whole = std::numeric_limits<long long>::max();
  else if (value < -kTwo63)
    whole = std::numeric_limits<long long>::min();
  else
    whole = static_cast<long long>(value);
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

// Catalogue texts of the storage module.
Text msgFileBusy(const Text& path);
Text msgBadWidth(int width, const Text& format, const Text& variable);
Text msgNoWriter(const Text& format, const Text& variable);
Text msgNotStarted(const Text& variable);
Text msgNoReader(const Text& format, const Text& variable);
Text msgNoDataFile(const Text& path);
Text msgPastEnd(long long slot, const Text& path);
Text msgBadSlot(long long slot, const Text& path);
Text msgNotOpened(const Text& variable);
Text msgConversion(const Text& variable, const Text& reason);
Text msgPointerPastEnd(long long entry, const Text& path);

}  // namespace zpdb::storage
