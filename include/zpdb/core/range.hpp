#pragma once
// Ranges and recodes: the set of codes that count as valid values of a
// variable, as a list of range items, each one test with optional recode
// targets. A range is numeric (double bounds) or textual (text bounds compared
// by UTF-16 code units); one range never mixes the two.
#include <cstdint>
#include <memory>

#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/object_list.hpp"
#include "zpdb/platform/text.hpp"

namespace zpdb {

// Kind of a whole range.
using TRangeItemType = std::int32_t;
inline constexpr TRangeItemType kRangeUndecided = -1;  // the first numeric item makes it numeric
inline constexpr TRangeItemType kRangeNumeric = 0;
inline constexpr TRangeItemType kRangeString = 1;

// The test one item makes ("x" is the value tested).
using TRangeItemSet = std::int32_t;
inline constexpr TRangeItemSet kSetNone = 0;         // never matches
inline constexpr TRangeItemSet kSetOpen = 1;         // min <  x <  max
inline constexpr TRangeItemSet kSetOpenClosed = 2;   // min <  x <= max
inline constexpr TRangeItemSet kSetClosedOpen = 3;   // min <= x <  max
inline constexpr TRangeItemSet kSetClosed = 4;       // min <= x <= max
inline constexpr TRangeItemSet kSetEqual = 5;        // x == min
inline constexpr TRangeItemSet kSetAtMost = 6;       // x <= max   (text: x <= sMin)
inline constexpr TRangeItemSet kSetBelow = 7;        // x <  max   (text: x <  sMin)
inline constexpr TRangeItemSet kSetAtLeast = 8;      // x >= min
inline constexpr TRangeItemSet kSetAbove = 9;        // x >  min
inline constexpr TRangeItemSet kSetAll = 10;         // every number (no text)

// LOWEST and HIGHEST of a variable type; only INTEGER and REAL have limits,
// other types give 0 (their numeric bounds are never read).
double RangeLowest(eQorVarType type) noexcept;
double RangeHighest(eQorVarType type) noexcept;

class TRangeItem : public TZpBaseObject {
 public:
  TRangeItem() = default;
  TRangeItem(TRangeItemSet set, double min, double max);
  TRangeItem(TRangeItemSet set, double min, double max, double nRecode);
  // From bound texts; "LOWEST"/"HIGHEST" (exact case) take the type's limits.
  TRangeItem(TRangeItemSet set, Text sMin, Text sMax, eQorVarType type);

  // Reads one line of range text ("1 TO 9", "1-9", "7"). In a numeric range a
  // bound that is not a number raises ZpErrorManager("Range", 103).
  bool unPack(TRangeItemType kind, TextView line);
  Text packNumeric() const;
  Text packString() const;

  bool isInRangeNumeric(double x) const noexcept;
  bool isInRangeString(TextView x) const noexcept;

  // Recompute the numeric bounds from the texts; a bad number gives 0.
  void setNumericRanges(eQorVarType type);
  void setMin(bool useLowest, eQorVarType type);
  void setMax(bool useHighest, eQorVarType type);

  void copyRangeItem(const TRangeItem* from);

  TRangeItemSet set = kSetNone;
  double min = 0.0;
  double max = 0.0;
  Text sMin;
  Text sMax;
  double nRecode = 0.0;
  Text sRecode;
  bool temporary = false;
  Text auxText;
};

class TRange {
 public:
  TRange();
  ~TRange();
  TRange(const TRange&) = delete;
  TRange& operator=(const TRange&) = delete;

  Text Pack() const;
  Text PackVersion12() const;
  // Appends one item per non-empty line; false (with errorText) on a rejected
  // line, earlier items kept. Raises ("Range", 103) on a non-numeric bound of
  // a numeric range.
  bool UnPack(TextView text);

  int getNRangeItems() const;
  TRangeItem* getRangeItem(int index) const;
  void removeRangeItem(TRangeItem* item);
  void addRangeItem(TRangeItem* item);  // takes ownership; ordered by lower bound
  void addRangeItem(std::unique_ptr<TRangeItem> item);
  TRangeItem* addItem(TRangeItemSet set, double value, double nRecode);
  TRangeItem* addItem(TRangeItemSet set, double min, double max, double nRecode);

  double getVarMin() const;
  double getVarMax() const;
  void setVarMin(double value);
  void setVarMax(double value);
  double getCompactMin() const;
  double getCompactMax() const;
  double getCompactRange() const;

  // A new item (owned by the caller) covering the whole range.
  std::unique_ptr<TRangeItem> combineRanges(eQorVarType type) const;

  double nRecodeNumeric(double x) const;
  Text sRecodeNumeric(double x) const;
  double nRecodeAlpha(TextView s) const;
  Text sRecodeAlpha(TextView s) const;

  bool isInRangeNumeric(double x) const noexcept;
  bool isInRangeString(TextView x) const noexcept;

  // Adds a copy of each item of `from`; keeps existing items and settings.
  void copyRange(const TRange* from);

  TRangeItemType itemType = kRangeNumeric;
  bool hasDefaultRecode = false;
  Text errorText;
  double nDefaultRecode = 0.0;
  Text sDefaultRecode;
  std::unique_ptr<TZpList> items;  // owns its TRangeItem objects

 private:
  TZpList& list() const;  // raises ("Range", 101) when the list is missing
  const TRangeItem* firstMatchNumeric(double x) const noexcept;
  const TRangeItem* firstMatchString(TextView x) const noexcept;
};

// Free functions shared with the import of variables.
Text GetPossibleValue(const Text& low, const Text& high, const Text& avoid, const Text& given);
int GetPossibleSize(const Text& number);
bool ChequeoMinMaxRANGE(const Text& low, const Text& high);
bool ChequeoMinMaxRECODE(const Text& low, const Text& high);
Text DeleteFirstNumeric(const Text& name);

}  // namespace zpdb
