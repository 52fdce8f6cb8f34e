#pragma once
// The fast path of one REAL variable stored as 8-byte doubles: a field's text
// is classified and written in one step, with the same bytes and counts as
// loading it (blank, not-applicable and missing texts, then the number with
// its implied decimals and storeReal) and flushing it through the write
// instruction code. Every text has a class there, so none is declined.
#include <memory>
#include <string_view>

#include "field_kernel.hpp"

namespace zpdb::build {

class RealField {
 public:
  using Outcome = FieldOutcome;

  static std::unique_ptr<RealField> make(TZpVariable& variable, const TZpSourceField& field);
  RealField(TZpVariable& variable, const TZpSourceField& field);

  // Writes the element whose field text, without its leading and trailing
  // blanks, is `trimmed`.
  Outcome write(std::string_view trimmed);
  // Values written as missing though their field held a value (a text that
  // is no number, a number outside the range other than the missing code).
  long long invalid() const { return invalid_; }

 private:
  TZpVariable& variable_;
  FieldClasses classes_;
  double scale_;  // the variable's implied decimal scale
  double missingCode_;
  long long invalid_ = 0;
};

}  // namespace zpdb::build
