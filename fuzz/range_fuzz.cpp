// Range texts: read into a range (numeric or textual by the first byte), then
// written in both forms, read back, and asked about values.
#include "fuzz_support.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/platform/error.hpp"

ZPDB_FUZZ_TARGET(range) {
  using namespace zpdb;
  if (size == 0) return 0;
  fuzz::startCore();
  const bool textual = (data[0] & 1) != 0;
  const Text text = fromUtf8(fuzz::bytes(data + 1, size - 1));
  TRange range;
  range.itemType = textual ? kRangeString : kRangeNumeric;
  try {
    (void)range.UnPack(text);
  } catch (const ZpErrorManager& e) {
    // The documented refusal of a bound that is not a number.
    ZPDB_FUZZ_CHECK(e.getSection() == "Range" && e.getNumber() == 103, "only the bad-number raise leaves UnPack");
    return 0;
  }
  for (int i = 0; i < range.getNRangeItems(); ++i) ZPDB_FUZZ_CHECK(range.getRangeItem(i) != nullptr, "items are held");
  const Text packed = range.Pack();
  (void)range.PackVersion12();
  for (double x : {-1.0, 0.0, 1.0, 7.5, 1e300}) {
    (void)range.isInRangeNumeric(x);
    (void)range.nRecodeNumeric(x);
    (void)range.sRecodeNumeric(x);
  }
  for (const char16_t* s : {u"", u"A", u"zz", u"10"}) {
    (void)range.isInRangeString(s);
    (void)range.nRecodeAlpha(s);
    (void)range.sRecodeAlpha(s);
  }
  // Combining is asked of numeric ranges with items only (as the writer of the separated keys does).
  if (!textual && range.getNRangeItems() > 0) (void)range.combineRanges((data[0] & 2) != 0 ? vtReal : vtInteger);
  TRange again;
  again.itemType = range.itemType;
  try {
    (void)again.UnPack(packed);
  } catch (const ZpErrorManager&) {
  }
  TRange copy;
  copy.copyRange(&range);
  return 0;
}
