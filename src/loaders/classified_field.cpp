// The value state of a loader field (see the header).
#include "loaders/classified_field.hpp"

namespace zpdb {

// A field of `owner` with the given name, label and type, returned through its base type.
std::unique_ptr<TGenericField> ClassifiedField::make(TDataImport* owner, const Text& name, const Text& label,
                                                     int type) {
  auto field = std::make_unique<ClassifiedField>(owner);
  field->name = name;
  field->label = label;
  field->type = type;
  return field;
}

void ClassifiedField::load(TextView value, FieldState state) {
  state_ = state;
  setAsString(value);
}

// The order matters: realValue and intValue are set after load, so they replace whatever
// setAsString derived from the text.
void ClassifiedField::loadNumber(TextView value, double number) {
  load(value, FieldState::Valid);
  realValue = number;
  intValue = number;
}

}  // namespace zpdb
