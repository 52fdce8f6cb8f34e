// Fast path of packed INTEGER variables in a build (see packed_field.hpp).
#include "packed_field.hpp"

#include <cstdint>
#include <limits>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::build {

// Gives no kernel (null) when the variable does not write packed whole numbers or takesField
// refuses the field, so the caller stores that variable the general way.
std::unique_ptr<PackedField> PackedField::make(TZpVariable& variable, const TZpSourceField& field) {
  if (!variable.writesPackedWhole() || !takesField(variable, field)) return nullptr;
  return std::make_unique<PackedField>(variable, field);
}

// textBytes_ is the field width only for widths 1 and 2, else 0, which turns the per-text table
// off; with width 2, oneByteBase_ is 65536, so two-byte texts fill places 0..65535, one-byte texts
// 65536..65791 and the empty text 65792.
PackedField::PackedField(TZpVariable& variable, const TZpSourceField& field)
    : variable_(variable),
      classes_(field),
      textBytes_(field.size >= 1 && field.size <= static_cast<int>(kTextBytes) ? static_cast<std::size_t>(field.size)
                                                                                : 0),
      oneByteBase_(textBytes_ == 2 ? std::size_t{1} << 16 : 0),
      missingCode_(variable.getMissingCode()) {
  // The table covers 10^min(width, 4) numbers: a width of 2 gives 100 entries, a width of 6 gives
  // 10000, each classified once here.
  int size = 1;
  for (int digits = 0; digits < kTableDigits && digits < field.size; ++digits) size *= 10;
  classOf_.resize(static_cast<std::size_t>(size));
  for (int n = 0; n < size; ++n) classOf_[static_cast<std::size_t>(n)] = variable.classifyWhole(n);
  // One place for each index textIndex can give: oneByteBase_ + 256 is the empty text's.
  if (textBytes_ > 0) byText_.resize(oneByteBase_ + 256 + 1);
}

// Two bytes make one number, first byte low: "12" is 0x31 | 0x32 << 8 = 12849; a text wider than
// textBytes_ has no place.
std::size_t PackedField::textIndex(std::string_view field) const {
  const auto byte = [&field](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(field[i])); };
  if (textBytes_ == 0 || field.size() > textBytes_) return std::string_view::npos;
  switch (field.size()) {
    case 2: return byte(0) | byte(1) << 8;
    case 1: return oneByteBase_ + byte(0);
    default: return oneByteBase_ + 256;
  }
}

// Spelled texts (blank, missing, not applicable) come first; then an optional '-' and 1 to 10
// digits, so the value fits a 64-bit count before its check against INT_MAX. A byte below '0'
// wraps to a large unsigned value and is declined like any other non-digit. Negative numbers and
// numbers past the table go to classifyWhole: "-7" does, "0042" reads classOf_[42] when the table
// reaches it.
bool PackedField::classify(std::string_view trimmed, ValueState& state, int& value, bool& invalid) const {
  value = 0;
  invalid = false;
  if (classes_.spelled(trimmed, state)) return true;
  const bool negative = trimmed.front() == '-';
  if (negative) trimmed.remove_prefix(1);
  if (trimmed.empty() || trimmed.size() > 10) return false;
  std::uint64_t n = 0;
  for (const char c : trimmed) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    n = n * 10 + digit;
  }
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
  value = negative ? -static_cast<int>(n) : static_cast<int>(n);
  state = !negative && n < classOf_.size() ? classOf_[n] : variable_.classifyWhole(value);
  invalid = state == ValueState::Missing && value != missingCode_;
  return true;
}

// The element is built straight into slot kept_ of the batch.
PackedField::Outcome PackedField::add(std::string_view field) {
  ValueState& state = keptStates_[kept_];
  int& value = keptValues_[kept_];
  bool invalid = false;
  if (const std::size_t at = textIndex(field); at != std::string_view::npos) {
    TextClass& known = byText_[at];
    // A TakenInvalid text is counted in invalid_ on every use, not only on its first.
    if (known.seen != TextClass::Taken) {  // seldom: a text's first time, or one not simply taken
      if (known.seen == TextClass::Unseen) {
        known.seen = !classify(trimBlanks(field), known.state, value, invalid) ? TextClass::Declined
                     : invalid                                                 ? TextClass::TakenInvalid
                                                                               : TextClass::Taken;
        // Two bytes read from -9 to 99, so int16 holds every cached value.
        known.value = static_cast<std::int16_t>(value);
      }
      // A declined text is remembered, so it is declined again without being classified.
      if (known.seen == TextClass::Declined) return Outcome::Declined;
      invalid_ += known.seen == TextClass::TakenInvalid ? 1 : 0;
    }
    state = known.state;
    value = known.value;
  } else if (!classify(trimBlanks(field), state, value, invalid)) {
    return Outcome::Declined;
  } else if (invalid) {
    ++invalid_;
  }
  // At kKept (256) elements the batch is written and kept_ starts over.
  if (++kept_ < kKept) return Outcome::Written;
  return flush() ? Outcome::Written : Outcome::Failed;
}

bool PackedField::flush() {
  // kept_ is zeroed before the write, so after a failed write nothing stays kept.
  const int count = kept_;
  kept_ = 0;
  return variable_.flushPackedWholes(keptStates_, keptValues_, count);
}

}  // namespace zpdb::build
