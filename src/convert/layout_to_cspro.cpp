// Layout description file -> CSPro dictionary (text form).
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Version line of the dictionaries written here.
constexpr std::u16string_view kCsproVersion = u"CSPro 6.3";
constexpr std::u16string_view kCommonRecord = u"COMMON";
constexpr std::u16string_view kMultiRecordType = u"ASCIIM";
constexpr std::u16string_view kStringType = u"STRING";
// Separator line between the sections of a dictionary.
constexpr std::u16string_view kSeparator = u" ";
// Value-label keys hold at most this many digits after "VL" (more cannot be
// a count that fits the counters).
constexpr std::size_t kMaxLabelKeyDigits = 9;

Text decimal(long long n) { return fromUtf8(std::to_string(n)); }

Text sectionName(std::u16string_view prefix, long long number) { return Text(prefix) + decimal(number); }

// The value-label entries "VL<k>" (1 <= k <= declared) of a field section, in
// the order of k; the first line of a key wins, as a key lookup finds it.
// Reading the lines once keeps the work bound by the section's size, whatever
// count the file declares.
std::map<long long, Text> valueLabelEntries(const TDerozevStringList& field, long long declared) {
  std::map<long long, Text> entries;
  for (int i = 0; i < field.Count(); ++i) {
    const Text name = UpperCase(Trim(field.Names(i)));
    if (name.size() < 3 || name.size() > 2 + kMaxLabelKeyDigits || name[0] != u'V' || name[1] != u'L' ||
        name[2] == u'0') {
      continue;
    }
    long long k = 0;
    bool digits = true;
    for (std::size_t p = 2; p < name.size() && digits; ++p) {
      digits = name[p] >= u'0' && name[p] <= u'9';
      k = k * 10 + (name[p] - u'0');
    }
    if (digits && k <= declared) entries.emplace(k, Trim(field.ValueFromIndex(i)));
  }
  return entries;
}

class LayoutToCspro {
 public:
  LayoutToCspro(const TDerozev& layout, Text baseName) : layout_(layout), baseName_(std::move(baseName)) {}

  // Builds the dictionary lines; returns a result code.
  std::int32_t run(Text& error) {
    const TDerozevStringList* general = layout_.getSection(u"General");
    if (general == nullptr) return missing(u"General", error);
    const Text dataSetType = general->getString(u"DataSetType");
    if (dataSetType.empty()) {
      error = u"the \"General\" section has no \"DataSetType\"";
      return ConversionResult::SectionMissing;
    }
    multiRecord_ = dataSetType == kMultiRecordType;
    long long records = 0;
    if (!sectionCount(*general, u"Fields", u"Field", fields_, error) ||
        (multiRecord_ && !sectionCount(*general, u"Records", u"Record", records, error)))
      return ConversionResult::SectionMissing;
    if (const std::int32_t rc = collectFields(error); rc != ConversionResult::ConvertedMultiRecord) return rc;
    if (fieldList_.empty()) {
      error = u"the layout has no field: a dictionary needs at least one item";
      return ConversionResult::SectionMissing;
    }
    writeHeader(*general);
    writeIdItems();
    if (multiRecord_) {
      std::unordered_map<Text, std::vector<std::size_t>> byRecord = fieldsByRecord();
      for (long long r = 1; r <= records; ++r) {
        const TDerozevStringList* record = layout_.getSection(sectionName(u"Record", r));
        if (record == nullptr) return missing(sectionName(u"Record", r), error);
        emit(kSeparator);
        emit(u"[Record]");
        emit(u"Label=" + record->getString(u"Label"));
        const Text name = UpperCase(record->getString(u"Name"));
        emit(u"Name=" + name);
        emit(u"RecordTypeValue='" + record->getString(u"Value") + u"'");
        if (const auto found = byRecord.find(name); found != byRecord.end()) {
          for (const std::size_t i : found->second) emitItem(*fieldList_[i], /*idItem=*/false);
          byRecord.erase(found);
        }
      }
      // A field of no record would be lost.
      byRecord.erase(Text(kCommonRecord));
      if (!byRecord.empty()) {
        std::size_t first = fieldList_.size();
        for (const auto& [record, fields] : byRecord) first = std::min(first, fields.front());
        error = u"[" + sectionName(u"Field", static_cast<long long>(first) + 1) + u"] Record=" +
                fieldList_[first]->getString(u"Record") + u": the layout has no such record";
        return ConversionResult::SectionMissing;
      }
      recordsEmitted_ = records;
    } else {
      emit(kSeparator);
      emit(u"[Record]");
      emit(u"Label=Single record label");
      emit(u"Name=Single_record_label");
      emit(u"RecordTypeValue=''");
      // The first field is the identification item; all others form the record.
      for (std::size_t i = 1; i < fieldList_.size(); ++i) emitItem(*fieldList_[i], /*idItem=*/false);
      recordsEmitted_ = 1;
    }
    return multiRecord_ ? ConversionResult::ConvertedMultiRecord : ConversionResult::ConvertedSingleRecord;
  }

  const cspro::Lines& lines() const { return lines_; }
  long long recordsEmitted() const { return recordsEmitted_; }
  long long fields() const { return fields_; }

 private:
  static std::int32_t missing(const Text& section, Text& error) {
    error = u"the layout has no section [" + section + u"]";
    return ConversionResult::SectionMissing;
  }

  void emit(TextView line) { lines_.emplace_back(line); }

  void writeHeader(const TDerozevStringList& general) {
    emit(u"[Dictionary]");
    emit(u"Version=" + Text(kCsproVersion));
    emit(u"Label=Converted from " + baseName_ + u".DDF");
    emit(u"Name=" + ReplaceAll(baseName_, u" ", u"_"));
    if (multiRecord_) {
      emit(u"RecordTypeStart=" + decimal(general.getInteger(u"RecTypeStart")));
      emit(u"RecordTypeLen=" + decimal(general.getInteger(u"RecTypeSize")));
    } else {
      emit(u"RecordTypeStart=0");
      emit(u"RecordTypeLen=0");
    }
    emit(u"Positions=Absolute");
    emit(u"ZeroFill=No");
    emit(u"DecimalChar=No");
    emit(kSeparator);
    emit(u"[Level]");
    emit(u"Label=Questionnaire");
    emit(u"Name=QUEST");
    emit(kSeparator);
    emit(u"[IdItems]");
  }

  // The number of fields (`key` "Fields", sections Field1, Field2, ...) or of
  // records ("Records", Record1, ...): the key's count when stated (a whole
  // number, 0 or more, with no section beyond it), else the sections that
  // are there in a row. No field or record is ever dropped silently.
  bool sectionCount(const TDerozevStringList& general, const char16_t* key, const char16_t* prefix, long long& count,
                    Text& error) const {
    const std::size_t stem = std::char_traits<char16_t>::length(prefix);
    long long last = 0;  // highest numbered section
    for (const Text& name : layout_.getSectionNames()) {
      long long n = 0;
      if (name.size() > stem && SameText(TextView(name).substr(0, stem), prefix) &&
          TryToInteger(TextView(name).substr(stem), n))
        last = std::max(last, n);
    }
    const Text stated = general.getString(key);
    const Text where = u"[General] " + Text(key) + u"=";
    if (stated.empty()) {
      count = 0;
      while (count < cspro::kMaxItemOccurrences && layout_.getSection(sectionName(prefix, count + 1)) != nullptr)
        ++count;
    } else if (!TryToInteger(stated, count) || count < 0) {
      error = where + stated + u" is not a number of " + LowerCase(key);
      return false;
    }
    if (count > cspro::kMaxItemOccurrences) {
      error = where + decimal(count) + u" is more than a dictionary holds (" + decimal(cspro::kMaxItemOccurrences) +
              u")";
      return false;
    }
    if (last > count) {
      error = where + decimal(count) + u" but the layout has a section [" + sectionName(prefix, last) + u"]";
      return false;
    }
    return true;
  }

  // Field sections 1..Fields (at least the first in the single-record form,
  // whose identification item it is); a missing one, or one whose start or
  // size no data can have, fails the conversion.
  std::int32_t collectFields(Text& error) {
    const long long count = multiRecord_ ? fields_ : std::max(fields_, 1LL);
    for (long long i = 1; i <= count; ++i) {
      const Text name = sectionName(u"Field", i);
      const TDerozevStringList* field = layout_.getSection(name);
      if (field == nullptr) return missing(name, error);
      // The limits the reverse conversion holds an item to.
      for (const auto& [key, most] : {std::pair{u"Start", cspro::kMaxItemStart}, std::pair{u"Size", cspro::kMaxItemLength}}) {
        long long value = 0;
        if (!TryToInteger(field->getString(key), value) || value < 1 || value > most) {
          error = u"[" + name + u"] " + key + u"=" + field->getString(key) + u": must be a whole number from 1 to " +
                  decimal(most);
          return ConversionResult::SectionMissing;
        }
      }
      if (field->getString(u"Name").empty()) {
        error = u"[" + name + u"] has no Name: every dictionary item needs one";
        return ConversionResult::SectionMissing;
      }
      fieldList_.push_back(field);
    }
    return ConversionResult::ConvertedMultiRecord;
  }

  // Positions of the fields of each record (upper-cased "Record"), in layout
  // order: one pass instead of one scan of all fields per record.
  std::unordered_map<Text, std::vector<std::size_t>> fieldsByRecord() const {
    std::unordered_map<Text, std::vector<std::size_t>> byRecord;
    for (std::size_t i = 0; i < fieldList_.size(); ++i) {
      byRecord[UpperCase(fieldList_[i]->getString(u"Record"))].push_back(i);
    }
    return byRecord;
  }

  // The multi-record form takes the "COMMON" fields as identification items;
  // the single-record form takes the first field.
  void writeIdItems() {
    for (const TDerozevStringList* field : fieldList_) {
      if (multiRecord_ && UpperCase(field->getString(u"Record")) != kCommonRecord) continue;
      emitItem(*field, /*idItem=*/true);
      if (!multiRecord_) break;
    }
  }

  // A name no earlier item has (letter case ignored): the name as read
  // followed by 1, 2, ... when taken. Names are never released, so the search
  // for a name's number resumes where it last stopped.
  Text uniqueName(const Text& asRead, Text candidate) {
    if (emitted_.count(UpperCase(candidate)) > 0) {
      long long& counter = nextNumber_.try_emplace(UpperCase(asRead), 1).first->second;
      do {
        candidate = asRead + decimal(counter++);
      } while (emitted_.count(UpperCase(candidate)) > 0);
    }
    emitted_.insert(UpperCase(candidate));
    return candidate;
  }

  void emitItem(const TDerozevStringList& field, bool idItem) {
    const Text asRead = field.getString(u"Name");
    Text name = asRead;
    if (idItem && name.size() > 1 && (name.front() == u'_' || name.front() == u'@')) name.erase(0, 1);
    name = uniqueName(asRead, std::move(name));
    Text label = field.getString(u"Label");
    if (label.empty()) label = name;
    const long long size = field.getInteger(u"Size");
    const bool isString = field.getString(u"Type") == kStringType;
    emit(kSeparator);
    emit(u"[Item]");
    emit(u"Name=" + name);
    emit(u"Label=" + label);
    emit(u"Start=" + decimal(field.getInteger(u"Start")));
    emit(u"Len=" + decimal(size));
    if (isString) emit(u"DataType=Alpha");
    if (!idItem) {
      if (const long long decimals = field.getInteger(u"Decimals"); decimals > 0) emit(u"Decimal=" + decimal(decimals));
    }
    const long long declared = field.getInteger(u"ValueLabels");
    if (declared <= 0) return;
    emit(kSeparator);
    emit(u"[ValueSet]");
    emit(u"Label=" + label);
    emit(u"Name=" + name + u"_VS1");
    for (const auto& [k, entry] : valueLabelEntries(field, declared)) {
      if (entry.empty()) continue;
      int position = 1;
      Text code = GetWord(entry, position);
      const Text text = GetTexto(entry, position);
      if (static_cast<long long>(code.size()) > size) continue;
      if (isString) code = u"'" + code + u"'";
      emit(u"Value=" + code + u";" + text);
    }
  }

  const TDerozev& layout_;
  const Text baseName_;
  cspro::Lines lines_;
  std::vector<const TDerozevStringList*> fieldList_;  // field sections 1..n, owned by the layout
  std::unordered_set<Text> emitted_;                  // upper-case names of the items emitted
  std::unordered_map<Text, long long> nextNumber_;    // upper-case name as read -> next number to try
  bool multiRecord_ = false;
  long long fields_ = 0;
  long long recordsEmitted_ = 0;
};

void setError(Text* errorText, Text text) {
  if (errorText != nullptr) *errorText = std::move(text);
}

}  // namespace

std::int32_t Conversion_DDF_2_CSPRO(const Text& ddfPath, const Text& csproPath, std::int32_t* counts,
                                    Text* errorText) {
  const Text input = Trim(ddfPath);
  const Text output = Trim(csproPath);
  setError(errorText, {});
  if (input.empty() || !fileExists(toFsPath(input))) {
    setError(errorText, u"no such file: " + input);
    return ConversionResult::InputMissing;
  }
  TDerozev layout;
  if (!layout.openFile(input)) {
    setError(errorText, layout.getErrorMessage());
    return ConversionResult::InputNotOpened;
  }
  LayoutToCspro converter(layout, GetFileNameNoExt(input));
  Text error;
  const std::int32_t rc = converter.run(error);
  if (rc != ConversionResult::ConvertedMultiRecord && rc != ConversionResult::ConvertedSingleRecord) {
    setError(errorText, error);
    return rc;
  }
  if (output.empty() || !cspro::saveDictionaryFile(toFsPath(output), converter.lines(), error)) {
    setError(errorText, output.empty() ? Text(u"no output file named") : output + u": " + error);
    return ConversionResult::OutputNotWritten;
  }
  if (counts != nullptr) {
    counts[0] = static_cast<std::int32_t>(converter.recordsEmitted());
    counts[1] = static_cast<std::int32_t>(converter.fields());
  }
  return rc;
}

}  // namespace zpdb
