#pragma once
// Values of variables for a run of slots of a counted entity: a variable of
// the counted entity is read straight through its column reader; a variable
// of an ancestor is read over the ancestor's slots under the run and each
// value handed down to every descendant element (found through the pointer
// files).
#include <map>
#include <memory>
#include <vector>

#include "zpdb/query/database.hpp"
#include "zpdb/storage/column_reader.hpp"

namespace zpdb::query {

struct Column {
  TZpVariable* variable = nullptr;
  bool isText = false;
  std::vector<double> numbers;  // numeric variables
  std::vector<Text> texts;      // text variables
  std::vector<ValueState> states;
};

class ColumnSource {
 public:
  ColumnSource(Database& database, TZpEntity* counted);
  ~ColumnSource();

  TZpEntity* counted() const { return counted_; }
  // False (with `error`) for a storage format without a value per element
  // ("LOOKUP") or without a reader here ("DBASE").
  static bool readable(TZpVariable* variable, Text& error);
  // False (with `error`) when the variable is not readable, or its entity is
  // neither the counted entity nor one of its ancestors.
  bool accepts(TZpVariable* variable, Text& error) const;
  // Values of `variable` for the counted slots `range`. A failure after a
  // file of the database changed is reported as that change.
  bool load(TZpVariable* variable, SlotRange range, Column& out, Text& error);

 private:
  bool loadValues(TZpVariable* variable, SlotRange range, Column& out, Text& error);
  bool readOwn(TZpVariable* variable, SlotRange range, Column& out, Text& error);
  Database& db_;
  TZpEntity* counted_;
  std::map<TZpVariable*, std::unique_ptr<ColumnReader>> readers_;
  // Ancestor slots of the last range, by ancestor.
  std::map<TZpEntity*, std::vector<long long>> slots_;
  SlotRange slotsFor_{1, 0};
  Column scratch_;
};

// The number a text code of digits names, without its leading zeros ("03"
// and "3" give "3", "00" gives "0"): a level code made from a numeric item is
// kept as digits of a fixed width. Empty when the text is not all digits.
Text digitsAsNumber(const Text& code);

}  // namespace zpdb::query
