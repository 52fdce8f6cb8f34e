// Value-label texts: the packed form read into a list (as a dictionary's
// value-label key gives it), then written in every form and the packed form
// read again.
#include "fuzz_support.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/platform/sectioned_file.hpp"
#include "zpdb/platform/string_list.hpp"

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
  return 0;
}
