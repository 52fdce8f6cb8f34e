// Storing source texts into variables (see the header).
#include "import/value_store.hpp"

#include <string>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/platform/numbers.hpp"

namespace zpdb::import_values {

// UTF-16 variables take the text as it is; UTF-8 variables take it via toUtf8; any other kind
// takes 8-bit text via toAnsi.
void storeText(TZpVariable& variable, TextView text) {
  switch (variable.getTextKind()) {
    case tkUtf16:
      variable.storeStringUnicode(Text(text));
      break;
    case tkUtf8:
      variable.storeStringChar(toUtf8(text));
      break;
    default:
      variable.storeStringChar(toAnsi(text));
      break;
  }
}

// With an external size of 5, "42" becomes "   42". Longer texts are kept whole, and a negative
// size counts as 0.
void storePadded(TZpVariable& variable, TextView text) {
  const auto width = static_cast<std::size_t>(std::max(variable.getExternSize(), 0));
  if (text.size() >= width) {
    storeText(variable, text);
    return;
  }
  Text padded(width - text.size(), u' ');
  padded += text;
  storeText(variable, padded);
}

// Only vtString stores text. Every other type parses a number, and a failed parse is missing.
void storeTyped(TZpVariable& variable, TextView text) {
  const int type = variable.getVarTypeIndex();
  if (type == vtString) {
    storeText(variable, text);
    return;
  }
  double x = 0;
  if (!TryToDouble(text, x)) {
    variable.invalidateMissing();
  } else if (type == vtReal) {
    variable.storeReal(x);
  } else {
    variable.storeInteger(x);
  }
}

}  // namespace zpdb::import_values
