// Layout description files: reading and writing the sections' entries.
#include "layout_format.hpp"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "zpdb/source/data_provider.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::layout {

namespace {

// A leading '/' on NotApplicable or Missing marks which of the two blanks count as.
constexpr char16_t kBlankMark = u'/';
constexpr char16_t kBlankMeansMissing = u'M';
constexpr TextView kNumericType = u"NUMERIC";
// Layouts converted from CSPro dictionaries name numeric fields by their kind.
constexpr TextView kIntegerType = u"INTEGER";
constexpr TextView kRealType = u"REAL";
// Numbered keys: value labels VL1.., the key fields of a record FieldKey0..
constexpr TextView kValueLabelPrefix = u"VL";
constexpr TextView kFieldKeyPrefix = u"FieldKey";

// Type names are compared exactly, so lower-case "numeric" reads as a string type.
bool isNumericType(const Text& type) { return type == kNumericType || type == kIntegerType || type == kRealType; }

// For example, ("VL", 3) gives "VL3".
Text numbered(TextView prefix, long long number) { return Text(prefix) + fromUtf8(std::to_string(number)); }

// An integer key as a non-negative int; negative or oversized values read as 0.
int count(const TDerozevStringList& section, TextView key) {
  // A missing key reads as 0.
  const long long value = section.getInteger(key, 0);
  return (value < 0 || value > INT_MAX) ? 0 : static_cast<int>(value);
}

// A leading blank mark removed; whether there was one.
bool takeBlankMark(Text& code) {
  // For example, "/9" becomes "9" and returns true; "9" is left unchanged and returns false.
  if (code.empty() || code.front() != kBlankMark) return false;
  code.erase(0, 1);
  return true;
}

}  // namespace

Text fieldSectionName(long long number) { return numbered(u"Field", number); }
Text recordSectionName(long long number) { return numbered(u"Record", number); }
Text fieldKeyName(long long number) { return numbered(kFieldKeyPrefix, number); }

// Every count is 0 when its key is missing, negative or above INT_MAX.
GeneralEntry readGeneral(const TDerozevStringList& section) {
  GeneralEntry general;
  general.dataSetType = section.getString(u"DataSetType");
  general.fields = count(section, u"Fields");
  general.records = count(section, u"Records");
  general.recordTypeStart = count(section, u"RecTypeStart");
  general.recordTypeSize = count(section, u"RecTypeSize");
  return general;
}

FieldResult readField(const TDerozevStringList& section, FieldEntry& field) {
  field.dataSetId = section.getString(u"DataSetId");
  field.dataSetType = section.getString(u"DataSetType");
  field.record = section.getString(u"Record");
  field.name = section.getString(u"Name");
  // Returns at the first failing key, so the later members of field keep the values they had
  // before the call.
  if (field.name.empty()) return FieldResult::noName;
  // A size beyond the widest field is refused like a zero size.
  const long long size = section.getInteger(u"Size", 0);
  // For example, a Size of 0 or above kMaxFieldWidth becomes 0 and gives noSize.
  field.size = (size > 0 && size <= kMaxFieldWidth) ? static_cast<int>(size) : 0;
  if (field.size == 0) return FieldResult::noSize;
  const long long start = section.getInteger(u"Start", 0);
  field.start = (start > 0 && start <= INT_MAX) ? static_cast<int>(start) : 0;
  if (field.start == 0) return FieldResult::noStart;

  field.label = section.getString(u"Label");
  field.group = section.getString(u"Group");
  field.alias = section.getString(u"Alias");
  field.documentation = section.getString(u"Documentation");
  const Text type = section.getString(u"Type");
  const long long decimals = section.getInteger(u"Decimals", 0);
  // Decimals are kept even for a string field.
  field.decimals = (decimals > 0 && decimals <= kMaxFieldWidth) ? static_cast<int>(decimals) : 0;
  // Numeric types take their kind from the decimals: NUMERIC with Decimals 2 gives REAL, and with
  // none gives INTEGER. Any other type gives STRING.
  if (isNumericType(type))
    field.fieldType = field.decimals == 0 ? u"INTEGER" : u"REAL";
  else
    field.fieldType = u"STRING";

  // No more value-label keys can exist than the section has lines.
  const int labels = std::min(count(section, u"ValueLabels"), section.Count());
  field.valueLabels.clear();
  for (const auto& [number, entry] : section.getNumbered(kValueLabelPrefix, 1, labels)) {
    // Empty entries are skipped. Each kept entry ends with a tab, so two labels give "a\tb\t".
    if (entry.empty()) continue;
    field.valueLabels += entry;
    field.valueLabels += u'\t';
  }

  // The rules run in this order, so a mark on the missing code and a "Blank"
  // starting with M win over a mark on the not-applicable code.
  field.notApplicable = section.getString(u"NotApplicable");
  // A mark sets the flag, and no mark leaves it as it was before the call.
  if (takeBlankMark(field.notApplicable)) field.blankIsNotApplicable = true;
  field.missing = section.getString(u"Missing");
  // MissingValue is read only when Missing is empty.
  if (field.missing.empty()) field.missing = section.getString(u"MissingValue");
  // For example, NotApplicable "/8" with Missing "/9" ends with the flag false.
  if (takeBlankMark(field.missing)) field.blankIsNotApplicable = false;
  field.blankCode = section.getString(u"Blank");
  if (!field.blankCode.empty() && UpperChar(field.blankCode.front()) == kBlankMeansMissing)
    field.blankIsNotApplicable = false;

  field.rangeMin = section.getString(u"RangeMin");
  field.rangeMax = section.getString(u"RangeMax");
  return FieldResult::complete;
}

void writeField(const FieldEntry& field, TDerozevStringList& section) {
  // Keys with empty values are left out; Name, Size, Start and Type are always written.
  const auto optional = [&](TextView key, const Text& value) {
    if (!value.empty()) section.writeString(key, value);
  };
  optional(u"DataSetId", field.dataSetId);
  optional(u"DataSetType", field.dataSetType);
  optional(u"Record", field.record);
  section.writeString(u"Name", field.name);
  section.writeInteger(u"Size", field.size);
  section.writeInteger(u"Start", field.start);
  optional(u"Label", field.label);
  optional(u"Group", field.group);
  optional(u"Alias", field.alias);
  optional(u"Documentation", field.documentation);
  // INTEGER and REAL are both written as NUMERIC, with Decimals only when positive. readField then
  // rebuilds the kind from the decimals.
  const bool number = field.fieldType == u"INTEGER" || field.fieldType == u"REAL";
  section.writeString(u"Type", number ? kNumericType : TextView(u"STRING"));
  if (number && field.decimals > 0) section.writeInteger(u"Decimals", field.decimals);
  std::vector<Text> labels;
  // Labels are split on tabs, trimmed, stripped of blanks and renumbered from VL1.
  for (const Text& entry : SplitText(field.valueLabels, u'\t'))
    if (!Trim(entry).empty()) labels.push_back(Trim(entry));
  if (!labels.empty()) {
    section.writeInteger(u"ValueLabels", static_cast<long long>(labels.size()));
    section.writeNumbered(kValueLabelPrefix, 1, labels);
  }
  // Blanks count as not applicable unless a mark says otherwise: the mark on
  // the missing code says they count as missing.
  const bool blankMissing = field.blankIsNotApplicable.has_value() && !*field.blankIsNotApplicable;
  optional(u"NotApplicable", field.notApplicable);
  if (blankMissing) section.writeString(u"Missing", Text(1, kBlankMark) + field.missing);
  else optional(u"Missing", field.missing);
  optional(u"Blank", field.blankCode);
  optional(u"RangeMin", field.rangeMin);
  optional(u"RangeMax", field.rangeMax);
}

RecordEntry readRecord(const TDerozevStringList& section) {
  RecordEntry record;
  record.name = section.getString(u"Name");
  record.label = section.getString(u"Label");
  record.value = section.getString(u"Value");
  record.maxSize = count(section, u"MaxSize");
  record.maxNumber = count(section, u"MaxNumber");
  record.minNumber = count(section, u"MinNumber");
  record.parentRecord = section.getString(u"ParentRecord");
  record.brotherRecord = section.getString(u"BrotherRecord");
  // For example, FieldKeys 2 asks for FieldKey0 and FieldKey1.
  const int keys = std::min(count(section, u"FieldKeys"), section.Count());
  // One slot per key, so a numbered key missing from the section leaves empty text in its slot.
  record.keyFields.assign(static_cast<std::size_t>(keys), Text());
  // With zero keys the range is 0 to -1.
  for (auto& [number, name] : section.getNumbered(kFieldKeyPrefix, 0, keys - 1))
    record.keyFields[static_cast<std::size_t>(number)] = std::move(name);
  return record;
}

// Name, Label and Value are always written. Zero counts and empty names are left out, and
// readRecord reads them back as 0 or empty.
void writeRecord(const RecordEntry& record, TDerozevStringList& section) {
  section.writeString(u"Name", record.name);
  section.writeString(u"Label", record.label);
  section.writeString(u"Value", record.value);
  if (record.maxSize != 0) section.writeInteger(u"MaxSize", record.maxSize);
  if (record.maxNumber != 0) section.writeInteger(u"MaxNumber", record.maxNumber);
  if (record.minNumber != 0) section.writeInteger(u"MinNumber", record.minNumber);
  if (!record.parentRecord.empty()) section.writeString(u"ParentRecord", record.parentRecord);
  if (!record.brotherRecord.empty()) section.writeString(u"BrotherRecord", record.brotherRecord);
  // No FieldKeys count is written for a record without key fields.
  if (record.keyFields.empty()) return;
  section.writeInteger(u"FieldKeys", static_cast<long long>(record.keyFields.size()));
  section.writeNumbered(kFieldKeyPrefix, 0, record.keyFields);
}

void writeImpsRecord(TDerozev& file, int number, const Text& name, const Text& label, const Text& value) {
  // Record 0 writes only an empty Label in the COMMON section.
  if (number == 0) {
    file.writeString(u"COMMON", u"Label", Text());
    return;
  }
  const Text section = recordSectionName(number);
  // The name is written only when there is a label that differs from it.
  if (!label.empty() && label != name) file.writeString(section, u"Name", name);
  file.writeString(section, u"Label", label);
  // The record type value is written quoted through QuoteText.
  file.writeString(section, u"RecordTypeValue", QuoteText(value));
}

}  // namespace zpdb::layout
