// The "STATA" loader (see the header).
#include "loaders/stata_loader.hpp"

#include <algorithm>

#include "builtin.hpp"
#include "zpdb/platform/messages.hpp"

namespace zpdb {

namespace {

constexpr int kDateWidth = 8;
// Widest text of an integer of each storage size ("-127", "-32767", "-2147483647").
constexpr int kByteWidth = 4;
constexpr int kIntWidth = 6;
constexpr int kLongWidth = 11;

bool isDailyDate(const std::string& format) {
  // "%td" and the older "%d", with an optional alignment flag.
  std::string_view rest(format);
  if (rest.empty() || rest.front() != '%') return false;
  rest.remove_prefix(1);
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '~')) rest.remove_prefix(1);
  return rest.rfind("td", 0) == 0 || rest.rfind("d", 0) == 0;
}

}  // namespace

StatFieldShape TStataLoader::shapeOf(const StatVariable& variable) const {
  StatFieldShape shape;
  int width = 0;
  int decimals = -1;
  formatWidthAndDecimals(variable.format, width, decimals);
  if (variable.isString) {
    shape.type = gftString;
    // ReadStat counts the terminating NUL of a str# variable; a strL has no declared width.
    shape.size = variable.isLongString ? TGenericField::kMaxTextLength : std::max(variable.storageWidth - 1, 1);
    return shape;
  }
  if (isDailyDate(variable.format)) {
    shape.type = gftInteger;
    shape.size = kDateWidth;
    shape.date = StatFieldShape::Date::StataDays;
    return shape;
  }
  const bool real = variable.isFloat || variable.storageWidth == 8;
  shape.type = real ? gftReal : gftInteger;
  const int typeWidth = variable.storageWidth == 1 ? kByteWidth : (variable.storageWidth == 2 ? kIntWidth : kLongWidth);
  shape.size = real ? width : std::max(width, typeWidth);
  // A general format (%9.0g) fixes no decimals; a fixed one (%9.2f) does.
  const bool fixed = !variable.format.empty() && (variable.format.back() == 'f' || variable.format.back() == 'c');
  shape.decimals = real && fixed ? decimals : -1;
  return shape;
}

Text TStataLoader::notOfFormatMessage(const Text& file, const Text& reason) const {
  return MLDBGetMessage("Loaders.Stata.notStata", u"File [%1] is not a Stata data file: [%2]", file, reason);
}

std::unique_ptr<TSourceLoader> makeStataLoader() { return std::make_unique<TStataLoader>(); }

}  // namespace zpdb
