#pragma once
// The fast path of one STRING variable of 8-bit texts written as characters:
// a field's text is classified and written in one step, with the same bytes
// and counts as loading it (blank, not-applicable and missing texts, then
// storeStringChar) and flushing it. Texts that need more are declined and go
// the general way: a short text that reads as a number (it is right-aligned
// there), and 8-bit bytes that need a conversion beyond the UTF-8 Latin
// letters into Windows-1252.
#include <memory>
#include <string>
#include <string_view>

#include "field_kernel.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::build {

class TextField {
 public:
  using Outcome = FieldOutcome;

  static std::unique_ptr<TextField> make(TZpVariable& variable, const TZpSourceField& field);
  TextField(TZpVariable& variable, const TZpSourceField& field);

  // Writes the element whose field text, without its leading and trailing
  // blanks, is `trimmed` (`utf8`: its line holds multi-byte UTF-8).
  Outcome write(std::string_view trimmed, bool utf8);

 private:
  static constexpr std::size_t kMostBytes = 1024;  // texts converted in place up to this size

  Outcome written(ValueState state, std::string_view text);

  TZpVariable& variable_;
  FieldClasses classes_;
  std::string notApplicableText_;  // what the variable writes for the classes
  std::string missingText_;
  std::size_t externSize_;
  bool utf8Variable_;
};

}  // namespace zpdb::build
