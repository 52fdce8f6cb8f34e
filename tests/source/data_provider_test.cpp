// TZpDataProvider: settings, opening and closing through the loader, lookups,
// the current record type and building a provider from a loader.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "import_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb::testing {
namespace {

using DataProviderTest = ImportTest;

// Each case starts from the same provider with its dirty flag cleared. Setting the same id again
// still marks it dirty, but an unchanged layout or data file name does not. Layout names compare
// case-sensitively, so "A.ddf" counts as a change. DATASETNONE and the unknown XLS leave the
// provider clean.
TEST_F(DataProviderTest, SettersMarkTheProviderChanged) {
  struct Case {
    const char* label;
    std::function<void(TZpDataProvider&)> change;
    bool dirty;
  };
  const std::vector<Case> cases = {
      {"id", [](auto& p) { p.setDataProviderId(u"X"); }, true},
      {"label", [](auto& p) { p.setDataProviderLabel(u"X"); }, true},
      {"sameIdAgain", [](auto& p) { p.setDataProviderId(u"ID"); }, true},
      {"type", [](auto& p) { p.setDataProviderType(u"dbase"); }, true},
      {"typeNone", [](auto& p) { p.setDataProviderType(u"DATASETNONE"); }, false},
      {"typeUnknown", [](auto& p) { p.setDataProviderType(u"XLS"); }, false},
      {"sameLayout", [](auto& p) { p.setLayoutFileName(u"a.ddf"); }, false},
      {"otherLayout", [](auto& p) { p.setLayoutFileName(u"A.ddf"); }, true},
      {"sameData", [](auto& p) { p.setDataFileName(u"a.dat"); }, false},
      {"otherData", [](auto& p) { p.setDataFileName(u"b.dat"); }, true},
      {"recordTypeStart", [](auto& p) { p.setRecordTypeStart(1); }, true},
      {"recordTypeSize", [](auto& p) { p.setRecordTypeSize(1); }, true},
      {"references", [](auto& p) { p.setReferences(0); }, true},
  };
  for (const Case& c : cases) {
    TZpDataProvider provider;
    provider.setDataProviderId(u"ID");
    provider.setDataProviderType(u"ASCIIM");
    provider.setLayoutFileName(u"a.ddf");
    provider.setDataFileName(u"a.dat");
    provider.setDirty(false);
    c.change(provider);
    EXPECT_EQ(provider.getDirty(), c.dirty) << c.label;
    // Only the "type" case moves the index, to dpDbase, from lowercase "dbase", so type names are
    // matched without regard to case. Rejected types keep dpAsciiM.
    EXPECT_EQ(provider.getDataProviderTypeIndex(), c.label == std::string("type") ? dpDbase : dpAsciiM) << c.label;
  }
  TZpDataProvider provider;
  // On a fresh provider this setter throws.
  EXPECT_THROW(provider.setRecordTypes(2), ZpErrorManager);
}

// Registers a test loader under ASCII1, so opening a provider of that type goes through it.
class OpenProviderTest : public DataProviderTest {
 protected:
  void SetUp() override {
    DataProviderTest::SetUp();
    loader = registerTestLoader(u"ASCII1");
    provider.setDataProviderType(u"ASCII1");
  }
  TestLoader* loader = nullptr;
  TZpDataProvider provider;
};

// Opening hands the data file name to the loader, prepares it once and leaves it open. The
// provider then reports the loader's extent.
TEST_F(OpenProviderTest, OpensAndClosesThroughTheLoader) {
  TempDir dir;
  const Text data = dir.write("data.txt", "abc");
  provider.setDataFileName(data);
  ASSERT_TRUE(provider.openDataProvider());
  EXPECT_EQ(loader->getDataSourceName(), data);
  EXPECT_EQ(loader->prepared, 1);
  EXPECT_TRUE(loader->open);
  EXPECT_EQ(provider.getSourceExtent(), 100);
  EXPECT_FALSE(provider.isClosed());

  // Closing copies the loader's closed state into the provider, then resets it on the loader.
  loader->closedState = true;
  ASSERT_TRUE(provider.closeDataProvider());
  EXPECT_TRUE(provider.getLoaderClosedState());
  EXPECT_FALSE(loader->closedState);
  EXPECT_FALSE(loader->open);
  EXPECT_TRUE(provider.isClosed());
}

// With neither a data file name nor an alternate, opening fails before the loader is opened. The
// alternate name is checked with find because it may come back expanded.
TEST_F(OpenProviderTest, UsesTheAlternateSourceAndFailsWithoutAny) {
  EXPECT_FALSE(provider.openDataProvider());
  EXPECT_EQ(loader->opens, 0);
  provider.setAlternateDataFileName(u"alternate.txt");
  EXPECT_TRUE(provider.openDataProvider());
  EXPECT_NE(loader->getDataSourceName().find(u"alternate.txt"), Text::npos);
}

// A failed dictionary read stops before prepare, and a failed open also returns false.
TEST_F(OpenProviderTest, ReturnsFalseWhenTheLoaderCannotReadOrOpen) {
  provider.setDataFileName(u"x.txt");
  loader->dictionaryOk = false;
  EXPECT_FALSE(provider.openDataProvider());
  EXPECT_EQ(loader->prepared, 0);
  loader->dictionaryOk = true;
  loader->failOpen = true;
  EXPECT_FALSE(provider.openDataProvider());
}

// An extent of zero throws ZpDataSet error 1, carrying the system's ENOENT text. The provider
// keeps that text as its message and leaves the loader closed.
TEST_F(OpenProviderTest, AnEmptySourceRaisesAndIsLeftClosed) {
  provider.setDataFileName(u"x.txt");
  loader->extent = 0;
  try {
    provider.openDataProvider();
    FAIL() << "no error";
  } catch (const ZpErrorManager& e) {
    EXPECT_EQ(e.getSection(), "ZpDataSet");
    EXPECT_EQ(e.getNumber(), 1);
    EXPECT_EQ(toUtf8(e.getParameter()), std::strerror(ENOENT));
  }
  EXPECT_EQ(toUtf8(provider.getMessageText()), std::strerror(ENOENT));
  EXPECT_FALSE(loader->open);
}

// With no loader registered for DBASE, both open and close throw error 1 naming the class, and
// findField returns null.
TEST_F(DataProviderTest, UnregisteredTypesRaiseAtOpenAndClose) {
  TZpDataProvider provider;
  provider.setDataProviderType(u"DBASE");
  provider.setDataFileName(u"x.dbf");
  for (const auto& call : std::vector<std::function<void()>>{[&] { provider.openDataProvider(); },
                                                             [&] { provider.closeDataProvider(); }}) {
    try {
      call();
      FAIL() << "no error";
    } catch (const ZpErrorManager& e) {
      EXPECT_EQ(e.getNumber(), 1);
      EXPECT_EQ(e.getParameter(), u"Class DBASE not registered");
    }
  }
  EXPECT_EQ(provider.findField(u"A", u"B"), nullptr);
}

// The blank value is one space per column of the field.
std::unique_ptr<TZpSourceField> makeField(const Text& name, const Text& record, int start, int size) {
  auto field = std::make_unique<TZpSourceField>();
  field->name = name;
  field->record = record;
  field->start = start;
  field->size = size;
  field->blankValue.assign(static_cast<std::size_t>(size), u' ');
  return field;
}

// getField is exact and case-sensitive, and among fields of the same name the first one added
// wins. getFieldFromRecord matches the record name without regard to case, and the field with an
// empty record is returned for "person".
TEST_F(DataProviderTest, FindsFieldsByExactNameAndRecord) {
  TZpDataProvider provider;
  EXPECT_EQ(provider.getField(u"AGE"), nullptr);
  EXPECT_EQ(provider.getFieldName(u"AGE"), u"");
  TZpSourceField* common = provider.addField(makeField(u"ID", u"", 1, 2));
  TZpSourceField* personAge = provider.addField(makeField(u"AGE", u"PERSON", 3, 2));
  TZpSourceField* householdAge = provider.addField(makeField(u"AGE", u"HOUSE", 3, 2));
  EXPECT_EQ(provider.getField(u"AGE"), personAge);
  EXPECT_EQ(provider.getField(u"age"), nullptr);
  EXPECT_EQ(provider.getFieldName(u"ID"), u"ID");
  EXPECT_EQ(provider.getFieldFromRecord(u"AGE", u"house"), householdAge);
  EXPECT_EQ(provider.getFieldFromRecord(u"ID", u"person"), common);
  EXPECT_EQ(provider.getFieldFromRecord(u"AGE", u"OTHER"), nullptr);
}

// The record type is read from columns 2-3, counting from 1, so "x20abc" gives "20". The type is
// the number of the record with that value, found by searching below the root into H's child. A
// line too short gives an empty value, and an unmatched value gives -1.
TEST_F(DataProviderTest, TheCurrentLineGivesTheRecordType) {
  TZpDataProvider provider;
  provider.setRecordTypeStart(2);
  provider.setRecordTypeSize(2);
  auto root = std::make_unique<TZpRecord>();
  TZpRecord* house = root->addChild(std::make_unique<TZpRecord>(u"H", u"", u"10"));
  house->number = 0;
  TZpRecord* person = house->addChild(std::make_unique<TZpRecord>(u"P", u"", u"20"));
  person->number = 1;
  provider.setRootRecord(std::move(root));
  EXPECT_EQ(provider.getRecord(u"P"), person);

  const struct {
    const char16_t* line;
    const char16_t* value;
    const char16_t* type;
  } cases[] = {{u"x20abc", u"20", u"1"}, {u"x10", u"10", u"0"}, {u"x1", u"", u"-1"},
               {u"", u"", u"-1"},        {u"x30", u"30", u"-1"}};
  for (const auto& c : cases) {
    provider.setCurrentLine(c.line);
    EXPECT_EQ(provider.getRecordTypeValue(), c.value) << toUtf8(c.line);
    EXPECT_EQ(provider.getRecordType(), c.type) << toUtf8(c.line);
    EXPECT_EQ(provider.getCurrentRecordTypeValue(), c.value);
  }
}

// Copying takes the loader's id, type and record-type layout (start 3, size 2). It skips the CSV
// dictionary and leaves the loader closed.
TEST_F(DataProviderTest, GenericGetFieldsFromCopiesTheLoadersFields) {
  TestLoader* loader = registerTestLoader(u"ASCIIM");
  TestField* age = loader->addTestField(u"AGE", gftReal, 4);
  age->start = 7;
  age->decimals = u"1";
  age->valueLabels = u"1 One\t2 Two";
  age->missing = u"99";
  age->notApplicable = u"98";
  age->rangeMin = u"0";
  age->rangeMax = u"120";
  age->group = u"PERSON";
  loader->addTestField(u"NAME", gftString, 20);

  TZpDataProvider provider;
  ASSERT_TRUE(provider.genericGetFieldsFrom(loader));
  EXPECT_EQ(provider.getDataProviderId(), u"TESTSET");
  EXPECT_EQ(provider.getDataProviderType(), u"ASCIIM");
  EXPECT_EQ(provider.getRecordTypeStart(), 3);
  EXPECT_EQ(provider.getRecordTypeSize(), 2);
  ASSERT_NE(provider.getRootRecord(), nullptr);
  EXPECT_EQ(loader->csvDictionaryCalls, 0);
  EXPECT_FALSE(loader->open);
  ASSERT_EQ(provider.getFields()->Count(), 2);
  const TZpSourceField* field = provider.getField(u"AGE");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->label, u"AGE label");
  EXPECT_EQ(field->start, 7);
  EXPECT_EQ(field->size, 4);
  // The decimals text "1" becomes the integer 1, and the tab-separated label text yields two value
  // labels.
  EXPECT_EQ(field->decimals, 1);
  EXPECT_EQ(field->getFieldType(), u"REAL");
  EXPECT_EQ(field->dataSetId, u"TESTSET");
  EXPECT_EQ(field->getDataProviderType(), u"ASCIIM");
  EXPECT_EQ(field->record, u"PERSON");
  EXPECT_EQ(field->getFieldValueLabels()->Count(), 2);
  EXPECT_EQ(field->missing, u"99");
  EXPECT_EQ(field->notApplicable, u"98");
  EXPECT_EQ(field->rangeMax, u"120");
  EXPECT_TRUE(provider.getField(u"NAME")->isString());
  // findField on NOPE and NAME returns the loader's own NAME field, not the provider's copy of it.
  EXPECT_EQ(provider.findField(u"NOPE", u"NAME"), loader->fieldByName(u"NAME"));
}

// A CSV source builds its own dictionary exactly once; the empty test loader gives no fields to
// copy.
TEST_F(DataProviderTest, CsvSourcesBuildTheirOwnFields) {
  TestLoader* loader = registerTestLoader(u"CSV");
  TZpDataProvider provider;
  ASSERT_TRUE(provider.genericGetFieldsFrom(loader));
  EXPECT_EQ(loader->csvDictionaryCalls, 1);
  EXPECT_EQ(provider.getFields()->Count(), 0);
}

// A failed open during copying throws error 14, and the loader is still closed once.
TEST_F(DataProviderTest, ASourceThatCannotBeOpenedRaisesWhenFieldsAreTaken) {
  TestLoader* loader = registerTestLoader(u"ASCIIM");
  loader->failOpen = true;
  TZpDataProvider provider;
  try {
    provider.genericGetFieldsFrom(loader);
    FAIL() << "no error";
  } catch (const ZpErrorManager& e) {
    EXPECT_EQ(e.getNumber(), 14);
    EXPECT_NE(e.getParameter().find(u"Unable to open source file"), Text::npos);
  }
  EXPECT_EQ(loader->closes, 1);
}

}  // namespace
}  // namespace zpdb::testing
