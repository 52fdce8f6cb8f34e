// Fast path of 8-bit STRING variables in a build (see text_field.hpp).
#include "text_field.hpp"

#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::build {

namespace {

// Whether a text reads as a number (a number starts with a digit, a sign or
// a decimal point: the others need no parse).
bool readsAsNumber(std::string_view s) {
  const char c = s.front();
  if ((c < '0' || c > '9') && c != '+' && c != '-' && c != '.') return false;
  double x = 0.0;
  return parseFieldNumber(s, x);
}

}  // namespace

std::unique_ptr<TextField> TextField::make(TZpVariable& variable, const TZpSourceField& field) {
  if (!variable.writesPlainText() || !takesField(variable, field)) return nullptr;
  return std::make_unique<TextField>(variable, field);
}

TextField::TextField(TZpVariable& variable, const TZpSourceField& field)
    : variable_(variable),
      classes_(field),
      notApplicableText_(variable.classText(ValueState::NotApplicable)),
      missingText_(variable.classText(ValueState::Missing)),
      externSize_(static_cast<std::size_t>(std::max(0, variable.getExternSize()))),
      utf8Variable_(variable.getTextKind() == tkUtf8) {}

TextField::Outcome TextField::written(ValueState state, std::string_view text) {
  return variable_.flushPlainText(state, text) ? Outcome::Written : Outcome::Failed;
}

TextField::Outcome TextField::write(std::string_view trimmed, bool utf8) {
  if (ValueState state{}; classes_.spelled(trimmed, state))
    return written(state, state == ValueState::Missing ? missingText_ : notApplicableText_);
  if (trimmed.size() < externSize_ && readsAsNumber(trimmed)) return Outcome::Declined;
  // 8-bit bytes: a UTF-8 line's text is UTF-8, another line's Windows-1252.
  if (leadingAsciiBytes(trimmed) == trimmed.size() || utf8 == utf8Variable_) return written(ValueState::Valid, trimmed);
  if (!utf8 || trimmed.size() > kMostBytes) return Outcome::Declined;
  char ansi[kMostBytes];
  const std::size_t n = latinUtf8ToAnsi(trimmed, ansi);
  if (n == std::string_view::npos) return Outcome::Declined;
  return written(ValueState::Valid, std::string_view(ansi, n));
}

}  // namespace zpdb::build
