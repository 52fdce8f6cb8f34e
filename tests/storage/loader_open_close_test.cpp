// A variable opened through a registered loader is closed through the same
// loader, and only then: the loader is chosen once, when the variable opens.
#include <memory>
#include <utility>

#include "dictionary/test_loader.hpp"
#include "storage/storage_support.hpp"

namespace zpdb::testing {
namespace {

// Counts the opens and closes of its source.
class CountingLoader : public testing_support::ClauseTestLoader {
 public:
  explicit CountingLoader(Text type) : ClauseTestLoader(std::move(type), false) {}
  bool openSource() override {
    open_ = true;
    ++opens;
    return true;
  }
  bool isSourceOpen() override { return open_; }
  void closeSource() override {
    open_ = false;
    ++closes;
  }

  int opens = 0;
  int closes = 0;

 private:
  bool open_ = false;
};

CountingLoader& countingLoader() {
  static CountingLoader* registered = [] {
    auto loader = std::make_unique<CountingLoader>(u"OPENCLOSE");
    loader->initDataImport();
    loader->registerIOFormat();
    return loader.release();  // owned by the registry
  }();
  return *registered;
}

TEST_F(StorageTest, ALoaderOpenedByTheVariableIsClosedByIt) {
  CountingLoader& loader = countingLoader();
  // Read from the loader's source, stored in a data file of its own.
  TZpVariable* sourced = makeVariable(u"INTEGER", u"PCK", 4);
  sourced->setDataProviderType(u"OPENCLOSE");
  ASSERT_TRUE(sourced->openVar());
  EXPECT_EQ(sourced->getLoader(), &loader);
  EXPECT_TRUE(loader.isSourceOpen());
  EXPECT_TRUE(sourced->closeVarFile());
  EXPECT_FALSE(loader.isSourceOpen()) << "opened by the provider type, it must close the same way";
  EXPECT_EQ(loader.closes, 1);
  EXPECT_EQ(sourced->getLoader(), nullptr);

  // Stored under the loader's type name but never opened through it: closing
  // the variable leaves the loader (which others may be reading) alone.
  ASSERT_TRUE(loader.openSource());
  TZpVariable* stored = makeVariable(u"INTEGER", u"OPENCLOSE", 4, "w.dat");
  EXPECT_TRUE(stored->closeVarFile());
  EXPECT_TRUE(loader.isSourceOpen());
  EXPECT_EQ(loader.closes, 1);
  loader.closeSource();
}

}  // namespace
}  // namespace zpdb::testing
