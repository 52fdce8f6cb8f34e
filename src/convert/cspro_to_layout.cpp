// CSPro dictionary (text or JSON form) -> layout description file.
#include <algorithm>
#include <memory>
#include <string>

#include "zpdb/convert/conversions.hpp"
#include "zpdb/convert/cspro_dictionary.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {
namespace {

// Record name given to items read before any record name, to id items of every level, and to all
// items when the dictionary has no record type.
constexpr std::u16string_view kCommonRecord = u"COMMON";
// More occurrences than this is not a real item (it would only make the
// layout huge).
constexpr long long kMaxOccurrences = 9999;
using cspro::kMaxItemLength;
using cspro::kMaxItemStart;
// Most field sections one layout may get.
constexpr long long kMaxFieldSections = cspro::kMaxItemOccurrences;

Text decimal(long long n) { return fromUtf8(std::to_string(n)); }

// A negative count gives empty text.
Text repeated(char16_t c, long long count) { return Text(static_cast<std::size_t>(std::max(count, 0LL)), c); }

// The field sections the items of a dictionary will make (one per
// occurrence), counted before any is built so that hostile counts fail early.
long long itemOccurrences(const cspro::Lines& lines) {
  // One per [Item] plus occurrences minus 1 for each Occurrences key inside an item, clamped so
  // that one item adds at most kMaxOccurrences; two items, one with Occurrences=3, give 4. An
  // unparsable count adds nothing.
  long long total = 0;
  bool inItem = false;
  for (const Text& raw : lines) {
    const Text line = Trim(raw);
    Text name;
    cspro::KeyValue kv;
    if (cspro::isSectionHeader(line, name)) {
      inItem = name == u"Item";
      if (inItem) ++total;
    } else if (inItem && cspro::splitKeyValue(line, kv) && kv.key == u"Occurrences") {
      long long occurrences = 1;
      if (TryToInteger(kv.value, occurrences)) total += std::clamp(occurrences, 1LL, kMaxOccurrences + 1) - 1;
    }
  }
  return total;
}

// The absent-value marker after a value line, if any.
enum class Special { None, Missing, NotApplicable, Default };

// Single pass over the lines: field_ and record_ gather the keys of the current item and record
// and are written to layout_ when the next item or record header arrives; general_ gathers the
// General keys and is added last with the final counts. The first error_ stops the pass.
class CsproToLayout {
 public:
  CsproToLayout(const cspro::Lines& lines, TDerozev& layout) : lines_(lines), layout_(layout) {}

  // Converts every line; false when the dictionary is unusable (reason in `error`).
  bool run(Text& error) {
    if (itemOccurrences(lines_) > kMaxFieldSections) {
      error = u"the dictionary has more than " + decimal(kMaxFieldSections) + u" item occurrences";
      return false;
    }
    // index_ is a member so that specialAfterValue can read ahead and have the loop's ++index_
    // skip a consumed line.
    for (index_ = 0; index_ < lines_.size() && error_.empty(); ++index_) {
      const Text line = Trim(lines_[index_]);
      Text name;
      cspro::KeyValue kv;
      if (cspro::isSectionHeader(line, name)) {
        onSection(name);
      } else if (cspro::splitKeyValue(line, kv)) {
        onKey(kv);
      }
    }
    // The last item has no header after it, so it is flushed here.
    if (error_.empty()) flushField();
    if (error_.empty() && fieldCount_ == 0) error_ = u"the dictionary holds no item";
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    general_->writeInteger(u"Fields", fieldCount_);
    general_->writeInteger(u"Records", recordCount_);
    // ASCIIM when at least one record section was written, else ASCII1.
    general_->writeString(u"DataSetType", recordCount_ > 0 ? u"ASCIIM" : u"ASCII1");
    if (!layout_.addSection(general_, u"General")) {
      error = layout_.getErrorMessage();
      return false;
    }
    return true;
  }

  long long fieldCount() const { return fieldCount_; }
  long long recordCount() const { return recordCount_; }

 private:
  void onSection(const Text& name) {
    if (name == u"Item" || name == u"Record") {
      flushField();
      // A record's section is written at the first item or record header after its keys; with no
      // record type, record sections are never written and every item stays in COMMON.
      if (!record_.empty() && !noRecordType_) flushRecord();
    } else if (name == u"IdItems") {
      // Identification items of a further level are shared by the records
      // of that level, not owned by the record read last.
      flushField();
      recordName_ = kCommonRecord;
    }
    section_ = name;
  }

  void onKey(const cspro::KeyValue& kv) {
    const Text& key = kv.key;
    const Text& value = kv.value;
    // Name and Label are routed by the current section and ignored in other sections such as
    // Dictionary, Level or ValueSet.
    if (key == u"Name") {
      if (section_ == u"Record") {
        record_.writeString(u"Name", value);
        if (!noRecordType_) recordName_ = value;
      } else if (section_ == u"Item") {
        field_.writeString(u"Name", value);
      }
    } else if (key == u"Label") {
      if (section_ == u"Record") record_.writeString(u"Label", value);
      if (section_ == u"Item") field_.writeString(u"Label", value);
    } else if (key == u"RecordTypeStart" || key == u"RecordTypeLen") {
      general_->writeString(key == u"RecordTypeStart" ? u"RecTypeStart" : u"RecTypeSize", value);
      // Either value being exactly 0 marks the dictionary as having no record type.
      if (value == u"0") noRecordType_ = true;
    } else if (key == u"Start") {
      field_.writeString(u"Start", value);
    } else if (key == u"Len") {
      field_.writeString(u"Size", value);
    } else if (key == u"DataType") {
      // Only Alpha sets a type here; numeric items get INTEGER or REAL when flushed.
      if (value == u"Alpha") field_.writeString(u"Type", u"STRING");
    } else if (key == u"Value") {
      onValue(value);
    } else if (key == u"RecordTypeValue") {
      record_.writeString(u"Value", cspro::unquoteCode(value));
    } else if (key == u"Decimal") {
      field_.writeString(u"Decimals", value);
    } else if (key == u"Occurrences") {
      field_.writeString(u"Occurrences", value);
    }
  }

  // The marker ("Name=MISSING,Special" ...) that follows the value line,
  // looking past the annotations of the same value. A marker found is consumed.
  Special specialAfterValue() {
    // Skips NOTE, IMAGE and TEXTCOLOR lines; only a Name line right after them can be the marker.
    // Pointing index_ at that line makes the run loop skip it, so it never reaches onKey as an
    // item or record name.
    std::size_t next = index_ + 1;
    cspro::KeyValue kv;
    while (next < lines_.size() && cspro::splitKeyValue(Trim(lines_[next]), kv) &&
           cspro::isValueAnnotationKey(kv.key)) {
      ++next;
    }
    if (next >= lines_.size() || !cspro::splitKeyValue(Trim(lines_[next]), kv) || kv.key != u"Name") {
      return Special::None;
    }
    Special special = Special::None;
    if (StartsWith(kv.value, u"MISSING")) special = Special::Missing;
    if (StartsWith(kv.value, u"NOTAPPL")) special = Special::NotApplicable;
    if (StartsWith(kv.value, u"DEFAULT")) special = Special::Default;
    if (special != Special::None) index_ = next;
    return special;
  }

  void onValue(const Text& value) {
    const std::size_t semicolon = value.find(u';');
    const bool labelled = semicolon != Text::npos;
    const Text codePart = Trim(labelled ? TextView(value).substr(0, semicolon) : TextView(value));
    // Ranges and lists of codes describe valid values, not one labelled code.
    if (cspro::classifyCode(codePart) != cspro::CodeKind::Single) return;
    const Special special = specialAfterValue();
    // A value marked DEFAULT gives neither a missing code nor a label.
    if (special == Special::Default) return;
    if (special == Special::Missing || special == Special::NotApplicable) {
      const bool missing = special == Special::Missing;
      const Text code = Trim(cspro::unquoteCode(codePart));
      // A blank code is recorded as Blank=M or Blank=N, not as a code: Value=' ' followed by a
      // MISSING marker gives Blank=M, while Value=9 gives Missing=9.
      if (code.empty()) {
        field_.writeString(u"Blank", missing ? u"M" : u"N");
      } else {
        field_.writeString(missing ? u"Missing" : u"NotApplicable", code);
      }
      return;
    }
    // Plain values without a label are dropped.
    if (!labelled) return;
    const Text code = cspro::unquoteCode(codePart);
    // A blank code cannot stand first in a value-label entry (its label's
    // first word would be read back as the code).
    if (Trim(code).empty()) return;
    // E.g. the first labelled value Value=1;Male becomes VL1=1 Male.
    ++labelCount_;
    // "VL<k>" keys are new by construction: appending spares a key search.
    field_.Add(u"VL" + decimal(labelCount_) + u"=" + code + u" " + value.substr(semicolon + 1));
  }

  // Checks what the layout needs of every field: a name, a start and a length.
  bool checkField(long long start, long long size) {
    const Text name = field_.getString(u"Name");
    const Text shown = name.empty() ? Text(u"(no name)") : name;
    // The reported line is the one being read when the flush ran, that is the header after the
    // item, or one past the last line at the end.
    if (name.empty() || start <= 0 || start > kMaxItemStart || size <= 0 || size > kMaxItemLength) {
      error_ = u"item " + shown + u" (line " + decimal(static_cast<long long>(index_) + 1) +
               u") has no valid name, start or length; the dictionary may be truncated";
      return false;
    }
    return true;
  }

  void flushField() {
    if (field_.empty()) return;
    const long long size = field_.getInteger(u"Size");
    long long start = field_.getInteger(u"Start");
    if (!checkField(start, size)) return;
    field_.writeString(u"Record", recordName_);
    Text type = field_.getString(u"Type");
    if (type.empty()) {
      // A numeric item is REAL when it has a Decimals key, otherwise INTEGER.
      type = field_.getString(u"Decimals").empty() ? u"INTEGER" : u"REAL";
      field_.writeString(u"Type", type);
    }
    if (labelCount_ > 0) field_.writeInteger(u"ValueLabels", labelCount_);
    if (type == u"INTEGER" || type == u"REAL") {
      // Numeric fields range from RangeMin (0 when unset) to all nines of the item's length, and
      // get default codes one digit longer than the item: size 2 gives RangeMax 99, Missing 100
      // and NotApplicable 101.
      field_.writeInteger(u"RangeMin", field_.getInteger(u"RangeMin", 0));
      field_.writeString(u"RangeMax", repeated(u'9', size));
      if (field_.getString(u"Missing").empty()) field_.writeString(u"Missing", u"1" + repeated(u'0', size));
      if (field_.getString(u"NotApplicable").empty()) {
        field_.writeString(u"NotApplicable", u"1" + repeated(u'0', size - 1) + u"1");
      }
    }
    long long occurrences = field_.getInteger(u"Occurrences", 0);
    // On this error the pass stops and field_ is left as it is.
    if (occurrences > kMaxOccurrences) {
      error_ = u"item " + field_.getString(u"Name") + u" declares " + decimal(occurrences) + u" occurrences";
      return;
    }
    // The key is removed so that each written section describes one field.
    if (field_.hasKey(u"Occurrences")) {
      field_.removeString(u"Occurrences");
    }
    // A count below 1 still describes the item once.
    occurrences = std::max(occurrences, 1LL);
    const Text name = field_.getString(u"Name");
    // Each occurrence becomes its own Field section; from the second on, the start moves by the
    // size and the name gets a suffix. AGE at 10, size 2, 3 occurrences: AGE at 10, AGE_0 at 12,
    // AGE_1 at 14.
    for (long long j = 0; j < occurrences; ++j) {
      ++fieldCount_;
      layout_.writeSection(u"Field" + decimal(fieldCount_), field_);
      if (occurrences > 1) {
        start += size;
        field_.writeString(u"Name", name + u"_" + decimal(j));
        field_.writeInteger(u"Start", start);
      }
    }
    // The label count is reset with the field, so the next item numbers its VL keys from 1 again.
    field_.Clear();
    labelCount_ = 0;
  }

  void flushRecord() {
    ++recordCount_;
    layout_.writeSection(u"Record" + decimal(recordCount_), record_);
    record_.Clear();
  }

  const cspro::Lines& lines_;
  TDerozev& layout_;
  std::size_t index_ = 0;
  TDerozevStringList field_;
  TDerozevStringList record_;
  std::unique_ptr<TDerozevStringList> general_ = std::make_unique<TDerozevStringList>();
  Text section_;
  Text recordName_ = Text(kCommonRecord);
  long long fieldCount_ = 0;
  long long recordCount_ = 0;
  long long labelCount_ = 0;
  bool noRecordType_ = false;
  Text error_;
};

// A null target is allowed and then the text is dropped.
void setError(Text* errorText, Text text) {
  if (errorText != nullptr) *errorText = std::move(text);
}

}  // namespace

Text ConversionResultText(std::int32_t result) {
  switch (result) {
    case ConversionResult::ConvertedMultiRecord:
      return MLDBGetMessage("Conversion.Result.Converted", u"converted");
    case ConversionResult::InputMissing:
      return MLDBGetMessage("Conversion.Result.InputMissing", u"the input file does not exist or cannot be read");
    case ConversionResult::InputNotOpened:
      return MLDBGetMessage("Conversion.Result.InputNotOpened", u"the layout file could not be opened");
    case ConversionResult::NotADictionary:
      return MLDBGetMessage("Conversion.Result.NotADictionary", u"the input is not a usable CSPro dictionary");
    case ConversionResult::SectionMissing:
      return MLDBGetMessage("Conversion.Result.SectionMissing",
                            u"the layout file lacks a section (General, a field or a record) or its data-set type, "
                            u"or a field is unusable");
    case ConversionResult::OutputNotWritten:
      return MLDBGetMessage("Conversion.Result.OutputNotWritten", u"the output file could not be written");
    case ConversionResult::ConvertedSingleRecord:
      return MLDBGetMessage("Conversion.Result.ConvertedSingle", u"converted (single record type)");
    default:
      // Any other code gives the unknown message with the number in place of %1.
      return MLDBGetMessage("Conversion.Result.Unknown", u"unknown result [%1]", decimal(result));
  }
}

bool CsproLinesToLayout(const cspro::Lines& lines, TDerozev& layout, Text& error, long long* recordCount,
                        long long* fieldCount) {
  CsproToLayout converter(lines, layout);
  if (!converter.run(error)) return false;
  // The counts are written only on success and only through non-null pointers.
  if (recordCount != nullptr) *recordCount = converter.recordCount();
  if (fieldCount != nullptr) *fieldCount = converter.fieldCount();
  return true;
}

std::int32_t Conversion_CSPRO_2_DDF(const Text& csproPath, const Text& ddfPath, std::int32_t* counts,
                                    Text* errorText) {
  const Text input = Trim(csproPath);
  const Text output = Trim(ddfPath);
  // The error text is cleared first, so a success leaves it empty.
  setError(errorText, {});
  if (input.empty()) {
    setError(errorText, u"no input file named");
    return ConversionResult::InputMissing;
  }
  cspro::LoadedDictionary dictionary = cspro::loadDictionaryFile(toFsPath(input));
  switch (dictionary.status) {
    case cspro::LoadStatus::Ok:
      break;
    case cspro::LoadStatus::Missing:
    // Missing and unreadable files share InputMissing.
    case cspro::LoadStatus::Unreadable:
      setError(errorText, input + u": " + dictionary.message);
      return ConversionResult::InputMissing;
    case cspro::LoadStatus::NotADictionary:
      setError(errorText, input + u": " + dictionary.message);
      return ConversionResult::NotADictionary;
  }
  TDerozev layout;
  Text error;
  long long recordCount = 0;
  long long fieldCount = 0;
  if (!CsproLinesToLayout(dictionary.lines, layout, error, &recordCount, &fieldCount)) {
    setError(errorText, input + u": " + error);
    // Converter failures are reported as NotADictionary, with the converter's reason after the
    // input name.
    return ConversionResult::NotADictionary;
  }
  // An empty output name is checked before any write; an updateFile failure reports the layout's
  // own message.
  if (output.empty() || !layout.updateFile(output)) {
    setError(errorText, output.empty() ? Text(u"no output file named") : layout.getErrorMessage());
    return ConversionResult::OutputNotWritten;
  }
  if (counts != nullptr) {
    // counts must hold two values, records then fields, narrowed to 32 bits.
    counts[0] = static_cast<std::int32_t>(recordCount);
    counts[1] = static_cast<std::int32_t>(fieldCount);
  }
  // Success always returns ConvertedMultiRecord, even when no record section was written.
  return ConversionResult::ConvertedMultiRecord;
}

}  // namespace zpdb
