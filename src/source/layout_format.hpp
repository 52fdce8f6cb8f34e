#pragma once
// The layout description file's content: the "General" section, field
// sections and record sections as plain entries. Reading applies the file's
// rules (required keys, defaults, the blank rules); the legacy classes copy
// the entries into their fields.
#include <optional>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {
class TDerozev;
class TDerozevStringList;
}  // namespace zpdb

namespace zpdb::layout {

inline constexpr TextView kGeneralSection = u"General";

// "Field<n>" and "Record<n>", numbered from 1.
Text fieldSectionName(long long number);
Text recordSectionName(long long number);
// "FieldKey<n>", numbered from 0.
Text fieldKeyName(long long number);

struct GeneralEntry {
  Text dataSetType;
  int fields = 0;
  int records = 0;
  int recordTypeStart = 0;
  int recordTypeSize = 0;
};
GeneralEntry readGeneral(const TDerozevStringList& section);

// How far a field section was read: the first required key that failed.
enum class FieldResult { complete, noName, noSize, noStart };

struct FieldEntry {
  Text dataSetId;
  Text dataSetType;
  Text record;
  Text name;
  int size = 0;
  int start = 0;
  Text label;
  Text group;
  Text alias;
  Text documentation;
  // "INTEGER", "REAL" or "STRING".
  Text fieldType;
  int decimals = 0;
  // Packed value labels, a TAB after each entry.
  Text valueLabels;
  Text notApplicable;
  Text missing;
  Text blankCode;
  // Set when a rule decided how blanks count; absent when none applied.
  std::optional<bool> blankIsNotApplicable;
  Text rangeMin;
  Text rangeMax;
};
// Reads the keys in their order and stops at the first missing or zero
// required key, leaving the entries read so far.
FieldResult readField(const TDerozevStringList& section, FieldEntry& field);
// The key=value lines of a field section, read back by readField to the same
// entry (keys without a value are left out).
void writeField(const FieldEntry& field, TDerozevStringList& section);

struct RecordEntry {
  Text name;
  Text label;
  Text value;
  int maxSize = 0;
  int maxNumber = 0;
  int minNumber = 0;
  Text parentRecord;
  Text brotherRecord;
  std::vector<Text> keyFields;
};
RecordEntry readRecord(const TDerozevStringList& section);
// The key=value lines of a record section ("MaxSize" and the other counts
// only when not 0, the tree and key entries only when present).
void writeRecord(const RecordEntry& record, TDerozevStringList& section);

// The short record description: "COMMON" with an empty label for number 0,
// else "Record<n>" with "Name" (when the label is set and differs), "Label"
// and the quoted "RecordTypeValue".
void writeImpsRecord(TDerozev& file, int number, const Text& name, const Text& label, const Text& value);

}  // namespace zpdb::layout
