// The value state of a loader field (see the header).
#include "loaders/classified_field.hpp"

namespace zpdb::loaders {

void ClassifiedField::addValueLabel(const Text& value, const Text& labelText) {
  valueLabels += value;
  valueLabels += u' ';
  valueLabels += labelText;
  valueLabels += u'\n';
}

void ClassifiedField::load(TextView value, ValueState state) {
  state_ = state;
  setAsString(value);
}

void ClassifiedField::loadNumber(TextView value, double number) {
  load(value, ValueState::Valid);
  realValue = number;
  intValue = number;
}

}  // namespace zpdb::loaders
