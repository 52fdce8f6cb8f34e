// Loading variables from sources: the conversion of a loader's value, a
// variable defined from a source field, lookup lists, the loader stepping
// path, and the readiness of a provider.
#include <gtest/gtest.h>

#include <string>

#include "source/import_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/source/data_provider.hpp"

namespace zpdb::testing {
namespace {

// The loader type of the tests (a registered type the source fields accept).
const Text kType = u"CSPRO";

// The three outcomes that a loaded value can have, as classOf tells them apart.
enum class Class { Valid, Missing, NotApplicable };

// A valid value wins. Otherwise the not-applicable flag decides between NotApplicable and Missing.
Class classOf(const TZpVariable& v) {
  if (v.getIsValid()) return Class::Valid;
  return v.getIsNotApplicable() ? Class::NotApplicable : Class::Missing;
}

class LoadingTest : public ImportTest {
 protected:
  // Each test registers a fresh test loader under kType; addField adds fields to both that loader
  // and the provider.
  void SetUp() override {
    ImportTest::SetUp();
    loader = registerTestLoader(kType);
  }

  // A loader field and its source field of the given generic type and size.
  TZpSourceField& addField(const Text& name, int genericType, int size) {
    loader->addTestField(name, genericType, size);
    auto field = std::make_unique<TZpSourceField>();
    field->name = name;
    // The generic loader type maps to a variable type name: string gives STRING, real gives REAL,
    // and any other type gives INTEGER.
    field->setFieldType(genericType == gftString ? u"STRING" : genericType == gftReal ? u"REAL" : u"INTEGER");
    field->size = size;
    field->setDataProviderType(kType);
    field->dataSetId = u"TESTSET";
    // The provider owns the field; the reference stays valid for as long as the provider keeps its
    // field list.
    return *provider.addField(std::move(field));
  }

  TestLoader* loader = nullptr;
  TZpDataProvider provider;
};

struct LoadCase {
  const char* name;
  int fieldType;
  int fieldSize;
  const char16_t* text;
  const char16_t* varType;
  int decimals;
  int start;       // 0: the whole field
  int externSize;
  Class expected;
  double number;        // INTEGER and REAL variables
  const char* string;   // STRING variables
};

TEST_F(LoadingTest, LoadInputDataConvertsEveryKindOfValue) {
  const LoadCase cases[] = {
      {"integer", gftInteger, 3, u"42", u"INTEGER", 0, 0, 3, Class::Valid, 42, ""},
      {"integer not a number", gftInteger, 3, u"4x", u"INTEGER", 0, 0, 3, Class::Missing, 0, ""},
      {"blank is not applicable", gftInteger, 3, u"   ", u"INTEGER", 0, 0, 3, Class::NotApplicable, 0, ""},
      {"loader missing code", gftInteger, 3, u"999", u"INTEGER", 0, 0, 3, Class::Missing, 0, ""},
      {"loader not-applicable code", gftInteger, 3, u"998", u"INTEGER", 0, 0, 3, Class::NotApplicable, 0, ""},
      {"real", gftReal, 5, u"12.5", u"REAL", 1, 0, 5, Class::Valid, 12.5, ""},
      {"implied decimals", gftString, 5, u"12345", u"REAL", 2, 0, 5, Class::Valid, 123.45, ""},
      {"explicit point kept", gftString, 5, u"123.4", u"REAL", 2, 0, 5, Class::Valid, 123.4, ""},
      {"explicit point of a whole number kept", gftString, 5, u"120.0", u"REAL", 2, 0, 5, Class::Valid, 120, ""},
      {"text not applicable", gftString, 3, u"N/A", u"STRING", 0, 0, 3, Class::NotApplicable, 0, ""},
      {"text missing", gftString, 3, u"???", u"INTEGER", 0, 0, 3, Class::Missing, 0, ""},
      {"number text padded", gftString, 3, u"7", u"STRING", 0, 0, 3, Class::Valid, 0, "  7"},
      {"word not padded", gftString, 3, u"ab", u"STRING", 0, 0, 3, Class::Valid, 0, "ab"},
      {"text to integer fails", gftString, 3, u"x1", u"INTEGER", 0, 0, 3, Class::Missing, 0, ""},
      {"part of a text field", gftString, 6, u"ABCDEF", u"STRING", 0, 3, 2, Class::Valid, 0, "CD"},
      {"part keeps leading zeros", gftInteger, 6, u"012345", u"INTEGER", 0, 1, 3, Class::Valid, 12, ""},
      {"part of digits as text", gftInteger, 6, u"012345", u"STRING", 0, 2, 3, Class::Valid, 0, "123"},
      {"integer field to text", gftInteger, 3, u"7", u"STRING", 0, 0, 3, Class::Valid, 0, "  7"},
      {"bool", gftInteger, 1, u"1", u"BOOL", 0, 0, 1, Class::Valid, 1, ""},
  };
  // Each case clears the loader's fields and the provider's field list first, so a new "F" is
  // built with no state left from earlier cases.
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    loader->openDataImport();
    provider.setFields(std::make_unique<TZpList>(true));
    TZpSourceField& source = addField(u"F", c.fieldType, c.fieldSize);
    source.notApplicable = u"N/A";
    source.missing = u"???";
    TestField* field = static_cast<TestField*>(loader->fieldByName(u"F"));
    field->missing = u"999";
    field->notApplicable = u"998";
    TZpVariable v;
    v.setVarType(c.varType);
    v.setVarDecimals(c.decimals);
    v.setSourceField(&source);
    v.setSourceLoader(loader);
    v.setExternSize(c.externSize);
    // Start 0 in a case means the whole field: the start becomes 1 and the field is not partial.
    // Otherwise start is 1-based, so start 3 with size 2 of "ABCDEF" gives "CD".
    v.setStart(c.start == 0 ? 1 : c.start);
    v.setPartialField(c.start != 0);
    // The loader field's text is set last, so loadInputData sees the fully configured variable.
    field->setAsString(c.text);
    ASSERT_TRUE(v.loadInputData());
    EXPECT_EQ(classOf(v), c.expected);
    // Only valid values have a result to compare; a STRING compares its text, a REAL its double,
    // and anything else its integer.
    if (c.expected != Class::Valid) continue;
    if (v.isStringVariable())
      EXPECT_EQ(v.getAnsiValue(), c.string);
    else if (v.getVarTypeIndex() == vtReal)
      EXPECT_DOUBLE_EQ(v.getRealValue(), c.number);
    else
      EXPECT_EQ(v.getIntValue(), static_cast<int>(c.number));
  }
}

TEST_F(LoadingTest, LoadInputDataFailsWithoutSourceOrLoaderField) {
  TZpVariable v;
  v.setVarType(u"INTEGER");
  // With no source field set, loading fails instead of reading anything.
  EXPECT_FALSE(v.loadInputData());
  TZpSourceField& source = addField(u"A", gftInteger, 2);
  v.setSourceField(&source);
  v.setSourceLoader(loader);
  // openDataImport clears the loader's field list, so the field named "A" can no longer be found
  // and the load must fail.
  loader->openDataImport();  // the loader's fields are gone
  EXPECT_FALSE(v.loadInputData());
  loader->addTestField(u"A", gftInteger, 2)->setAsString(u"17");
  ASSERT_TRUE(v.loadInputData()) << "a rebuilt field list is found again";
  EXPECT_EQ(v.getIntValue(), 17);
}

TEST_F(LoadingTest, ImportDefinesAFixedColumnVariableFromItsField) {
  TZpWorkspace ws;
  auto root = ws.newEntity();
  root->setName(u"ROOT");
  TZpEntity* entity = ws.setRootEntity(std::move(root));
  auto field = std::make_unique<TZpSourceField>();
  field->name = u"AGE";
  field->label = u"Age in years";
  field->setFieldType(u"INTEGER");
  field->size = 3;
  field->start = 10;
  field->setDataProviderType(u"ASCII1");
  field->dataSetId = u"SURVEY";
  field->rangeMin = u"0";
  field->rangeMax = u"120";
  field->missing = u"999";
  field->group = u"DEMOGRAPHY";
  TZpDataProvider ascii;
  ascii.setDataProviderId(u"SURVEY");
  TZpSourceField* source = ascii.addField(std::move(field));

  auto owned = std::make_unique<TZpVariable>(entity);
  TZpVariable& v = *entity->addVariable(std::move(owned));
  // import copies the field's name, label, type, range, missing code and group into the variable
  // and keeps a pointer to the source field.
  ASSERT_TRUE(v.import(&ascii, source)) << toUtf8(v.getLastError());
  EXPECT_EQ(v.getName(), u"AGE");
  EXPECT_EQ(v.getLabel(), u"Age in years");
  EXPECT_EQ(v.getVarTypeIndex(), vtInteger);
  EXPECT_EQ(v.getDataProviderTypeIndex(), dpAscii1);
  EXPECT_EQ(v.getFieldName(), u"AGE");
  // The variable's start is checked as 1, although the source field starts at 10.
  EXPECT_EQ(v.getStart(), 1);
  EXPECT_EQ(v.getExternSize(), 3);
  EXPECT_EQ(v.getVarMin(), 0);
  EXPECT_EQ(v.getVarMax(), 120);
  EXPECT_EQ(v.getMissingCode(), 999);
  EXPECT_EQ(v.getGroup(), u"DEMOGRAPHY");
  EXPECT_EQ(v.getSourceField(), source);
  // Import marks the source field as used and the workspace as changed.
  EXPECT_TRUE(source->used);
  EXPECT_FALSE(v.getPartialField());
  EXPECT_TRUE(ws.getDirtyFlag());

  // A provider type that cannot be imported.
  source->setDataProviderType(u"LOOKUP");
  TZpVariable other(entity);
  EXPECT_FALSE(other.import(&ascii, source));
}

TEST_F(LoadingTest, LookupListGivesValuesByKey) {
  TempDir dir{"zpdb-loading"};
  TZpVariable v;
  v.setVarType(u"STRING");
  // The file mixes CRLF and LF lines, a value with inner and trailing blanks, a key "1" next to
  // "01", and a line ("lonely") with no value.
  v.setDataFileName(dir.write("names.txt", "02  South Bank \r\n01 North\n1 x\nlonely\n"));
  v.readLookUp(u"01");
  // Before readLookupList, any key gives Missing.
  EXPECT_EQ(classOf(v), Class::Missing) << "no list loaded yet";
  ASSERT_TRUE(v.readLookupList());
  const struct {
    const char16_t* key;
    Class expected;
    const char* value;
  } cases[] = {{u"01", Class::Valid, "North"}, {u"02", Class::Valid, "South Bank"}, {u"1", Class::Valid, "x"},
               {u"03", Class::Missing, ""}, {u"0", Class::Missing, ""}};
  for (const auto& c : cases) {
    v.readLookUp(c.key);
    EXPECT_EQ(classOf(v), c.expected) << toUtf8(c.key);
    if (c.expected == Class::Valid) {
      EXPECT_EQ(v.getAnsiValue(), c.value);
    }
  }
  // An empty lookup file fails to load and leaves no list at all.
  v.setDataFileName(dir.write("empty.txt", ""));
  EXPECT_FALSE(v.readLookupList());
  EXPECT_EQ(v.getLookupList(), nullptr);
}

TEST_F(LoadingTest, WriteImportDataStepsTheLoader) {
  addField(u"AGE", gftInteger, 3);
  // Three rows; the last one is not a number.
  loader->rows = {{u"10"}, {u"20"}, {u"abc"}};
  loader->moveFirst();
  TZpVariable v;
  v.setVarType(u"INTEGER");
  v.setFieldName(u"AGE");
  v.writeImportData(kType);
  // After moveFirst, the first call gives 20, the second row, so each call advances the loader
  // before it reads.
  EXPECT_EQ(v.getIntValue(), 20);
  v.writeImportData(kType);
  // The row "abc" cannot become an integer and gives Missing.
  EXPECT_EQ(classOf(v), Class::Missing);
  v.writeImportData(kType);
  EXPECT_EQ(classOf(v), Class::Missing) << "past the last record";
  // A loader type that was never registered also gives Missing rather than an error.
  v.writeImportData(u"NOT_REGISTERED");
  EXPECT_EQ(classOf(v), Class::Missing);
  // Reading source data with the unregistered type throws ZpErrorManager.
  EXPECT_THROW(v.readSourceData(1), ZpErrorManager);
}

TEST_F(LoadingTest, ReferFieldsAndReadinessOfTheProvider) {
  TZpWorkspace ws;
  auto root = ws.newEntity();
  root->setName(u"ROOT");
  TZpEntity* entity = ws.setRootEntity(std::move(root));
  TZpSourceField& source = addField(u"A", gftInteger, 2);
  provider.setDataProviderType(kType);
  auto owned = std::make_unique<TZpVariable>(entity);
  TZpVariable& v = *entity->addVariable(std::move(owned));
  v.setDataProviderType(kType);
  v.setFieldName(u"A");
  v.setDataProvider(&provider);
  v.setSourceField(&source);
  v.setReferred(true);
  // referFields counts one referred variable. It marks the variable's source field as used and the
  // loader field of the same name as referred.
  EXPECT_EQ(entity->referFields(), 1);
  EXPECT_TRUE(source.used);
  EXPECT_TRUE(loader->fieldByName(u"A")->referred);

  EXPECT_TRUE(ws.setReferences(&provider));
  v.setFieldName(u"GONE");
  // A field name that the loader does not have makes setReferences fail.
  EXPECT_FALSE(ws.setReferences(&provider));
  loader->openDataImport();
  // With the loader's fields cleared it fails too, and it sets the error text checked next.
  EXPECT_FALSE(ws.setReferences(&provider));
  EXPECT_EQ(toUtf8(ws.getLastError()), "Error. Source not found");
  // A null provider is refused.
  EXPECT_FALSE(ws.setReferences(nullptr));
}

}  // namespace
}  // namespace zpdb::testing
