// Fast path of REAL variables stored as doubles in a build (see real_field.hpp).
#include "real_field.hpp"

#include "zpdb/model/variable.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::build {

// Gives no kernel (null) when the variable does not write fixed 8-byte reals or takesField refuses
// the field.
std::unique_ptr<RealField> RealField::make(TZpVariable& variable, const TZpSourceField& field) {
  if (!variable.writesFixedReal() || !takesField(variable, field)) return nullptr;
  return std::make_unique<RealField>(variable, field);
}

RealField::RealField(TZpVariable& variable, const TZpSourceField& field)
    : variable_(variable),
      classes_(field),
      scale_(variable.impliedDecimalScale()),
      missingCode_(variable.getMissingCode()) {}

// Spelled texts take their class from FieldClasses with x left at 0.0. Any other text is parsed
// with the implied decimal scale: one that does not parse is written as Missing and counted, and a
// number classed Missing is counted unless it equals the missing code. Each call writes one
// element.
RealField::Outcome RealField::write(std::string_view trimmed) {
  ValueState state{};
  double x = 0.0;
  if (!classes_.spelled(trimmed, state)) {
    const bool number = parseRealField(trimmed, scale_, x);
    state = number ? variable_.classifyReal(x) : ValueState::Missing;
    if (state == ValueState::Missing && (!number || x != missingCode_)) ++invalid_;
  }
  return variable_.flushFixedReal(state, x) ? Outcome::Written : Outcome::Failed;
}

}  // namespace zpdb::build
