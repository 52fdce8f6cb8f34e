// Ranges and recodes: range items, the range list, its text forms and the
// free helpers that propose and check codes.
#include "zpdb/core/range.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "zpdb/platform/error.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/numbers.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb {

namespace {

// Section and codes passed to ZpErrorManager by list() and by the numeric bound readers.
constexpr char kRangeSection[] = "Range";
constexpr int kErrNoList = 101;       // the range has no item list
constexpr int kErrBadBound = 103;     // a numeric bound that is not a number

// HIGHEST of every non-REAL type where a whole unsigned 32-bit span is meant.
constexpr double kIntegerHighest = 4294967295.0;  // 2^32 - 1

constexpr char16_t kLowestWord[] = u"LOWEST";
constexpr char16_t kHighestWord[] = u"HIGHEST";
constexpr char16_t kToWord[] = u" TO ";
// Must equal the length of kToWord; unPack skips this many characters after the match.
constexpr std::size_t kToWordLength = 4;
// The process-wide decimal separator of the number text form.
constexpr char16_t kDecimalSeparator = u'.';

// The number of a bound text (what ToDouble accepts: the number converter
// reads the 15-digit text of the largest double back as that double).
bool parseNumber(TextView text, double& value) { return TryToDouble(text, value); }

// Position of the minus that separates two bounds, or npos. A minus at the
// start is the sign of a single value ("-7"); in a numeric range a minus right
// after an exponent mark belongs to the number ("1E-6").
std::size_t findBoundDash(TextView line, bool numeric) {
  // Starting at 1 makes a leading minus a sign. In "-7 - -1" the first separator found is at index
  // 3, so the trimmed bounds become "-7" and "-1".
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] != u'-') continue;
    // In a string range a minus after 'E' still separates bounds, so "1E-6" splits into "1E" and
    // "6".
    if (numeric && (line[i - 1] == u'E' || line[i - 1] == u'e')) continue;
    return i;
  }
  return TextView::npos;
}

// Both tests take each group of sets as a run of consecutive enum values: kSetEqual through
// kSetAbove, and kSetOpen through kSetClosed.
bool isSingleValueSet(TRangeItemSet set) { return set >= kSetEqual && set <= kSetAbove; }
bool isIntervalSet(TRangeItemSet set) { return set >= kSetOpen && set <= kSetClosed; }

// Bound of an item built from texts: 0 for an empty or non-numeric text.
double textBoundOrZero(const Text& text) {
  if (text.empty()) return 0.0;
  double value = 0.0;
  return parseNumber(text, value) ? value : 0.0;
}

// Bound of a numeric line being read: raises on a text that is not a number.
double textBoundOrRaise(const Text& text) {
  double value = 0.0;
  // Raises error 103 carrying the refused text; TRange::UnPack catches it only to record the line
  // and rethrows.
  if (!parseNumber(text, value)) throw ZpErrorManager(kRangeSection, kErrBadBound, text);
  return value;
}

Text lineRefused(TextView line) {
  return MLDBGetMessage("Range.UnPack.NoRange", u"Problem detected unpacking RANGEClause [%1]", Text(line));
}

}  // namespace

double RangeLowest(eQorVarType type) noexcept {
  switch (type) {
    case vtInteger: return 0.0;
    case vtReal: return DBL_MIN;  // smallest positive normal double, as stored files expect
    default: return 0.0;
  }
}

// Types other than vtInteger and vtReal get 0 from both functions, so an ALL item of such a type
// spans only 0.
double RangeHighest(eQorVarType type) noexcept {
  switch (type) {
    case vtInteger: return kIntegerHighest;
    case vtReal: return DBL_MAX;
    default: return 0.0;
  }
}

// ---------------------------------------------------------------- TRangeItem

TRangeItem::TRangeItem(TRangeItemSet set, double min, double max) : set(set), min(min), max(max) {}

// Fills sMin and sMax from the numbers with ToString, so the item can also be packed and compared
// as text.
TRangeItem::TRangeItem(TRangeItemSet set, double min, double max, double nRecode)
    : set(set),
      min(min),
      max(max),
      sMin(ToString(min)),
      sMax(ToString(max)),
      nRecode(nRecode) {}

// An ALL item ignores the given texts and takes LOWEST/HIGHEST and the type's span. A one-sided
// set takes its open end from the type whatever that text holds. Any other empty or non-numeric
// text gives 0 without raising; e.g. kSetAtMost with "x" and "10" on vtInteger gives min 0, max
// 10.
TRangeItem::TRangeItem(TRangeItemSet set, Text sMinText, Text sMaxText, eQorVarType type) : set(set) {
  if (set == kSetAll) {
    sMin = kLowestWord;
    sMax = kHighestWord;
    min = RangeLowest(type);
    max = RangeHighest(type);
    return;
  }
  sMin = std::move(sMinText);
  sMax = std::move(sMaxText);
  if (sMin.empty())
    min = 0.0;
  else if (sMin == kLowestWord || set == kSetAtMost || set == kSetBelow)
    min = RangeLowest(type);
  else
    min = textBoundOrZero(sMin);
  if (sMax.empty())
    max = 0.0;
  else if (sMax == kHighestWord || set == kSetAtLeast || set == kSetAbove)
    max = RangeHighest(type);
  else
    max = textBoundOrZero(sMax);
}

// " TO " is tried before a minus and must match in upper case with its blanks, so in a numeric
// range "1 to 9" has no separator, is read as one value and raises 103. Only the numeric kind
// converts bounds; string and undecided kinds keep the texts and leave min and max as they were.
// Failure is reported only by an exception.
bool TRangeItem::unPack(TRangeItemType kind, TextView line) {
  const std::size_t to = line.find(kToWord);
  if (to != TextView::npos) {
    sMin = Trim(line.substr(0, to));
    sMax = Trim(line.substr(to + kToWordLength));
    set = kSetClosed;
  } else {
    // "1-9", "1 - 9", "-7 - -1"; "-7" and "1E-6" are single values.
    const std::size_t dash = findBoundDash(line, kind != kRangeString);
    if (dash != TextView::npos) {
      sMin = Trim(line.substr(0, dash));
      sMax = Trim(line.substr(dash + 1));
      set = kSetClosed;
    } else {
      // The line is kept whole, untrimmed, as both bounds of a kSetEqual item.
      sMin = Text(line);
      sMax = Text(line);
      set = kSetEqual;
    }
  }
  if (kind == kRangeNumeric) {
    min = textBoundOrRaise(sMin);
    max = textBoundOrRaise(sMax);
  }
  return true;
}

// Every interval kind packs as "min TO max" and unPack reads that back as kSetClosed; e.g. an open
// 1..9 packs as "1 TO 9". One-sided and ALL items pack as an empty text.
Text TRangeItem::packNumeric() const {
  if (isIntervalSet(set)) return ToString(min) + kToWord + ToString(max);
  if (isSingleValueSet(set)) return ToString(min);
  return {};
}

// Packs the bound texts rather than the numbers, so the text form keeps what was typed, e.g. "A TO
// F".
Text TRangeItem::packString() const {
  if (isIntervalSet(set)) return sMin + kToWord + sMax;
  if (isSingleValueSet(set)) {
    // A single text holding a bound separator would be read back as two
    // bounds; the equal interval "v TO v" reads back as the same value.
    if (findBoundDash(sMin, false) != TextView::npos) return sMin + kToWord + sMin;
    return sMin;
  }
  return {};
}

// One-sided sets test only their bounded end, and ALL accepts every value, NaN included; any other
// set value matches nothing.
bool TRangeItem::isInRangeNumeric(double x) const noexcept {
  switch (set) {
    case kSetOpen: return min < x && x < max;
    case kSetOpenClosed: return min < x && x <= max;
    case kSetClosedOpen: return min <= x && x < max;
    case kSetClosed: return min <= x && x <= max;
    case kSetEqual: return x == min;
    case kSetAtMost: return x <= max;
    case kSetBelow: return x < max;
    case kSetAtLeast: return x >= min;
    case kSetAbove: return x > min;
    case kSetAll: return true;
    default: return false;
  }
}

// Compares by TextView code-unit order, so "10" sorts before "9"; ALL and any unlisted set match
// no text.
bool TRangeItem::isInRangeString(TextView x) const noexcept {
  const TextView lo(sMin);
  const TextView hi(sMax);
  switch (set) {
    case kSetOpen: return lo < x && x < hi;
    case kSetOpenClosed: return lo < x && x <= hi;
    case kSetClosedOpen: return lo <= x && x < hi;
    case kSetClosed: return lo <= x && x <= hi;
    case kSetEqual: return x == lo;
    case kSetAtMost: return x <= lo;
    case kSetBelow: return x < lo;
    case kSetAtLeast: return x >= lo;
    case kSetAbove: return x > lo;
    default: return false;  // kind 10 matches numbers only
  }
}

// Recomputes min and max from the texts for the given type; a kSetNone item is left unchanged, and
// a text that is not a number becomes 0.
void TRangeItem::setNumericRanges(eQorVarType type) {
  if (set == kSetNone) return;
  if (set == kSetAll) {
    min = RangeLowest(type);
    max = RangeHighest(type);
  } else if (set == kSetAtMost || set == kSetBelow) {
    min = RangeLowest(type);
    max = textBoundOrZero(sMax);
  } else if (set == kSetAtLeast || set == kSetAbove) {
    min = textBoundOrZero(sMin);
    max = RangeHighest(type);
  } else {
    min = textBoundOrZero(sMin);
    max = textBoundOrZero(sMax);
  }
}

// With useLowest false the bound is read back from sMin, giving 0 when the text is empty or not a
// number; setMax does the same with sMax and HIGHEST.
void TRangeItem::setMin(bool useLowest, eQorVarType type) {
  min = useLowest ? RangeLowest(type) : textBoundOrZero(sMin);
}

void TRangeItem::setMax(bool useHighest, eQorVarType type) {
  max = useHighest ? RangeHighest(type) : textBoundOrZero(sMax);
}

// Null and self are ignored; every other field is overwritten, so the copy keeps no value of its
// own.
void TRangeItem::copyRangeItem(const TRangeItem* from) {
  if (from == nullptr || from == this) return;
  set = from->set;
  min = from->min;
  max = from->max;
  sMin = from->sMin;
  sMax = from->sMax;
  nRecode = from->nRecode;
  sRecode = from->sRecode;
  temporary = from->temporary;
  auxText = from->auxText;
}

// -------------------------------------------------------------------- TRange

TRange::TRange() : items(std::make_unique<TZpList>(true)) {}

TRange::~TRange() = default;

// Raises error 101 when the item list is missing. The item accessors and adders go through here,
// whereas Pack, the getVar* getters and the match helpers treat a missing list as empty.
TZpList& TRange::list() const {
  if (!items) throw ZpErrorManager(kRangeSection, kErrNoList);
  return *items;
}

// Lines are joined with CR LF and no trailing separator. Only kRangeNumeric packs numbers;
// undecided and string ranges pack their texts. An item that packs to nothing still leaves an
// empty line, which UnPack skips.
Text TRange::Pack() const {
  Text out;
  if (!items) return out;
  const bool numeric = itemType == kRangeNumeric;
  bool first = true;
  for (const TZpBaseObject* object : *items) {
    const auto* item = static_cast<const TRangeItem*>(object);
    if (!first) out += u"\r\n";
    first = false;
    out += numeric ? item->packNumeric() : item->packString();
  }
  return out;
}

// Uses only the first item, as "min - max", which reads back through the dash rule as one closed
// interval. String ranges and empty lists give an empty text.
Text TRange::PackVersion12() const {
  if (!items || items->empty() || itemType == kRangeString) return {};
  const auto* item = items->at<TRangeItem>(0);
  return ToString(item->min) + u" - " + ToString(item->max);
}

// An empty text returns true without touching or needing the list. Otherwise list() may raise 101,
// and the items read are appended in line order by Add, not sorted, after any items already held.
// E.g. "1-3\r\n\r\n7" adds two items.
bool TRange::UnPack(TextView text) {
  if (text.empty()) return true;
  TZpList& target = list();
  std::size_t pos = 0;
  // Using <= lets the last line be read even when it has no terminator; once pos passes the end of
  // the text the loop stops.
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", pos);
    if (end == TextView::npos) end = text.size();
    const TextView line = text.substr(pos, end - pos);
    // CR LF ends one line, as do a lone CR or LF.
    pos = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
    if (Trim(line).empty()) continue;
    auto item = std::make_unique<TRangeItem>();
    bool read = false;
    try {
      read = item->unPack(itemType, line);
    } catch (const ZpErrorManager&) {
      // The line goes into errorText so the caller that handles the error can
      // tell which line of the clause was refused.
      errorText = lineRefused(line);
      throw;
    }
    if (!read) {
      errorText = lineRefused(line);
      return false;
    }
    target.Add(std::move(item));
  }
  return true;
}

int TRange::getNRangeItems() const { return list().Count(); }

TRangeItem* TRange::getRangeItem(int index) const { return list().at<TRangeItem>(index); }

void TRange::removeRangeItem(TRangeItem* item) { list().Remove(item); }

// Takes ownership of the raw pointer.
void TRange::addRangeItem(TRangeItem* item) { addRangeItem(std::unique_ptr<TRangeItem>(item)); }

// Inserts before the first item whose min (sMin for string ranges) is strictly greater, so equal
// keys keep their insertion order. E.g. with mins 1, 5, 5 a new 5 goes to index 3. A null item is
// ignored, but only after list() has had the chance to raise.
void TRange::addRangeItem(std::unique_ptr<TRangeItem> item) {
  TZpList& target = list();
  if (!item) return;
  const bool text = itemType == kRangeString;
  int position = target.Count();
  for (int i = 0; i < target.Count(); ++i) {
    const auto* existing = target.at<TRangeItem>(i);
    const bool greater = text ? existing->sMin > item->sMin : existing->min > item->min;
    if (greater) {
      position = i;
      break;
    }
  }
  target.Insert(position, item.release());
}

// Only single-value sets on a non-string range are accepted; an undecided range becomes numeric.
// The returned pointer stays owned by the list.
TRangeItem* TRange::addItem(TRangeItemSet set, double value, double nRecode) {
  if (!isSingleValueSet(set) || itemType == kRangeString) return nullptr;
  if (itemType == kRangeUndecided) itemType = kRangeNumeric;
  auto item = std::make_unique<TRangeItem>(set, value, value, nRecode);
  TRangeItem* raw = item.get();
  addRangeItem(std::move(item));
  return raw;
}

TRangeItem* TRange::addItem(TRangeItemSet set, double min, double max, double nRecode) {
  // The !(min <= max) form also refuses NaN bounds.
  if (!isIntervalSet(set) || !(min <= max) || itemType == kRangeString) return nullptr;
  if (itemType == kRangeUndecided) itemType = kRangeNumeric;
  auto item = std::make_unique<TRangeItem>(set, min, max, nRecode);
  TRangeItem* raw = item.get();
  addRangeItem(std::move(item));
  return raw;
}

// Uses getCompactMin, so an empty list raises on its first index; string ranges and a missing list
// give 0.
double TRange::getVarMin() const {
  if (itemType == kRangeString || !items) return 0.0;
  return getCompactMin();
}

double TRange::getVarMax() const {
  if (itemType == kRangeString || !items) return 0.0;
  return getCompactMax();
}

// A missing list is created and only then marked numeric; an existing undecided list keeps its
// type. An empty list gets a one-point closed item, otherwise only item 0's min changes and the
// list is not re-sorted.
void TRange::setVarMin(double value) {
  if (itemType == kRangeString) return;
  if (!items) {
    items = std::make_unique<TZpList>(true);
    itemType = kRangeNumeric;
  }
  if (items->empty())
    items->Add(std::make_unique<TRangeItem>(kSetClosed, value, value));
  else
    items->at<TRangeItem>(0)->min = value;
}

void TRange::setVarMax(double value) {
  if (itemType == kRangeString) return;
  if (!items) {
    items = std::make_unique<TZpList>(true);
    itemType = kRangeNumeric;
  }
  if (items->empty())
    items->Add(std::make_unique<TRangeItem>(kSetClosed, value, value));
  else
    items->at<TRangeItem>(0)->max = value;
}

double TRange::getCompactMin() const {
  if (!items) return 0.0;
  double result = items->at<TRangeItem>(0)->min;  // an empty list raises its index error
  for (const TZpBaseObject* object : *items) result = std::min(result, static_cast<const TRangeItem*>(object)->min);
  return result;
}

double TRange::getCompactMax() const {
  if (!items) return 0.0;
  double result = items->at<TRangeItem>(0)->max;
  for (const TZpBaseObject* object : *items) result = std::max(result, static_cast<const TRangeItem*>(object)->max);
  return result;
}

// The +1 counts whole values: bounds 3 and 7 give 5.
double TRange::getCompactRange() const {
  if (!items) return 0.0;
  return getCompactMax() - getCompactMin() + 1.0;
}

// Starts from item 0, so an empty list raises. A one-sided item resets lo to the type's lowest (0
// unless vtReal) or hi to its highest, whatever earlier items held. An ALL item returns at once
// with the bounds gathered so far; e.g. vtInteger items 2..5 and "at least 10" give 2..4294967295.
std::unique_ptr<TRangeItem> TRange::combineRanges(eQorVarType type) const {
  const TZpList& source = list();
  const auto* first = source.at<TRangeItem>(0);
  double lo = first->min;
  double hi = first->max;
  for (const TZpBaseObject* object : source) {
    const auto* item = static_cast<const TRangeItem*>(object);
    switch (item->set) {
      case kSetOpen:
      case kSetOpenClosed:
      case kSetClosedOpen:
      case kSetClosed:
      case kSetEqual:
        lo = std::min(lo, item->min);
        hi = std::max(hi, item->max);
        break;
      case kSetAtMost:
      case kSetBelow:
        hi = std::max(hi, item->max);
        lo = type == vtReal ? RangeLowest(vtReal) : 0.0;
        break;
      case kSetAtLeast:
      case kSetAbove:
        lo = std::min(lo, item->min);
        hi = type == vtReal ? RangeHighest(vtReal) : kIntegerHighest;
        break;
      case kSetAll:
        return std::make_unique<TRangeItem>(kSetAll, lo, hi);
      default:
        break;
    }
  }
  return std::make_unique<TRangeItem>(kSetClosed, lo, hi);
}

// Returns the first match in list order, which addRangeItem keeps sorted by lower bound, so
// overlapping items resolve to the lowest one.
const TRangeItem* TRange::firstMatchNumeric(double x) const noexcept {
  if (!items) return nullptr;
  for (const TZpBaseObject* object : *items) {
    const auto* item = static_cast<const TRangeItem*>(object);
    if (item->isInRangeNumeric(x)) return item;
  }
  return nullptr;
}

const TRangeItem* TRange::firstMatchString(TextView x) const noexcept {
  if (!items) return nullptr;
  for (const TZpBaseObject* object : *items) {
    const auto* item = static_cast<const TRangeItem*>(object);
    if (item->isInRangeString(x)) return item;
  }
  return nullptr;
}

// Falls back to the default recode when one is set, otherwise to x itself; e.g. with no match and
// no default, 42 recodes to 42.
double TRange::nRecodeNumeric(double x) const {
  if (const TRangeItem* item = firstMatchNumeric(x)) return item->nRecode;
  return hasDefaultRecode ? nDefaultRecode : x;
}

Text TRange::sRecodeNumeric(double x) const {
  if (const TRangeItem* item = firstMatchNumeric(x)) return item->sRecode;
  return hasDefaultRecode ? sDefaultRecode : ToString(x);
}

double TRange::nRecodeAlpha(TextView s) const {
  if (const TRangeItem* item = firstMatchString(s)) return item->nRecode;
  if (hasDefaultRecode) return nDefaultRecode;
  // Without a match or default, an integer text recodes to its value and anything TryToInteger
  // refuses recodes to 0.
  long long value = 0;
  return TryToInteger(s, value) ? static_cast<double>(value) : 0.0;
}

Text TRange::sRecodeAlpha(TextView s) const {
  if (const TRangeItem* item = firstMatchString(s)) return item->sRecode;
  return hasDefaultRecode ? sDefaultRecode : Text(s);
}

bool TRange::isInRangeNumeric(double x) const noexcept { return firstMatchNumeric(x) != nullptr; }

bool TRange::isInRangeString(TextView x) const noexcept { return firstMatchString(x) != nullptr; }

// Copies are added through the sorted insert after any items already held, so the target must have
// a list.
void TRange::copyRange(const TRange* from) {
  if (from == nullptr || from == this || !from->items) return;
  for (const TZpBaseObject* object : *from->items) {
    auto copy = std::make_unique<TRangeItem>();
    copy->copyRangeItem(static_cast<const TRangeItem*>(object));
    addRangeItem(std::move(copy));
  }
}

// ------------------------------------------------------------ free functions

namespace {

// A bound text that is present and a number; a text that is not a number
// counts as absent, so a proposal never fails on a field's odd bounds.
bool presentNumber(const Text& text, double& value) {
  const Text t = Trim(text);
  return !t.empty() && parseNumber(t, value);
}

}  // namespace

// A numeric given value is returned as is. Otherwise hundreds, tens and ones of which mark present
// numeric low, high and avoid; 0 is proposed unless a present value is 0, else the next value
// above high (or low), stepping past avoid. E.g. low "0", high "5", avoid "6" gives 111 and
// proposes 7.
Text GetPossibleValue(const Text& low, const Text& high, const Text& avoid, const Text& given) {
  if (IsNumeric2(Trim(given))) return given;
  double l = 0.0, h = 0.0, a = 0.0;
  const bool hasL = presentNumber(low, l);
  const bool hasH = presentNumber(high, h);
  const bool hasA = presentNumber(avoid, a);
  const int which = 100 * static_cast<int>(hasL) + 10 * static_cast<int>(hasH) + static_cast<int>(hasA);
  const Text zero = u"0";
  switch (which) {
    case 0: return {};
    case 1: return a != 0.0 ? zero : Text(u"1");
    case 10: return h != 0.0 ? zero : Text(u"1");
    case 100: return l != 0.0 ? zero : Text(u"1");
    case 11:
      if (h != 0.0 && a != 0.0) return zero;
      return ToString(h + 1.0 == a ? a + 1.0 : h + 1.0);
    case 101:
      if (l != 0.0 && a != 0.0) return zero;
      return ToString(l + 1.0 == a ? a + 1.0 : l + 1.0);
    case 110:
      if (l != 0.0 && h != 0.0) return zero;
      return ToString(h + 1.0);
    default:  // 111
      if (l != 0.0 && h != 0.0 && a != 0.0) return zero;
      return ToString(h + 1.0 == a ? a + 1.0 : h + 1.0);
  }
}

// Counts the characters before the first '.', sign included: "123.45" gives 3, "-12" gives 3.
int GetPossibleSize(const Text& number) {
  const std::size_t pos = number.find(kDecimalSeparator);
  return static_cast<int>(pos == Text::npos ? number.size() : pos);
}

namespace {

// Both bounds present: whether low <= high; a text that is not a number
// makes the pair unacceptable instead of raising.
bool lowNotAboveHigh(const Text& low, const Text& high) {
  double l = 0.0, h = 0.0;
  if (!parseNumber(low, l) || !parseNumber(high, h)) return false;
  return !(l > h);
}

}  // namespace

// Both empty is refused, only a low bound is accepted, only a high bound is refused; with both,
// they must be numbers with low not above high.
bool ChequeoMinMaxRANGE(const Text& low, const Text& high) {
  if (low.empty() && high.empty()) return false;
  if (high.empty()) return true;
  if (low.empty()) return false;
  return lowNotAboveHigh(low, high);
}

// Unlike ranges, a recode with either bound empty is accepted.
bool ChequeoMinMaxRECODE(const Text& low, const Text& high) {
  if (low.empty() || high.empty()) return true;
  return lowNotAboveHigh(low, high);
}

// Moves the leading non-letters behind the rest and trims: "12 abc" becomes "abc12". A name with
// no ASCII letter gives an empty text.
Text DeleteFirstNumeric(const Text& name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char16_t c = name[pos];
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) break;
    ++pos;
  }
  if (pos == name.size()) return {};
  return Trim(name.substr(pos) + name.substr(0, pos));
}

}  // namespace zpdb
