#pragma once
// The fast path of one INTEGER variable stored packed: a field's text is
// classified and written in one step, with the same bytes and counts as
// storing it (blank, not-applicable and missing texts, then storeInteger) and
// flushing it through the write instruction code. Only the common texts are
// taken: blanks, the field's own missing and not-applicable texts and plain
// whole numbers; anything else (a sign '+', decimals, exponents, bytes above
// 0x7F, numbers beyond 2,147,483,647) is declined and goes the general way.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "field_kernel.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::build {

class PackedField {
 public:
  using Outcome = FieldOutcome;

  static std::unique_ptr<PackedField> make(TZpVariable& variable, const TZpSourceField& field);
  PackedField(TZpVariable& variable, const TZpSourceField& field);

  // The elements of the variable, written a few hundred at a time: add keeps
  // the element whose field text, as cut from its line (blanks included), is
  // `field` (Written: kept; Declined: not taken, nothing kept; Failed: the
  // write of what was kept failed),
  // flush writes what is kept. Flush before the variable's next element goes
  // another way, and at the end.
  Outcome add(std::string_view field);
  bool flush();
  // Values added as missing though their field held a number (outside the
  // range, other than the missing code).
  long long invalid() const { return invalid_; }

 private:
  static constexpr int kTableDigits = 4;  // whole numbers below 10^4 are classified once, up front
  static constexpr int kKept = 256;
  static constexpr std::size_t kTextBytes = 2;  // fields this narrow are classified once per text

  // The class and value of a text, and whether it is a number stored as
  // missing (`invalid`); false for a text the kernel does not take.
  bool classify(std::string_view trimmed, ValueState& state, int& value, bool& invalid) const;

  // What classify gives a field's text of at most kTextBytes bytes, found on
  // its first use: each of these few texts is classified once.
  struct TextClass {
    enum Seen : std::uint8_t { Unseen, Taken, TakenInvalid, Declined };  // TakenInvalid: counted in invalid_
    Seen seen = Unseen;
    ValueState state{};
    std::int16_t value = 0;  // a text of two bytes reads from -9 to 99
  };
  // The place of a field's text in byText_: its bytes as a number (two bytes),
  // then one place per byte, then the empty text; npos when there is none.
  std::size_t textIndex(std::string_view field) const;

  TZpVariable& variable_;
  FieldClasses classes_;
  std::vector<ValueState> classOf_;  // by whole number 0 .. 10^min(width, 4) - 1
  std::size_t textBytes_;            // the field's width when at most kTextBytes, else 0
  std::size_t oneByteBase_;          // where the texts of one byte start in byText_
  std::vector<TextClass> byText_;
  double missingCode_;
  long long invalid_ = 0;
  int kept_ = 0;
  ValueState keptStates_[kKept];
  int keptValues_[kKept];
};

}  // namespace zpdb::build
