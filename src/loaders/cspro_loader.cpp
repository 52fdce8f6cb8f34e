// "CSPRO": CSPro fixed-column text data with its dictionary (text or JSON
// form). The dictionary is converted to a layout in memory; items keep their
// record as group, id items are shared by every record ("COMMON"), repeated
// items become one field per occurrence, and a numeric item with decimals
// but no item-level DecimalChar=Yes has implied decimals.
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
    return provider;
  }
  bool impliedDecimals(const TZpSourceField& field) const override {
    return !hasDecimalChar(decimalCharItems_, field.name);
  }

 private:
  std::set<Text> decimalCharItems_;
};

}  // namespace

std::unique_ptr<TSourceLoader> makeCsproLoader() { return std::make_unique<CsproLoader>(); }

}  // namespace zpdb
