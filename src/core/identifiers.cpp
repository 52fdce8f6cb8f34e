// Reserved names and the identifier pattern.
#include "zpdb/core/identifiers.hpp"

#include <boost/regex.hpp>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/narrow_text.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

// Compares the upper-cased name exactly against each entry of _ZpReserved, so case is ignored only
// for entries stored in upper case. With no list loaded, no name counts as reserved.
bool IsReservedQor7Name(const Text& name) {
  if (_ZpReserved == nullptr) return false;
  const Text upper = UpperCase(name);
  for (int i = 0; i < _ZpReserved->Count(); ++i)
    if (_ZpReserved->Strings(i) == upper) return true;
  return false;
}

// Returns an empty text for an acceptable name, otherwise the message for the first rule broken.
// The reserved-name check runs before the pattern.
Text CheckIdentifierName(const Text& name) {
  if (IsReservedQor7Name(name))
    return MLDBGetMessage("ZpLib.CheckIdentifierName.ResName", u"Identifier [%1] is a reserved name", name);
  // Compiled once, on first use. A letter, '_' or '@' must come first, then letters, digits, '_',
  // '@' or '~'; "a~b" passes, "1a" and "a b" fail.
  static const boost::regex pattern("[a-zA-Z_@][a-zA-Z0-9_@~]*", boost::regex::icase);
  // Characters outside the 8-bit code page become '?', which the pattern rejects.
  if (boost::regex_match(QorString(name), pattern)) return {};
  return MLDBGetMessage("ZpLib.CheckIdentifierName.IllegalName",
                        u"Identifier [%1] has to start with a letter and cannot have special characters nor spaces",
                        name);
}

}  // namespace zpdb
