// The current value of a variable: store operations that classify a value as
// valid, missing or not applicable, and the value and text chosen for writing.
#include <cmath>

#include "storage_common.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

using storage::kMaxIntegerStore;
using storage::wrapToInt32;

namespace {
// The current value's flags from its classification.
void keepState(bool& isValid, bool& isNotApplicable, ValueState state) {
  isValid = state == ValueState::Valid;
  isNotApplicable = state == ValueState::NotApplicable;
}
}  // namespace

bool TZpVariable::hasRangeItems() const {
  const TRange* range = getRange();
  return range != nullptr && range->getNRangeItems() > 0;
}

void TZpVariable::setValidNotApp(bool flag) {
  value_.isValid = flag;
  value_.isNotApplicable = flag;
}

void TZpVariable::invalidateNotApp() {
  value_.isValid = false;
  value_.isNotApplicable = true;
}

void TZpVariable::invalidateMissing() { setValidNotApp(false); }

void TZpVariable::storeReal(double value) {
  value_.realValue = value;
  keepState(value_.isValid, value_.isNotApplicable, classifyReal(value));
}

ValueState TZpVariable::classifyReal(double value) const {
  return storage::classifyInRange(value, hasRangeItems() ? getRange() : nullptr, value_.hasNotApplicableCode,
                                  value_.notApplicableCode);
}

void TZpVariable::storeInteger(double value) {
  if (value > kMaxIntegerStore) {
    storeReal(value);
    return;
  }
  if (std::isnan(value)) {  // not a number: missing
    value_.intValue = 0;
    setValidNotApp(false);
    return;
  }
  // The range and the not-applicable code are compared with the whole value
  // (so 3,000,000,000 is still tested as itself); intValue keeps its low 32 bits.
  double whole = std::trunc(value);
  if (getVarTypeIndex() == vtBool && whole != 0.0) whole = 1.0;
  value_.intValue = wrapToInt32(whole);
  // The writers that take the value as a double ("DBL", "SNG", digit text)
  // must see this value, not the one a real store left behind.
  value_.realValue = whole;
  keepState(value_.isValid, value_.isNotApplicable, classifyWhole(whole));
}

ValueState TZpVariable::classifyWhole(double whole) const {
  const TRange* range = value_.checkRange && hasRangeItems() ? getRange() : nullptr;
  return storage::classifyInRange(whole, range, value_.hasNotApplicableCode, value_.notApplicableCode);
}

void TZpVariable::storeBool(double value) {
  // Anything but 0, 1 and 2 (NaN included) is missing, also after a not-applicable value.
  const ValueState state = storage::classifyBool(value, value_.intValue);
  value_.realValue = value_.intValue;
  keepState(value_.isValid, value_.isNotApplicable, state);
}

void TZpVariable::storeStringChar(const std::string& value) {
  value_.ansiValue = value;
  value_.isValid = !value.empty();
}

void TZpVariable::storeStringUnicode(const Text& value) {
  value_.unicodeValue = value;
  value_.isValid = !value.empty();
}

ValueState TZpVariable::currentState() const {
  return value_.isValid ? ValueState::Valid : value_.isNotApplicable ? ValueState::NotApplicable : ValueState::Missing;
}

void TZpVariable::countWrite(ValueState state) {
  switch (state) {
    case ValueState::Valid: ++write_.validCount; return;
    case ValueState::NotApplicable: ++write_.notApplicableCount; return;
    case ValueState::Missing: ++write_.missingCount; return;
  }
}

int TZpVariable::getWriteIntegerValue() { return writeIntegerFor(currentState(), value_.intValue); }

int TZpVariable::writeIntegerFor(ValueState state, int valid) {
  countWrite(state);
  switch (state) {
    case ValueState::Valid: return valid;
    case ValueState::NotApplicable: return wrapToInt32(value_.notApplicableCode);
    case ValueState::Missing: break;
  }
  return wrapToInt32(value_.missingCode);
}

double TZpVariable::getWriteDoubleValue() { return writeDoubleFor(currentState(), value_.realValue); }

double TZpVariable::writeDoubleFor(ValueState state, double valid) {
  countWrite(state);
  switch (state) {
    case ValueState::Valid: return valid;
    case ValueState::NotApplicable: return value_.notApplicableCode;
    case ValueState::Missing: break;
  }
  return value_.missingCode;
}

std::string TZpVariable::classText(ValueState state) const {
  const Text& text = state == ValueState::NotApplicable ? value_.notApplicableText : value_.missingText;
  return getTextKind() == tkUtf8 ? toUtf8(text) : toAnsi(text);
}

Text TZpVariable::writeUnicodeText() {
  const ValueState state = currentState();
  countWrite(state);
  switch (state) {
    case ValueState::Valid: return value_.unicodeValue;
    case ValueState::NotApplicable: return value_.notApplicableText;
    case ValueState::Missing: break;
  }
  return value_.missingText;
}

Text TZpVariable::getStringValue() const {
  const int type = getVarTypeIndex();
  if (type == vtInteger || type == vtReal) return fromAnsi(value_.ansiValue);
  if (type == vtString) {
    switch (getTextKind()) {
      case tkAnsi: return fromAnsi(value_.ansiValue);
      case tkUtf8: return fromUtf8(value_.ansiValue);
      case tkUtf16: return value_.unicodeValue;
      default: return {};
    }
  }
  return {};
}

void TZpVariable::setStringValue(const Text& value) {
  if (getTextKind() == tkUtf16)
    value_.unicodeValue = value;
  else if (getTextKind() == tkUtf8)
    value_.ansiValue = toUtf8(value);
  else
    value_.ansiValue = toAnsi(value);
}

}  // namespace zpdb
