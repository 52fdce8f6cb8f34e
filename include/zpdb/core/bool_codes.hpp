#pragma once
// The fixed codes of BOOL variables: how they are defined, stored and read back.
namespace zpdb::bool_codes {

inline constexpr int kFalse = 0;
inline constexpr int kTrue = 1;
inline constexpr int kNotApplicable = 2;
inline constexpr int kMissing = 3;
// Packed width of a BOOL variable in bits.
inline constexpr int kWidth = 2;

}  // namespace zpdb::bool_codes
