#pragma once
// The fields of a fixed-column line held as loader fields, so that a build can
// load every value the way any loader source is loaded (loadInputData on the
// loader field, then the variable's store operation) instead of cutting and
// converting it in place. Used by the reference build, which the fast build
// must match byte for byte.
#include <memory>
#include <string_view>

#include "held_fields.hpp"

namespace zpdb {
class TZpSourceField;
class TZpVariable;
}  // namespace zpdb

namespace zpdb::build {

class LineFields final : public HeldFields {
 public:
  LineFields() : HeldFields(u"LINE") {}

  // Makes `variable` read its value from a loader field of this holder named
  // like its source field (one per name; the text is loaded just before each use).
  void bind(TZpVariable& variable);
  // Loads the variable's source field from its columns of a line (`utf8`: the
  // line holds multi-byte UTF-8) and the value from there into the variable;
  // gives the field.
  TGenericField* load(TZpVariable& variable, std::string_view columns, bool utf8);
};

}  // namespace zpdb::build
