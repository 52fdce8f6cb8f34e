#pragma once
// A generic field whose value state (valid, blank, missing, not applicable) is
// decided by its loader while the record is decoded, so the three tests of the
// contract are plain reads of that state. Used by the loaders whose formats
// carry the state in the data itself (dBASE, SPSS, Stata).
#include <string_view>

#include "zpdb/loaders/source_loader.hpp"

namespace zpdb {

enum class ValueState : unsigned char { Valid, Blank, Missing, NotApplicable };

class ClassifiedField : public TLoaderField {
 public:
  using TLoaderField::TLoaderField;

  bool isMissing() override { return state_ == ValueState::Missing; }
  bool isNotApplicable() override { return state_ == ValueState::NotApplicable; }
  bool isBlank() override { return state_ == ValueState::Blank; }
  // Sets the raw text of the current record together with its state.
  void load(TextView value, ValueState state);
  // Same, for a number whose exact value the format gives: the typed values
  // come from `number`, never from the text, so a number wider than the
  // field's declared width is not cut.
  void loadNumber(TextView value, double number);
  // Empties the value (no current record).
  void clearValue() { load({}, ValueState::Blank); }
  ValueState state() const { return state_; }

 private:
  ValueState state_ = ValueState::Blank;
};

}  // namespace zpdb
