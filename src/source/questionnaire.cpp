// Questionnaires: the lines of one questionnaire (TQuestIndex) and their
// checking and assembly by the record-type tree.
#include <algorithm>

#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/field_cut.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {

namespace {

// Error section and codes used by the exceptions thrown below.
constexpr const char* kSection = "ZpRecord";
constexpr int kErrorNoHeadRecord = 3;
constexpr int kErrorItemNotARecord = 4;
// Ends each assembled record line.
constexpr TextView kLineEnd = u"\r\n";

// The record-type code of a line: `size` characters from 1-based `start`,
// fewer when the line ends first.
TextView recordValueOf(TextView line, int start, int size) { return cutField(line, start, size); }

// A line in its record's width: padded with blanks or cut to `width`; a
// record without a width keeps its line as it is.
void appendFitted(Text& out, TextView line, int width) {
  // Example with width 5: "AB" becomes "AB   " and "ABCDEFG" becomes "ABCDE".
  if (width <= 0) {
    out.append(line);
    return;
  }
  const std::size_t w = static_cast<std::size_t>(width);
  out.append(line.substr(0, std::min(w, line.size())));
  if (line.size() < w) out.append(w - line.size(), u' ');
}

}  // namespace

// ---- TQuestIndex ----

TQuestIndex::TQuestIndex() : lines(std::make_unique<TStringList>()) {}

TQuestIndex::~TQuestIndex() = default;

// A questionnaire without a line list counts as empty.
int TQuestIndex::countLines() const { return lines ? lines->Count() : 0; }

// An out-of-range index gives empty text.
Text TQuestIndex::getRecordValue(int i) const {
  if (i < 0 || i >= countLines()) return {};
  return Text(recordValueOf(lines->Strings(i), recordTypeStart, recordTypeSize));
}

// Only the record-type code is compared, not the rest of the line.
int TQuestIndex::countRecords(TextView value) const {
  int count = 0;
  for (int i = 0; i < countLines(); ++i)
    if (recordValueOf(lines->Strings(i), recordTypeStart, recordTypeSize) == value) ++count;
  return count;
}

Text TQuestIndex::getRecordString(TextView value) const { return getRecordString(value, 0); }

// Returns the k-th (0-based) line with this code; k is decremented only on matching lines. With k
// = 1 the second match is returned, and empty text if there is none.
Text TQuestIndex::getRecordString(TextView value, int k) const {
  if (k < 0) return {};
  for (int i = 0; i < countLines(); ++i) {
    const Text& line = lines->Strings(i);
    if (recordValueOf(line, recordTypeStart, recordTypeSize) == value && k-- == 0) return line;
  }
  return {};
}

// ---- checking and assembling ----

const TZpRecord& TZpRecord::head() const {
  // Throws rather than return a null reference.
  if (headRecord == nullptr)
    throw ZpErrorManager(kSection, kErrorNoHeadRecord, name, u"Record [%1] has no head record");
  return *headRecord;
}

namespace {

// Throws when no questionnaire is given.
TQuestIndex& checkedIndex(TQuestIndex* index, const Text& recordName) {
  if (index == nullptr)
    throw ZpErrorManager(kSection, kErrorNoHeadRecord, recordName, u"No questionnaire given to record [%1]");
  return *index;
}

// Appends a lower level's text. False when that level failed (its text is
// empty and the index holds a failure), so the failure is not taken for an
// absent level.
bool appendLevel(Text& result, const Text& level, const TQuestIndex& index) {
  // An empty level is accepted only when no error has been recorded.
  if (level.empty()) return index.errorCode == 0;
  result += level;
  return true;
}

}  // namespace

// Top-level entry. It clears the questionnaire's error state, then assembles every line of the
// head record's type, each followed by its children. On error it returns empty text, with the
// reason in index.
Text TZpRecord::checkQuestionnaire(TQuestIndex* indexPtr) {
  TQuestIndex& index = checkedIndex(indexPtr, name);
  index.errorCode = 0;
  index.errorMessage.clear();
  const TZpRecord& opener = head();
  const int n = index.countRecords(opener.value);
  Text result;
  for (int k = 0; k < n; ++k) {
    const Text line = index.getRecordString(opener.value, k);
    // An empty line of this type cannot be assembled.
    if (line.empty()) {
      index.errorCode = TQuestIndex::kEmptyRecordValue;
      index.errorMessage = MLDBGetMessage("Record.checkQuestionnaire.EmptyRec", u"Empty Record Value");
      return {};
    }
    if (!appendWithChildren(result, index, line)) return {};
  }
  return result;
}

// Lower levels take only lines whose parent key equals parentKey. The brother chain is then
// checked with the same key, so brother records follow this record's lines.
Text TZpRecord::checkQuestionnaire(TQuestIndex* indexPtr, const Text& parentKey) {
  TQuestIndex& index = checkedIndex(indexPtr, name);
  const TZpRecord& opener = head();
  Text result;
  for (int i = 0; i < index.countLines(); ++i) {
    const Text& line = index.lines->Strings(i);
    if (recordValueOf(line, index.recordTypeStart, index.recordTypeSize) != opener.value) continue;
    if (opener.getParentKeyValue(line) != parentKey) continue;
    if (!appendWithChildren(result, index, line)) return {};
  }
  if (brother_ && !appendLevel(result, brother_->checkQuestionnaire(&index, parentKey), index)) return {};
  return result;
}

// The line's key is read through the head record. The assembled record and a line end come first,
// then the first child level selected by that key.
bool TZpRecord::appendWithChildren(Text& result, TQuestIndex& index, const Text& line) {
  const Text key = head().getKeyValue(line);
  const Text part = assembleRecord(&index, key);
  // Empty assembly means assemble recorded a duplicate or missing record in index.
  if (part.empty()) return false;
  result += part;
  result += kLineEnd;
  return !firstChild_ || appendLevel(result, firstChild_->checkQuestionnaire(&index, key), index);
}

Text TZpRecord::assemble(TQuestIndex& index, const Text* key) {
  // The prefix is only added when a key restricts the search.
  Text result = key != nullptr ? index.prefix : Text();
  for (const TZpBaseObject* item : items) {
    // Each item must refer to a record; an item without one throws.
    const TZpRecord* part = static_cast<const TZpRecordReference*>(item)->record;
    if (part == nullptr)
      throw ZpErrorManager(kSection, kErrorItemNotARecord, name, u"An item of record [%1] is not a record type");
    int found = 0;
    TextView foundLine;
    for (int i = 0; i < index.countLines(); ++i) {
      const Text& line = index.lines->Strings(i);
      if (recordValueOf(line, index.recordTypeStart, index.recordTypeSize) != part->value) continue;
      if (key != nullptr && part->getKeyValue(line) != *key) continue;
      // Only the first match is kept; a second one is reported as a duplicate below.
      if (found++ == 0) foundLine = line;
    }
    if (found > 1) {
      index.errorCode = TQuestIndex::kDuplicateRecord;
      index.errorMessage = MLDBGetMessage("Record.AssembleRecord.Msg1", u"Duplicate record") + u" " + part->name;
      return {};
    }
    // An absent record with minNumber 0 is allowed, and foundLine then stays empty.
    if (found == 0 && part->minNumber >= 1) {
      index.errorCode = TQuestIndex::kMissingRecord;
      index.errorMessage = MLDBGetMessage("Record.AssembleRecord.Msg2", u"Missing record") + u" " + part->name;
      return {};
    }
    // An absent optional record still takes its width, so later records keep their columns.
    appendFitted(result, foundLine, part->maxSize);
  }
  return result;
}

Text TZpRecord::assembleRecord(TQuestIndex* index, const Text& key) { return assemble(checkedIndex(index, name), &key); }

Text TZpRecord::assembleRecord(TQuestIndex* index) { return assemble(checkedIndex(index, name), nullptr); }

}  // namespace zpdb
