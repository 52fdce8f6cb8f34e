// Layout description files: importing a field or record section, exporting
// record sections.
#include <memory>

#include "layout_format.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb {

// ---- source fields ----

bool TZpSourceField::import(const TDerozev* file, TextView sectionName) {
  const Text section(sectionName);
  const TDerozevStringList* lines = file != nullptr ? file->getSection(sectionName) : nullptr;
  if (lines == nullptr) {
    errorText = file != nullptr ? file->getErrorMessage() : Text();
    if (errorText.empty())
      errorText = MLDBGetMessage("SourceField.Import.SectionEmpty", u"Error Importing Section [%1]", section);
    return false;
  }
  layout::FieldEntry entry;
  const layout::FieldResult result = layout::readField(*lines, entry);
  // The keys read before a failure stay in the field.
  dataSetId = entry.dataSetId;
  setDataProviderType(entry.dataSetType);
  record = entry.record;
  name = entry.name;
  if (result == layout::FieldResult::noName) {
    errorText = MLDBGetMessage("SourceField.Import.NoName", u"No Name Declared for Section [%1]", section);
    return false;
  }
  size = entry.size;
  if (result == layout::FieldResult::noSize) {
    errorText = MLDBGetMessage("SourceField.Import.NoSize", u"Error on Size parameter in Section [%1]", section);
    return false;
  }
  blankValue.assign(static_cast<std::size_t>(size), u' ');
  start = entry.start;
  if (result == layout::FieldResult::noStart) {
    errorText = MLDBGetMessage("SourceField.Import.NoStart", u"Error on Start parameter in Section [%1]", section);
    return false;
  }
  label = entry.label;
  group = entry.group;
  alias = entry.alias;
  documentation = entry.documentation;
  decimals = entry.decimals;
  setFieldType(entry.fieldType);
  valueLabels = entry.valueLabels;
  setFieldValueLabels();
  notApplicable = entry.notApplicable;
  missing = entry.missing;
  blankCode = entry.blankCode;
  if (entry.blankIsNotApplicable) blankIsNotApplicable = *entry.blankIsNotApplicable;
  rangeMin = entry.rangeMin;
  rangeMax = entry.rangeMax;
  return true;
}

bool TZpSourceField::import(const TDerozev* file, int number) { return import(file, layout::fieldSectionName(number)); }

// ---- record types ----

bool TZpRecord::import(const TDerozev* file, TextView sectionName) {
  const TDerozevStringList* lines = file != nullptr ? file->getSection(sectionName) : nullptr;
  if (lines == nullptr) {
    errorText = MLDBGetMessage("Record.Import.Msg1", u"Error Importing Record [%1]", Text(sectionName));
    return false;
  }
  const layout::RecordEntry entry = layout::readRecord(*lines);
  name = entry.name;
  label = entry.label;
  value = entry.value;
  maxSize = entry.maxSize;
  maxNumber = entry.maxNumber;
  minNumber = entry.minNumber;
  return true;
}

bool TZpRecord::import(const TDerozev* file, int number) { return import(file, layout::recordSectionName(number)); }

bool TZpRecord::exportToDDF(TDerozev* file, int number) {
  if (file == nullptr || number < 1) return false;
  const Text section = layout::recordSectionName(number);
  if (file->getSection(section) != nullptr) {
    errorText = MLDBGetMessage("ZpRecord.exportToDDF.SectionFound", u"Section [%1] already exists", section);
    return false;
  }
  layout::RecordEntry entry;
  entry.name = name;
  entry.label = label;
  entry.value = value;
  entry.maxSize = maxSize;
  entry.maxNumber = maxNumber;
  entry.minNumber = minNumber;
  if (parent_ != nullptr) entry.parentRecord = parent_->name;
  if (brother_) entry.brotherRecord = brother_->name;
  for (const TZpSourceField* field : keyFields) {
    if (field == nullptr) {
      errorText = MLDBGetMessage("Record.GetKeyValue.Msg1", u"Error accessing record key [%1]", name);
      return false;
    }
    entry.keyFields.push_back(field->name);
  }
  auto lines = std::make_unique<TDerozevStringList>();
  layout::writeRecord(entry, *lines);
  if (!file->addSection(lines, section)) {
    errorText = file->getErrorMessage();
    if (errorText.empty())
      errorText = MLDBGetMessage("ZpRecord.exportToDDF.SectionRefused", u"Section [%1] could not be added", section);
    return false;
  }
  return true;
}

bool TZpRecord::exportToIMPS(TDerozev* file, int number) {
  if (file == nullptr) return false;
  layout::writeImpsRecord(*file, number, name, label, value);
  return true;
}

}  // namespace zpdb
