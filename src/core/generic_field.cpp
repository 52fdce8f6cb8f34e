// TGenericField: the raw value of one column of a loader's current record and
// its typed views.
#include <algorithm>
#include <cmath>
#include <limits>

#include "zpdb/core/data_import.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Decimal exponents beyond this make 10^n overflow or vanish.
constexpr int kMaxDecimalExponent = 300;

double numberOr(TextView text, double fallback) {
  double value = 0;
  return TryToDouble(text, value) ? value : fallback;
}

long long truncateToInteger(double value) {
  // Out-of-range and non-finite values have no integer; the absent value truncates to 0.
  if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return 0;
  return static_cast<long long>(value);
}

bool isAbsent(double value) { return value == TGenericField::kAbsentValue; }

}  // namespace

TGenericField::TGenericField(TDataImport* owner) : owner(owner) {}

TGenericField::~TGenericField() = default;

void TGenericField::addValueLabel(const Text&, const Text&) {}

Text TGenericField::getGroup() { return {}; }

void TGenericField::setAsString(TextView value) {
  const std::size_t limit = static_cast<std::size_t>(std::clamp(size, 0, kMaxTextLength));
  text.assign(value.substr(0, std::min(limit, value.size())));
  storeTypedValue();
}

void TGenericField::setAsStringChar(std::string_view characters, bool utf8) {
  setAsString(utf8 ? fromUtf8(characters) : fromAnsi(characters));
}

void TGenericField::storeTypedValue() {
  valueSet = false;
  if (isMissing() || isNotApplicable() || isBlank()) {
    // An absent value must not show the previous record's number.
    realValue = kAbsentValue;
    intValue = 0;
    return;
  }
  if (type == gftInteger) {
    realValue = numberOr(text, kAbsentValue);
    intValue = realValue;
  } else if (type == gftReal) {
    realValue = numberOr(Trim(text), kAbsentValue);
    if (!hasDecimalPoint && !decimals.empty() && !isAbsent(realValue)) {
      long long places = 0;
      if (TryToInteger(decimals, places) && places != 0 && places >= -kMaxDecimalExponent &&
          places <= kMaxDecimalExponent)
        realValue /= std::pow(10.0, static_cast<double>(places));
    }
  }
}

Text TGenericField::getAsString() {
  if (isMissing()) return missing;
  if (isNotApplicable()) return notApplicable;
  if (isBlank()) return {};
  switch (type) {
    // A numeric field whose text is not a number shows the text, so that its
    // conversion fails where it is used.
    case gftInteger:
      return isAbsent(realValue) ? text : ToString(intValue);
    case gftReal:
      return isAbsent(realValue) ? text : ToString(realValue);
    case gftString:
      return text;
    default:
      return {};
  }
}

double TGenericField::getAsFloat() {
  if (isMissing()) return numberOr(missing, kAbsentValue);
  switch (type) {
    case gftInteger:
      return intValue;
    case gftReal:
      return realValue;
    case gftString:
      return numberOr(text, kAbsentValue);
    default:
      return kAbsentValue;
  }
}

void TGenericField::setAsFloat(double value) {
  realValue = value;
  valueSet = true;
}

long long TGenericField::getAsInteger() {
  if (isMissing()) return truncateToInteger(numberOr(missing, 0));
  switch (type) {
    case gftInteger:
      return truncateToInteger(intValue);
    case gftReal:
      return truncateToInteger(realValue);
    case gftString:
      return truncateToInteger(numberOr(text, 0));
    default:
      return 0;
  }
}

void TGenericField::setAsInteger(long long value) {
  intValue = static_cast<double>(value);
  valueSet = true;
}

Text TGenericField::getValueLabel(TextView value) const {
  const Text wanted = Trim(value);
  if (wanted.empty()) return {};
  TextView rest = valueLabels;
  for (;;) {
    const std::size_t end = std::min(rest.find_first_of(u"\t\n"), rest.size());
    // Blanks before an entry's code are not part of it.
    const TextView entry = TrimView(rest.substr(0, end));
    const std::size_t blank = entry.find(u' ');
    const TextView code = blank == TextView::npos ? entry : entry.substr(0, blank);
    if (code == wanted) return blank == TextView::npos ? Text() : Trim(entry.substr(blank + 1));
    if (end == rest.size()) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace zpdb
