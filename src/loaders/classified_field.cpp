// The value state of a loader field (see the header).
#include "loaders/classified_field.hpp"

namespace zpdb {

void ClassifiedField::load(TextView value, ValueState state) {
  state_ = state;
  setAsString(value);
}

void ClassifiedField::loadNumber(TextView value, double number) {
  load(value, ValueState::Valid);
  realValue = number;
  intValue = number;
}

}  // namespace zpdb
