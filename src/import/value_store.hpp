#pragma once
// Storing a source text into a variable by the variable's type and text kind:
// the one place where the import operations turn text into stored values.
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpVariable;

namespace import_values {

// A text variable's value by its text kind (8-bit, UTF-16 or UTF-8).
void storeText(TZpVariable& variable, TextView text);
// A text left-padded with blanks to the variable's external size.
void storePadded(TZpVariable& variable, TextView text);
// By the variable's type: numbers through storeInteger / storeReal (a text
// that is no number is missing), texts by their kind.
void storeTyped(TZpVariable& variable, TextView text);

}  // namespace import_values
}  // namespace zpdb
