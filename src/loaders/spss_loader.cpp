// The "SPSS" loader (see the header).
#include "loaders/spss_loader.hpp"

#include <array>
#include <cctype>
#include <string_view>

#include "builtin.hpp"
#include "zpdb/platform/messages.hpp"

namespace zpdb {

namespace {

// Display formats whose number counts seconds to a day.
constexpr std::array<std::string_view, 5> kDateFormats = {"DATE", "ADATE", "EDATE", "SDATE", "JDATE"};
// Width of a YYYYMMDD date.
constexpr int kDateWidth = 8;

std::string_view formatKind(const std::string& format) {
  std::size_t end = 0;
  while (end < format.size() && std::isalpha(static_cast<unsigned char>(format[end]))) ++end;
  return std::string_view(format).substr(0, end);
}

}  // namespace

StatFieldShape TSpssLoader::shapeOf(const StatVariable& variable) const {
  StatFieldShape shape;
  int width = 0;
  int decimals = -1;
  formatWidthAndDecimals(variable.format, width, decimals);
  if (variable.isString) {
    // The stored width is what a value can fill; a print format may be narrower or wider.
    shape.type = gftString;
    shape.size = variable.storageWidth;
    return shape;
  }
  const std::string_view kind = formatKind(variable.format);
  for (std::string_view date : kDateFormats)
    if (kind == date) {
      shape.type = gftInteger;
      shape.size = kDateWidth;
      shape.date = StatFieldShape::Date::SpssSeconds;
      return shape;
    }
  shape.type = decimals > 0 ? gftReal : gftInteger;
  shape.size = width;
  shape.decimals = std::max(decimals, 0);
  return shape;
}

Text TSpssLoader::notOfFormatMessage(const Text& file, const Text& reason) const {
  return MLDBGetMessage("Loaders.Spss.notSpss", u"File [%1] is not an SPSS system file: [%2]", file, reason);
}

std::unique_ptr<TSourceLoader> makeSpssLoader() { return std::make_unique<TSpssLoader>(); }

}  // namespace zpdb
