// Variable definition checks and the choice of storage format and width.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dictionary/dictionary_support.hpp"
#include "support/temp_dir.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/core/type_tables.hpp"

namespace zpdb::testing {
namespace {

// A variable of a workspace with one provider and one source field.
struct Fixture {
  // The fixture keeps raw pointers to the provider, field and variable. The provider and field are
  // handed to the workspace, and the variable is created through it, so all three stay reachable
  // through ws for the fixture's lifetime.
  DictWorkspace ws;
  TZpDataProvider* provider = nullptr;
  TZpSourceField* field = nullptr;
  TZpVariable* variable = nullptr;

  // Builds a provider "P" with one source field "F", a "ROOT" entity, and one variable of the
  // given type and name (default "V"). The variable is bound to both the provider and the field,
  // so each test starts from a complete source binding.
  explicit Fixture(const Text& type, const Text& name = u"V") {
    auto p = std::make_unique<TZpDataProvider>();
    p->setDataProviderId(u"P");
    field = p->addField(std::make_unique<TZpSourceField>());
    field->name = u"F";
    // The pointer is read with get() before p is handed over with std::move, so it is captured
    // while p still holds the object.
    provider = p.get();
    ws.addDataProvider(std::move(p));
    TZpEntity* root = addEntity(ws, nullptr, u"ROOT");
    variable = addVariable(*root, name, type);
    variable->setDataProvider(provider);
    variable->setSourceField(field);
  }
};

// Runs the same setup once without and once with blankIsNotApplicable. A three-character text
// field gives a largest code of 999. The code after it, 1000, is the not applicable code and
// appears only when flagged. Missing is 1001 in both runs, so 1000 stays unused when the flag is
// off. Both runs return 2, and the report always names the default range.
TEST(DefinitionCheck, IntegerFromThreeCharacterTextFieldGetsDefaults) {
  for (const bool flagged : {false, true}) {
    Fixture f(u"INTEGER");
    f.field->setFieldType(u"STRING");
    f.field->blankIsNotApplicable = flagged;
    f.variable->setExternSize(3);
    Text messages;
    EXPECT_EQ(f.variable->loadCheckDefinition(messages), 2);
    EXPECT_EQ(f.variable->getVarMax(), 999);
    EXPECT_EQ(f.variable->getMissingText(), u"1001");
    EXPECT_EQ(f.variable->getHasNotApplicableCode(), flagged);
    EXPECT_EQ(f.variable->getNotApplicableText(), flagged ? u"1000" : u"");
    const std::string text = toUtf8(messages);
    EXPECT_NE(text.find("Default 0-999 will"), std::string::npos) << text;
    EXPECT_EQ(text.find("Not Applicable Value") != std::string::npos, flagged) << text;
  }
}

// One row per parameterised check. The name only labels the generated test.
struct CheckCase {
  const char* name;
  const char16_t* type;
  const char16_t* variableName;
  // Set as the storage width. The string cases show 511 is accepted and 512 is rejected.
  int size;
  const char16_t* notApplicable;
  const char16_t* missing;
  // When false, the test clears the data provider before checking.
  bool withSource;
  // Value loadCheckDefinition must return: 0 for the passing rows, 1 for every faulty row here.
  std::int16_t expected;
  const char* holds;    // text the report contains
  const char* lacks;    // text it must not contain (null: no check)
};

class DefinitionCheckCases : public ::testing::TestWithParam<CheckCase> {};

// Every case gets the range 1 TO 9 and the row's not applicable and missing texts, then is checked
// once. The report must contain holds and must not contain lacks, each only when that field is
// non-null.
TEST_P(DefinitionCheckCases, SeverityAndReport) {
  const CheckCase& c = GetParam();
  Fixture f(c.type, c.variableName);
  // Dropping the provider is what produces "Source Dataset not Defined" in the "no source" row.
  if (!c.withSource) f.variable->setDataProvider(nullptr);
  f.variable->setStorageWidth(c.size);
  f.variable->unpackRANGEClause(u"1 TO 9");
  // String variables are checked with range checking switched off.
  if (Text(c.type) == u"STRING") f.variable->setCheckRange(false);
  f.variable->setNotApplicableText(c.notApplicable);
  f.variable->setMissingText(c.missing);
  Text messages;
  EXPECT_EQ(f.variable->loadCheckDefinition(messages), c.expected) << toUtf8(messages);
  const std::string text = toUtf8(messages);
  if (c.holds != nullptr) {
    EXPECT_NE(text.find(c.holds), std::string::npos) << text;
  }
  if (c.lacks != nullptr) {
    EXPECT_EQ(text.find(c.lacks), std::string::npos) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionCheckCases,
    ::testing::Values(
        CheckCase{"complete", u"INTEGER", u"V", 0, u"98", u"99", true, 0, nullptr, "Error"},
        CheckCase{"highest passes", u"INTEGER", u"V", 0, u"HIGHEST", u"99", true, 0, nullptr, "Illegal"},
        CheckCase{"bad not applicable", u"INTEGER", u"V", 0, u"abc", u"99", true, 1, "Illegal not app value", nullptr},
        CheckCase{"bad missing", u"REAL", u"V", 0, u"", u"x9", true, 1, "Illegal missing value", nullptr},
        CheckCase{"nameless stops", u"INTEGER", u"???", 0, u"abc", u"", true, 1, "Definition check stops",
                  "Illegal"},
        CheckCase{"no source", u"STRING", u"V", 5, u"", u"", false, 1, "Source Dataset not Defined", nullptr},
        CheckCase{"string 511 passes", u"STRING", u"V", 511, u"", u"", true, 0, nullptr, "Error"},
        CheckCase{"string 512 too big", u"STRING", u"V", 512, u"", u"", true, 1, "maximum acceptable value 511",
                  nullptr},
        CheckCase{"unicode illegal", u"UNICODE", u"V", 5, u"", u"", true, 1, "Illegal variable type", nullptr}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
      // Test names may hold only letters, digits and underscores, so "string 511 passes" becomes
      // "string_511_passes".
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// An extern size of 0 means the text width is unknown. The default must stay nine digits rather
// than be derived from width 0, which would give the range 0 to 0.
TEST(DefinitionCheck, TextFieldOfUnknownWidthKeepsTheNineDigitDefault) {
  Fixture f(u"INTEGER");
  f.field->setFieldType(u"STRING");
  f.variable->setExternSize(0);
  EXPECT_EQ(f.variable->applyRangeDefault(), u"999999999") << "not a range of 0 to 0";
}

// The MISSING option and the range are set so the absent source field is the only fault the check
// can find.
TEST(DefinitionCheck, NoSourceFieldIsReported) {
  Fixture f(u"INTEGER");
  f.variable->setSourceField(nullptr);
  f.variable->unpackOPTIONSClause(u"MISSING 99");
  f.variable->unpackRANGEClause(u"1 TO 9");
  Text messages;
  EXPECT_EQ(f.variable->loadCheckDefinition(messages), 1);
  EXPECT_NE(toUtf8(messages).find("Source Field is not found"), std::string::npos);
}

// ------------------------------------------------------- storage choice

struct StorageCase {
  const char* name;
  const char16_t* type;
  // An empty string skips unpackRANGEClause, leaving the variable without a range.
  const char16_t* range;  // empty: none
  const char16_t* missing;
  int decimals;
  int expectedFormat;
  // Width is compared only when this is 0 or more.
  int expectedWidth;  // -1: not checked
  const char16_t* expectedType;
};

class StorageChoice : public ::testing::TestWithParam<StorageCase> {};

// Range, missing and decimals are set, and not applicable is cleared. setLoadParametersC12 then
// picks the storage format and width, and can change the variable type. Its messages are printed
// only when the format comparison fails.
TEST_P(StorageChoice, FormatAndWidth) {
  const StorageCase& c = GetParam();
  Fixture f(c.type);
  if (Text(c.range).size() > 0) f.variable->unpackRANGEClause(c.range);
  f.variable->setMissingText(c.missing);
  f.variable->setNotApplicableText(u"");
  f.variable->setVarDecimals(c.decimals);
  Text messages;
  f.variable->setLoadParametersC12(messages);
  EXPECT_EQ(f.variable->getStorageFormat(), c.expectedFormat) << toUtf8(messages);
  if (c.expectedWidth >= 0) {
    EXPECT_EQ(f.variable->getStorageWidth(), c.expectedWidth);
  }
  EXPECT_EQ(f.variable->getVarType(), c.expectedType);
}

// Integers that fit, such as -5 TO 5, keep INTEGER. Ranges reaching -40000 or 5000000000 are
// stored as doubles, and their type becomes REAL. BOOL uses codes 0 to 3, so two bits suffice.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageChoice,
    ::testing::Values(
        // Codes 1..99, not applicable 100 (default), missing 101: 7 bits.
        StorageCase{"integer packed", u"INTEGER", u"1 TO 99", u"101", 0, dsPck, 7, u"INTEGER"},
        StorageCase{"integer small negative", u"INTEGER", u"-5 TO 5", u"99", 0, dsInt, -1, u"INTEGER"},
        StorageCase{"integer far negative", u"INTEGER", u"-40000 TO 5", u"99", 0, dsDbl, -1, u"REAL"},
        StorageCase{"integer too large", u"INTEGER", u"0 TO 5000000000", u"1", 0, dsDbl, -1, u"REAL"},
        StorageCase{"integer without range", u"INTEGER", u"", u"", 0, dsDbl, -1, u"INTEGER"},
        // Stored as a double, not as a 32-bit integer that would drop the decimals.
        StorageCase{"real without range", u"REAL", u"", u"", 2, dsDbl, -1, u"REAL"},
        StorageCase{"real with decimals", u"REAL", u"0 TO 100", u"", 2, dsDbl, -1, u"REAL"},
        StorageCase{"real whole numbers", u"REAL", u"0 TO 100", u"", 0, dsPck, 7, u"REAL"},
        // Highest code exactly 2^7 - 1 (not applicable 126, missing 127): still 7 bits.
        StorageCase{"highest code fills the bits", u"REAL", u"0 TO 125", u"127", 0, dsPck, 7, u"REAL"},
        StorageCase{"bool", u"BOOL", u"", u"", 0, dsPck, 2, u"BOOL"}),
    [](const ::testing::TestParamInfo<StorageCase>& info) {
      // Same renaming as above so that spaces in case names yield valid test names.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// BOOL ignores any definition: range 0 to 1 with checking on, not applicable 2 with the flag set,
// and missing 3.
TEST(DefinitionCheck, BoolGetsFixedCodesAndRange) {
  Fixture f(u"BOOL");
  Text messages;
  f.variable->setLoadParametersC12(messages);
  EXPECT_EQ(f.variable->getNotApplicableCode(), 2);
  EXPECT_EQ(f.variable->getMissingCode(), 3);
  EXPECT_TRUE(f.variable->getHasNotApplicableCode());
  EXPECT_EQ(f.variable->getVarMin(), 0);
  EXPECT_EQ(f.variable->getVarMax(), 1);
  EXPECT_TRUE(f.variable->getCheckRange());
}

// A UTF-8 text kind selects dsUtf8, and the width is taken from the extern size of 12.
TEST(DefinitionCheck, TextFormatFollowsTextKindAndIllegalCodesStop) {
  Fixture f(u"STRING");
  f.variable->setExternSize(12);
  f.variable->setTextKind(tkUtf8);
  Text messages;
  f.variable->setLoadParametersC12(messages);
  EXPECT_EQ(f.variable->getStorageFormat(), dsUtf8);
  EXPECT_EQ(f.variable->getStorageWidth(), 12);

  Fixture g(u"INTEGER");
  g.variable->unpackRANGEClause(u"1 TO 9");
  g.variable->setMissingText(u"nine");
  // The format is preset to dsNone so the test can see that an illegal missing code leaves it
  // unchanged and is reported by value.
  g.variable->setStorageFormat(dsNone, {});
  Text warnings;
  g.variable->setLoadParametersC12(warnings);
  EXPECT_NE(toUtf8(warnings).find("illegal missing value nine"), std::string::npos) << toUtf8(warnings);
  EXPECT_EQ(g.variable->getStorageFormat(), dsNone) << "the choice stops at an illegal code";
}

// The totals span the special codes as well as the range: missing -1 and not applicable 20 widen
// 1..9 to -1..20. checkCodeInRange accepts 9 and rejects 10, so it does not use the totals.
TEST(DefinitionCheck, TotalsRangeTestAndTemporaryItems) {
  Fixture f(u"INTEGER");
  f.variable->unpackRANGEClause(u"1 TO 9");
  f.variable->setMissingCode(-1);
  f.variable->setNotApplicableCode(20);
  EXPECT_EQ(f.variable->getVarMinTotal(), -1);
  EXPECT_EQ(f.variable->getVarMaxTotal(), 20);
  EXPECT_TRUE(f.variable->checkCodeInRange(9));
  EXPECT_FALSE(f.variable->checkCodeInRange(10));

  // With not applicable on, createTemporaryRanges(true, true) leaves four range items, and the
  // missing code -1 then passes the range test. A second call with the first argument false must
  // not add another item.
  f.variable->setHasNotApplicableCode(true);
  f.variable->createTemporaryRanges(true, true);
  EXPECT_EQ(f.variable->getRange()->getNRangeItems(), 4);
  EXPECT_TRUE(f.variable->checkCodeInRange(-1));
  f.variable->createTemporaryRanges(false, true);
  EXPECT_EQ(f.variable->getRange()->getNRangeItems(), 4) << "one all-values item at most";
}

// Names a query reads must be identifiers and tell one entity, or one
// variable of an entity, from another: each fault is an error of the check,
// reported with the names at fault; the bound census itself is clean.
TEST(DefinitionCheck, NamesAreIdentifiersAndAliasesUnique) {
  // spoil damages one name or alias of the bound census. holds is the text the report must
  // contain, and it is empty for the undamaged case.
  struct Case {
    const char* name;
    std::function<void(DictWorkspace&)> spoil;
    const char* holds;
  };
  // Entities are found by name from the root entity, and variables by name within their entity. A
  // failed lookup is not guarded.
  const auto entity = [](DictWorkspace& ws, const Text& name) { return ws.getRootEntity()->retrieveEntity(name); };
  const auto variable = [&](DictWorkspace& ws, const Text& e, const Text& v) {
    return entity(ws, e)->retrieveVariable(v);
  };
  const std::vector<Case> cases{
      {"clean", [](DictWorkspace&) {}, ""},
      {"entity alias is another entity's name", [&](DictWorkspace& ws) { entity(ws, u"PERSON")->setAlias(u"dwelling"); },
       "Alias dwelling is also the name of entity DWELLING"},
      {"two entities share an alias",
       [&](DictWorkspace& ws) {
         entity(ws, u"PERSON")->setAlias(u"P");
         entity(ws, u"SCHOOL")->setAlias(u"P");
       },
       "Alias P is also the alias of entity PERSON"},
      {"entity alias not an identifier", [&](DictWorkspace& ws) { entity(ws, u"PERSON")->setAlias(u"the people"); },
       "Entity alias: Identifier the people has to start with a letter"},
      {"variable name not an identifier", [&](DictWorkspace& ws) { variable(ws, u"PERSON", u"AGE")->setName(u"2010pop"); },
       "Variable: Identifier 2010pop has to start with a letter"},
      {"variable name with a dash",
       [&](DictWorkspace& ws) { variable(ws, u"PERSON", u"AGE")->setName(u"first-name"); },
       "Identifier first-name has to start"},
      {"variable alias is another variable's name",
       [&](DictWorkspace& ws) { variable(ws, u"PERSON", u"AGE")->setAlias(u"Sex"); },
       "Variable AGE (alias Sex) has the name or alias of another variable of the entity"},
  };
  // One temporary file is reused and overwritten by each case.
  TempDir dir("zpdb-names");
  const Text file = fromUtf8((dir.path() / "census.dic").string());
  for (const Case& c : cases) {
    // Saved and read back, as `zpdb check` reads it: the sources bound.
    std::unique_ptr<DictWorkspace> ws = buildBoundCensus();
    c.spoil(*ws);
    Text messages;
    // The damaged workspace must still save and read back. The check runs on the copy that was
    // read back, not on the damaged original.
    ASSERT_TRUE(ws->saveDefinition(file, messages)) << c.name;
    DictWorkspace back;
    ASSERT_TRUE(readDictionaryFile(file, back).ok()) << c.name;
    Text report;
    const std::int16_t code = back.loadCheckDefinition(report);
    const std::string text = toUtf8(report);
    // For the undamaged case only the absence of "Error" is required, and the returned code is not
    // compared.
    if (*c.holds == 0) {
      EXPECT_EQ(text.find("Error"), std::string::npos) << c.name << "\n" << text;
      continue;
    }
    // Every damaged case must return 1 and name the offending identifiers in the report.
    EXPECT_EQ(code, 1) << c.name << "\n" << text;
    EXPECT_NE(text.find(c.holds), std::string::npos) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace zpdb::testing
