// Fixed-column fields held as loader fields (see the header).
#include "line_fields.hpp"

#include "zpdb/model/variable.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::build {

void LineFields::bind(TZpVariable& variable) {
  const TZpSourceField* source = variable.getSourceField();
  if (source == nullptr) return;
  if (fieldByName(source->name) == nullptr) {
    // Text fields: the line's characters are the value, converted by loadInputData.
    std::unique_ptr<TGenericField> field = createField(source->name, source->label, gftString);
    field->size = source->size;
    field->start = source->start;
    addField(std::move(field));
  }
  variable.setSourceLoader(this);
}

TGenericField* LineFields::load(TZpVariable& variable, std::string_view columns, bool utf8) {
  const TZpSourceField& source = *variable.getSourceField();
  // Several record types may name a field alike: the field takes this variable's texts each time.
  auto* field = static_cast<TLoaderField*>(fieldByName(source.name));
  field->missing = source.missing;
  field->notApplicable = source.notApplicable;
  field->load(columns, utf8);
  if (!variable.loadInputData()) variable.invalidateMissing();
  return field;
}

}  // namespace zpdb::build
