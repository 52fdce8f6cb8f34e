// The loader registry: registration, lookup by name and position, ownership, errors.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb::testing {
namespace {

using LoaderRegistryTest = ImportTest;

// Runs the call and returns the number of the ZpErrorManager it throws, after checking that the
// error belongs to the "DataImport" section. It returns 0 when nothing is thrown, so a test that
// expects a code fails visibly on a call that stays silent. Exceptions of other types pass
// through.
int errorNumber(const std::function<void()>& call) {
  try {
    call();
  } catch (const ZpErrorManager& e) {
    EXPECT_EQ(e.getSection(), "DataImport");
    return e.getNumber();
  }
  return 0;
}

// Positions follow the order of registration: "ASCIIM" is 0 and "Dbase" is 1. Names match whatever
// their case. Out-of-range positions such as 2 and -1 give nullptr instead of raising, and the
// empty name is simply not registered.
TEST_F(LoaderRegistryTest, FindsLoadersByNameIgnoringCaseAndByPosition) {
  TestLoader* a = registerTestLoader(u"ASCIIM");
  TestLoader* b = registerTestLoader(u"Dbase");
  EXPECT_EQ(GetNumClassLoaderRegistered(), 2);
  EXPECT_TRUE(IsTypeRegister(u"asciim"));
  EXPECT_FALSE(IsTypeRegister(u"SPSS"));
  EXPECT_TRUE(IsLoaderTypeRegistered(u"dBASE"));
  EXPECT_FALSE(IsLoaderTypeRegistered(u"SPSS"));
  EXPECT_FALSE(IsLoaderTypeRegistered(u""));
  EXPECT_EQ(GetDataClassLoader(u"DBASE"), b);
  EXPECT_EQ(GetDataClassLoader(0), a);
  EXPECT_EQ(GetDataClassLoader(1), b);
  EXPECT_EQ(GetDataClassLoader(2), nullptr);
  EXPECT_EQ(GetDataClassLoader(-1), nullptr);
}

// A second loader whose name differs only in case is refused with error 105. The parameter carries
// the name as it was given ("asciiM"), and the registry count stays at 1.
TEST_F(LoaderRegistryTest, SecondRegistrationOfATypeIsRefusedWhateverItsCase) {
  registerTestLoader(u"ASCIIM");
  bool deleted = false;
  auto duplicate = std::make_unique<TestLoader>(u"asciiM", &deleted);
  try {
    duplicate->registerIOFormat();
    FAIL() << "no error";
  } catch (const ZpErrorManager& e) {
    EXPECT_EQ(e.getNumber(), 105);
    EXPECT_EQ(e.getParameter(), u"asciiM");
  }
  EXPECT_EQ(GetNumClassLoaderRegistered(), 1);
  duplicate.reset();  // still the caller's: the registry did not take it
  // The flag is set by the loader's destructor, so it proves the caller's pointer still owned the
  // refused loader.
  EXPECT_TRUE(deleted);
}

// Destroying the registry deletes each registered loader, as the destructor flags show, and nulls
// _pLoaderManager.
TEST_F(LoaderRegistryTest, DestroyingTheRegistryDeletesEveryLoader) {
  bool first = false;
  bool second = false;
  registerTestLoader(u"ASCIIM", &first);
  registerTestLoader(u"DBASE", &second);
  DestroyDataClassLoader();
  EXPECT_EQ(_pLoaderManager, nullptr);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  DestroyDataClassLoader();  // a second call does nothing
}

// InitDataClassLoader hands back the registry that already exists instead of replacing it, so
// earlier registrations stay reachable.
TEST_F(LoaderRegistryTest, InitKeepsAnExistingRegistry) {
  TestLoader* loader = registerTestLoader(u"ASCIIM");
  TLoaderManager* before = _pLoaderManager;
  EXPECT_EQ(InitDataClassLoader(), before);
  EXPECT_EQ(GetDataClassLoader(u"ASCIIM"), loader);
}

TEST_F(LoaderRegistryTest, LookupsRaiseWithoutRegistryOrForUnknownTypes) {
  // With a registry in place, an unknown name raises 107.
  EXPECT_EQ(errorNumber([] { GetDataClassLoader(u"NOPE"); }), 107);
  DestroyDataClassLoader();
  // Once the registry is gone, IsTypeRegister, GetNumClassLoaderRegistered and RegisterLoader
  // raise 106. GetDataClassLoader raises 107 by name and also by position, whereas with a registry
  // an out-of-range position only returns nullptr.
  EXPECT_EQ(errorNumber([] { IsTypeRegister(u"X"); }), 106);
  EXPECT_FALSE(IsLoaderTypeRegistered(u"ASCIIM"));  // the question code without a registry asks: never raises
  EXPECT_EQ(errorNumber([] { GetNumClassLoaderRegistered(); }), 106);
  EXPECT_EQ(errorNumber([] { RegisterLoader(new TDataProviderProperties); }), 106);
  EXPECT_EQ(errorNumber([] { GetDataClassLoader(u"X"); }), 107);
  EXPECT_EQ(errorNumber([] { GetDataClassLoader(0); }), 107);
}

// Calling initDataImport twice adds the loader's type to _DataProviderTypes only once. The entry
// is appended at the old count and is found by its lower-case name.
TEST_F(LoaderRegistryTest, InitDataImportAddsTheTypeOnce) {
  TestLoader* loader = registerTestLoader(u"NEWTYPE");
  const int before = _DataProviderTypes->Count();
  loader->initDataImport();
  loader->initDataImport();
  EXPECT_EQ(_DataProviderTypes->Count(), before + 1);
  EXPECT_EQ(TypeTableIndexOf(_DataProviderTypes, u"newtype"), before);
}

}  // namespace
}  // namespace zpdb::testing
