#pragma once
// The one table of the CSPro data-provider type names and the words that
// dictionary files write for them (DataSetFormat, separated AS clauses).
// Both directions ignore letter case.
#include "zpdb/platform/text.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cspro_type_names {

struct Name {
  const char16_t* type;
  const char16_t* written;
};
inline constexpr Name kNames[] = {{u"CSPRO", u"CSPro_24"}, {u"CSDB", u"CSPro_73"}};

// The written word of a type; any other type is written as it is.
inline Text written(const Text& type) {
  for (const Name& name : kNames)
    if (SameText(type, name.type)) return name.written;
  return type;
}

// The type a written word stands for; any other word is the type itself.
inline Text typeOf(const Text& word) {
  for (const Name& name : kNames)
    if (SameText(word, name.written)) return name.type;
  return word;
}

}  // namespace zpdb::cspro_type_names
