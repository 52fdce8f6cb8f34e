#pragma once
// Column reader: decodes runs of slots of a variable opened for reading
// (openVar / openQorVar) into values with their state, one read window at a
// time. Every storage format with a data file is decoded: packed ("BIN",
// "PCK"), text ("CHR", and UTF-8 text laid out as "CHR"), "UNI", "LNG", "SNG",
// "INT" and "DBL".
//
// States follow the store operations that classified the values when they
// were written:
// - INTEGER: valid without a range test (range flag clear or no range) or when
//   the range holds the whole value; otherwise not applicable when it equals
//   the not-applicable code (and the variable has one), else missing. Values
//   above 4,294,967,295 are tested as reals.
// - REAL: valid without a range or when the range holds it; otherwise not
//   applicable / missing as above. Packed and text values are divided by
//   10^decimals first.
// - BOOL: 0 and 1 valid, 2 not applicable, anything else missing (value 3).
// - Text: not applicable when it equals the stored not-applicable text (and
//   the variable has a not-applicable code), missing when it equals the stored
//   missing text, else valid. An empty text is what a build writes for the
//   state whose text is empty: not applicable when only the not-applicable
//   text is empty (a blank that means not applicable, beside a missing code
//   such as "ZZZZ"), else missing.
// The classification uses the definition as it is when the reader is made.
//
// Memory: the variable's read window plus a few kilobytes of scratch; the
// output belongs to the caller. Slots past the end of the file are errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

class TZpVariable;
class TRange;

enum class ValueState : std::uint8_t { Valid = 0, Missing = 1, NotApplicable = 2 };

class ColumnReader {
 public:
  explicit ColumnReader(TZpVariable& variable);

  // Numbers of slots first .. first + count - 1. False (with lastError) when
  // the variable is not numeric, not opened, or a slot cannot be read; the
  // slots before the failure are filled.
  bool read(long long first, std::size_t count, double* values, ValueState* states);
  // Texts of slots first .. first + count - 1 (text variables).
  bool readText(long long first, std::size_t count, Text* values, ValueState* states);

  // Stored codes, for counting by code: a packed numeric column of at most 16
  // bits has codeBits() > 0 (0 otherwise); readCodes gives the stored codes of
  // the slots, and decodeCode the state and value that read gives for a code.
  int codeBits() const;
  bool readCodes(long long first, std::size_t count, std::uint32_t* codes);
  ValueState decodeCode(std::uint32_t code, double& value) const;

  // The variable's last error text.
  const Text& lastError() const;
  TZpVariable& variable() const { return variable_; }

 private:
  enum class Rule : std::uint8_t { Integer, Real, Bool, Text };

  ValueState classify(double value, double& shown) const;
  ValueState classifyBytes(const char* element, std::size_t size) const;
  ValueState classifyUnits(const Text& value) const;
  void decodeNumbers(long long first, std::size_t count, double* values, ValueState* states);
  void decodeTexts(long long first, std::size_t count, Text* values, ValueState* states);
  bool fail(const Text& message);
  // Loads the read windows that hold the slots and hands each run of slots
  // inside one window to decode(first, count, done), done counting the slots
  // handed over before.
  template <class Decode>
  bool forEachWindow(long long first, std::size_t count, Decode decode);

  TZpVariable& variable_;
  Rule rule_;
  int format_;
  int width_;
  int textKind_;
  double scale_;            // divisor of packed and text REAL values
  bool scaled_;             // REAL values stored as scaled integers or digit text
  bool allValid_;           // no value can be anything but valid
  const TRange* range_;     // tested range, null when none
  bool checkRange_;
  bool hasNotApplicable_;
  double notApplicableCode_;
  // Not-applicable and missing texts as stored: 8-bit elements padded with
  // blanks, UTF-16 elements cut to the width.
  std::string notApplicableBytes_;
  std::string missingBytes_;
  Text notApplicableUnits_;
  Text missingUnits_;
  ValueState emptyState_;  // of an empty text
  std::vector<ValueState> packedStates_;  // state by raw value for packed widths up to 16 bits
};

}  // namespace zpdb
