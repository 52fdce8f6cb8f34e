#pragma once
// Value labels: a code of a variable (text even for numeric variables) with
// its label, and the text forms in which a list of them is written and read.
#include <memory>
#include <utility>
#include <vector>

#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

class TStringList;
class TDerozevStringList;

class TZpValueLabel : public TZpBaseObject {
 public:
  TZpValueLabel() = default;
  TZpValueLabel(Text code, Text label) : code(std::move(code)), label(std::move(label)) {}

  Text code;
  Text label;
};

// A named grouping of a variable's codes beside its value labels (a source
// dictionary may give several: single ages, five- and ten-year groups). Each
// entry holds its codes as written in the source: single codes and ranges
// "LOW:HIGH", separated by blanks ("0:4", "1 3 5:7").
struct TZpValueSet {
  struct Entry {
    Text codes;
    Text label;
    bool operator==(const Entry&) const = default;
  };
  Text name;
  Text label;
  std::vector<Entry> entries;
  bool operator==(const TZpValueSet&) const = default;
};

// Free functions over a value-label list (a TZpList of TZpValueLabel).
//
// One line "code label" per entry whose code and label are both non-empty
// (trimmed); null when the list is null or has nothing to pack.
std::unique_ptr<TDerozevStringList> PackListValueLabels(const TZpList* list);
// Packed form: "code label" entries joined with TAB.
Text PackValueLabels(const TZpList* list);
// Quoted form: code, blank, "label" (inner quotes doubled), TAB, per entry.
Text PackQuotedValueLabels(const TZpList* list);
// Numbered form: "ValueLabels=n", then "VL1=code label" ... (every entry).
void ExportValueLabels(const TZpList* list, TStringList* out);
// Parses the packed form and appends the entries to the list.
void SetValueLabels(TZpList* list, TextView text);
// Appends copies of the entries of `from` whose code and label are non-empty.
void copyValueLabels(TZpList* to, const TZpList* from);

}  // namespace zpdb
