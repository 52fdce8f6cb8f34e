// "ASCIIM" and "ASCII1": fixed-column text described by a layout file. Not a
// registered type: the build and the source command create it themselves.
#include "fixed_loader.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/source/layout_reader.hpp"

namespace zpdb {

namespace {

class LayoutLoader final : public FixedFileLoader {
 public:
  LayoutLoader() : FixedFileLoader(Text()) {}

  Text getDataSetId() override {
    const TZpDataProvider* p = provider();
    return p != nullptr && !p->getDataProviderId().empty() ? p->getDataProviderId()
                                                             : GetFileNameNoExt(getDataSourceName());
  }
  Text getDataSetType() override {
    const TZpDataProvider* p = provider();
    return p != nullptr && !p->getDataProviderType().empty() ? p->getDataProviderType() : Text(u"ASCIIM");
  }

 protected:
  // The build cuts a UTF-8 line of a layout's source by characters: so does
  // every reader of it (a line that is not valid UTF-8 is cut by bytes).
  bool characterColumns() const override { return true; }

  std::unique_ptr<TZpDataProvider> readDescription(Text& error) override {
    if (getSourceName().empty()) {
      error = u"no layout file named (or it does not exist)";
      return nullptr;
    }
    std::unique_ptr<TZpDataProvider> provider = readLayoutProvider(getSourceName(), error);
    if (!provider) error = getSourceName() + u": " + error;
    return provider;
  }
};

}  // namespace

std::unique_ptr<TSourceLoader> CreateLayoutLoader() { return std::make_unique<LayoutLoader>(); }

}  // namespace zpdb
