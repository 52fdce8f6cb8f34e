// Layout description files: importing a field or record section, exporting
// record sections.
#include <memory>
#include <vector>

#include "layout_format.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/layout_reader.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/sectioned_file.hpp"

namespace zpdb {

// ---- source fields ----

bool TZpSourceField::import(const TDerozev* file, TextView sectionName) {
  const Text section(sectionName);
  // A null file is handled like a missing section.
  const TDerozevStringList* lines = file != nullptr ? file->getSection(sectionName) : nullptr;
  if (lines == nullptr) {
    errorText = file != nullptr ? file->getErrorMessage() : Text();
    // The file's own error message wins; the generic text is used only when the file gives none.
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
  // Each failure is checked only after the keys read before it are copied. So a field with no size
  // keeps its name, and one with no start keeps its size.
  if (result == layout::FieldResult::noName) {
    errorText = MLDBGetMessage("SourceField.Import.NoName", u"No Name Declared for Section [%1]", section);
    return false;
  }
  size = entry.size;
  if (result == layout::FieldResult::noSize) {
    errorText = MLDBGetMessage("SourceField.Import.NoSize", u"Error on Size parameter in Section [%1]", section);
    return false;
  }
  // Reached only once readField has accepted a size from 1 to kMaxFieldWidth.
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
  // The flag is overwritten only when the section set it, so otherwise the field keeps its earlier
  // value.
  if (entry.blankIsNotApplicable) blankIsNotApplicable = *entry.blankIsNotApplicable;
  rangeMin = entry.rangeMin;
  rangeMax = entry.rangeMax;
  return true;
}

// The number becomes a section name; for example, 3 gives "Field3".
bool TZpSourceField::import(const TDerozev* file, int number) { return import(file, layout::fieldSectionName(number)); }

// ---- record types ----

bool TZpRecord::import(const TDerozev* file, TextView sectionName) {
  const TDerozevStringList* lines = file != nullptr ? file->getSection(sectionName) : nullptr;
  if (lines == nullptr) {
    errorText = MLDBGetMessage("Record.Import.Msg1", u"Error Importing Record [%1]", Text(sectionName));
    return false;
  }
  // Parent, brother and key fields read by readRecord are not copied here. Once the section
  // exists, the import returns true.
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
  // Section numbers start at 1.
  if (file == nullptr || number < 1) return false;
  const Text section = layout::recordSectionName(number);
  // An existing section is refused rather than overwritten.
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
  // Parent and brother names are written only when those records are set.
  if (parent_ != nullptr) entry.parentRecord = parent_->name;
  if (brother_) entry.brotherRecord = brother_->name;
  for (const TZpSourceField* field : keyFields) {
    // A null key field aborts the export before any lines are added.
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
  // Writes nothing for a null file; otherwise returns true.
  if (file == nullptr) return false;
  layout::writeImpsRecord(*file, number, name, label, value);
  return true;
}

// ---- whole layouts ----

namespace {

// Copies every key that import reads back, with the type taken through getFieldType.
layout::FieldEntry fieldEntry(const TZpSourceField& field) {
  layout::FieldEntry e;
  e.dataSetId = field.dataSetId;
  e.record = field.record;
  e.name = field.name;
  e.size = field.size;
  e.start = field.start;
  e.label = field.label;
  e.group = field.group;
  e.alias = field.alias;
  e.documentation = field.documentation;
  e.fieldType = field.getFieldType();
  e.decimals = field.decimals;
  e.valueLabels = field.valueLabels;
  e.notApplicable = field.notApplicable;
  e.missing = field.missing;
  e.blankCode = field.blankCode;
  e.blankIsNotApplicable = field.blankIsNotApplicable;
  e.rangeMin = field.rangeMin;
  e.rangeMax = field.rangeMax;
  return e;
}

// Same fallback as the record export: the file's own message first, then the generic text.
bool add(TDerozev& file, std::unique_ptr<TDerozevStringList> lines, const Text& name, Text& errorText) {
  if (file.addSection(lines, name)) return true;
  errorText = file.getErrorMessage();
  if (errorText.empty())
    errorText = MLDBGetMessage("ZpRecord.exportToDDF.SectionRefused", u"Section [%1] could not be added", name);
  return false;
}

}  // namespace

// Sections are written in this order: the general section, Field1 to FieldN, then Record1 to
// RecordM. The first failure stops the write, and sections already added stay in the file.
bool writeLayoutSections(const TZpDataProvider& provider, TDerozev& file, Text& errorText) {
  const TZpList* fields = provider.getFields();
  const int fieldCount = fields != nullptr ? fields->Count() : 0;
  if (fieldCount == 0) {
    errorText = MLDBGetMessage("LayoutFile.Write.NoFields", u"The source [%1] has no fields",
                               provider.getDataProviderId());
    return false;
  }
  // A source read through a loader of another format (CSV, dBASE, ...) has
  // no columns a layout could give, whatever its fields say.
  const int type = provider.getDataProviderTypeIndex();
  // dpNone passes, so a provider with no recognised type is still written as a fixed-column
  // layout.
  if (type != dpNone && type != dpCspro && type != dpAsciiM && type != dpAscii1) {
    errorText = MLDBGetMessage("LayoutFile.Write.NotFixedColumns",
                               u"The source [%1] is read as [%2]: only a fixed-column source has a layout",
                               provider.getDataProviderId(), provider.getDataProviderType());
    return false;
  }
  std::vector<TZpRecord*> records;
  const TZpRecord* root = provider.getRootRecord();
  // The root itself is not exported; the pre-order walk starts at its first child.
  for (TZpRecord* r = root != nullptr ? root->getFirstChild() : nullptr; r != nullptr; r = r->preOrderNext())
    records.push_back(r);
  auto general = std::make_unique<TDerozevStringList>();
  // ASCII types keep their own name. Otherwise the layout is ASCII1 with no records and ASCIIM
  // with any; for example, a CSPro source with 2 records gives "ASCIIM".
  general->writeString(u"DataSetType", type == dpAsciiM || type == dpAscii1 ? provider.getDataProviderType()
                                       : records.empty()                    ? Text(u"ASCII1")
                                                                            : Text(u"ASCIIM"));
  general->writeInteger(u"Fields", fieldCount);
  general->writeInteger(u"Records", static_cast<long long>(records.size()));
  // Record-type position keys are written only for a positive size.
  if (provider.getRecordTypeSize() > 0) {
    general->writeInteger(u"RecTypeStart", provider.getRecordTypeStart());
    general->writeInteger(u"RecTypeSize", provider.getRecordTypeSize());
  }
  if (!add(file, std::move(general), Text(layout::kGeneralSection), errorText)) return false;
  for (int i = 0; i < fieldCount; ++i) {
    const auto* field = static_cast<const TZpSourceField*>(fields->Items(i));
    // A field without columns aborts after the general section and any earlier fields have already
    // been added.
    if (field->start <= 0 || field->size <= 0) {
      errorText = MLDBGetMessage("LayoutFile.Write.NoColumns",
                                 u"Field [%1] of source [%2] has no columns: only a fixed-column source has a layout",
                                 field->name, provider.getDataProviderId());
      return false;
    }
    auto lines = std::make_unique<TDerozevStringList>();
    layout::writeField(fieldEntry(*field), *lines);
    // Fields are numbered from 1, so index 0 is written as Field1.
    if (!add(file, std::move(lines), layout::fieldSectionName(i + 1), errorText)) return false;
  }
  // Records are numbered from 1 in pre-order, and a failed record's own errorText is passed up.
  for (std::size_t r = 0; r < records.size(); ++r)
    if (!records[r]->exportToDDF(&file, static_cast<int>(r) + 1)) {
      errorText = records[r]->errorText;
      return false;
    }
  return true;
}

}  // namespace zpdb
