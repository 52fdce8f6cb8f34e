// "CSPRO": CSPro fixed-column text data with its dictionary (text or JSON
// form). The dictionary is converted to a layout in memory; items keep their
// record as group, id items are shared by every record ("COMMON"), repeated
// items become one field per occurrence, and a numeric item with decimals
// but no item-level DecimalChar=Yes has implied decimals. Columns count
// characters of UTF-8 lines for dictionaries of CSPro 7.0 and later (their
// data files are UTF-8 and an accented or CJK character takes one column),
// bytes for earlier versions; a line that is not valid UTF-8 is cut by bytes.
#include <set>

#include "builtin.hpp"
#include "cspro_description.hpp"
#include "fixed_loader.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb {

namespace {

class CsproLoader final : public FixedFileLoader {
 public:
  CsproLoader() : FixedFileLoader(Text()) {}

  Text getDataSetId() override { return GetFileNameNoExt(getDataSourceName()); }
  Text getDataSetType() override { return u"CSPRO"; }

 protected:
  std::unique_ptr<TZpDataProvider> readDescription(Text& error) override {
    CsproDescription description;
    const Text dictionary = dictionaryFor(getSourceName(), getDataSourceName());
    std::unique_ptr<TZpDataProvider> provider = readCsproDescription(dictionary, description, error);
    decimalCharItems_ = std::move(description.decimalCharItems);
    characterColumns_ = description.characterColumns;
    return provider;
  }
  bool characterColumns() const override { return characterColumns_; }
  bool impliedDecimals(const TZpSourceField& field) const override {
    return !hasDecimalChar(decimalCharItems_, field.name);
  }

 private:
  std::set<Text> decimalCharItems_;
  bool characterColumns_ = false;
};

}  // namespace

std::unique_ptr<TSourceLoader> makeCsproLoader() { return std::make_unique<CsproLoader>(); }

}  // namespace zpdb
