#pragma once
// A generic field whose value state (valid, blank, missing, not applicable) is
// decided by its loader while the record is decoded, so the three tests of the
// contract are plain reads of that state. Used by the loaders whose formats
// carry the state in the data itself (dBASE, SPSS, Stata).
#include <memory>
#include <string_view>

#include "zpdb/loaders/source_loader.hpp"

namespace zpdb {

enum class FieldState : unsigned char { Valid, Blank, Missing, NotApplicable };

class ClassifiedField : public TLoaderField {
 public:
  using TLoaderField::TLoaderField;
  // A new field of the loader with that name, label and type (1 integer, 2 real, 3 string).
  static std::unique_ptr<TGenericField> make(TDataImport* owner, const Text& name, const Text& label, int type);

  bool isMissing() override { return state_ == FieldState::Missing; }
  bool isNotApplicable() override { return state_ == FieldState::NotApplicable; }
  bool isBlank() override { return state_ == FieldState::Blank; }
  // Sets the raw text of the current record together with its state.
  void load(TextView value, FieldState state);
  // Same, for a number whose exact value the format gives: the typed values
  // come from `number`, never from the text, so a number wider than the
  // field's declared width is not cut.
  void loadNumber(TextView value, double number);
  // Empties the value (no current record).
  void clearValue() { load({}, FieldState::Blank); }
  FieldState state() const { return state_; }

 private:
  FieldState state_ = FieldState::Blank;
};

}  // namespace zpdb
