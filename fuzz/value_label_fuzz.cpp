// Value-label texts: the packed form read into a list (as a dictionary's
// value-label key gives it), then written in every form and the packed form
// read again, which must give the same entries.
#include "fuzz_support.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"
#include "zpdb/platform/text_utils.hpp"

ZPDB_FUZZ_TARGET(value_label) {
  using namespace zpdb;
  const Text text = fromUtf8(fuzz::bytes(data, size));
  TZpList list;
  SetValueLabels(&list, text);
  (void)PackListValueLabels(&list);
  (void)PackQuotedValueLabels(&list);
  TStringList exported;
  ExportValueLabels(&list, &exported);
  TZpList copy;
  copyValueLabels(&copy, &list);
  const Text packed = PackValueLabels(&copy);
  TZpList again;
  SetValueLabels(&again, packed);
  // The packed text reads back as the same entries, unless a code holds a
  // blank inside (the form ends a code at its first blank).
  bool blankInCode = false;
  for (const TZpBaseObject* object : copy) {
    const Text code = Trim(static_cast<const TZpValueLabel*>(object)->code);
    for (const char16_t c : code) blankInCode = blankInCode || c <= u' ' || c == u'\x7f';
  }
  ZPDB_FUZZ_CHECK(blankInCode || PackValueLabels(&again) == packed, "packed value labels read back differently");
  return 0;
}
