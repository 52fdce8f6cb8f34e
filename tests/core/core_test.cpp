// Start-up, type tables, number registry, identifiers and chart lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "zpdb/core/chart_lists.hpp"
#include "zpdb/core/identifiers.hpp"
#include "zpdb/core/number_registry.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/core/loader_registry.hpp"
#include "zpdb/platform/compiler_init.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/platform/string_list.hpp"

namespace zpdb {
namespace {

namespace fs = std::filesystem;

// A fresh settings directory per test; the library is started in it.
class CoreTest : public ::testing::Test {
 protected:
  // Runs after every test so the global tables are freed; one test also calls CloseSystemCore
  // itself, so the second call here has to be harmless.
  void TearDown() override { CloseSystemCore(); }
  // The settings directory as Text, the form InitSystemCore takes.
  Text dirText() const { return fromUtf8(dir_.string()); }
  // Declared before dir_ on purpose: members are initialised in declaration order, and dir_ is
  // copied from temp_.
  testing::TempDir temp_{"zpdb-core"};
  fs::path dir_ = temp_.path();
};

TEST_F(CoreTest, TablesExistOnlyBetweenStartAndClose) {
  // Before start-up the tables are null, and the lookups on them answer "not found" instead of
  // failing.
  ASSERT_EQ(_QorVariableTypes, nullptr);
  EXPECT_FALSE(IsReservedQor7Name(u"IF"));
  EXPECT_EQ(TypeTableIndexOf(_QorDataSetTypes, u"BIN"), -1);

  // A clean start in an empty settings directory reports no problems.
  EXPECT_TRUE(InitSystemCore(dirText(), false).empty());
  ASSERT_NE(_QorVariableTypes, nullptr);
  // Fixed entry counts: six variable types, 18 data-set types and ten provider types.
  EXPECT_EQ(_QorVariableTypes->Count(), 6);
  EXPECT_EQ(_QorDataSetTypes->Count(), 18);
  EXPECT_EQ(_DataProviderTypes->Count(), 10);
  EXPECT_GT(_ZpReserved->Count(), 0);
  EXPECT_NE(_pLoaderManager, nullptr);

  CloseSystemCore();
  EXPECT_EQ(_QorVariableTypes, nullptr);
  EXPECT_EQ(_QorDataSetTypes, nullptr);
  EXPECT_EQ(_DataProviderTypes, nullptr);
  EXPECT_EQ(_ZpReserved, nullptr);
  EXPECT_EQ(_pLoaderManager, nullptr);
}

TEST_F(CoreTest, TableLookupsIgnoreCaseAndKnowTheEmptyFormat) {
  // Each case gives a table, a text and the index TypeTableIndexOf must return, with -1 for a text
  // not in the table; the empty text is itself an entry of the data-set table, at index 16.
  InitSystemCore(dirText(), false);
  struct Case {
    TStringList* table;
    const char16_t* text;
    int index;
  } const cases[] = {
      {_QorVariableTypes, u"VARTYPENONE", 0}, {_QorVariableTypes, u"real", 2}, {_QorVariableTypes, u"Bool", 5},
      {_QorVariableTypes, u"DOUBLE", -1},     {_QorDataSetTypes, u"", 16},     {_QorDataSetTypes, u"bin", 1},
      {_QorDataSetTypes, u"utf8", 17},        {_QorDataSetTypes, u"BYTE", 13}, {_DataProviderTypes, u"csdb", 9},
      {_DataProviderTypes, u"LOOKUP", 4},     {_DataProviderTypes, u"XLS", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeTableIndexOf(c.table, c.text), c.index) << toUtf8(c.text);
  EXPECT_EQ(TypeTableText(_QorDataSetTypes, 9), u"UNI");
  // The data-set table has 18 entries, so index 18 is one past the end and raises ZpErrorManager.
  EXPECT_THROW(TypeTableText(_QorDataSetTypes, 18), ZpErrorManager);
}

TEST_F(CoreTest, NumberRegistryHandsOutLowestFreeNumbers) {
  // Only the registry is reset here; the tables are not needed.
  InitializeStructures();
  EXPECT_EQ(NumberAssignNew(), 0);
  EXPECT_EQ(NumberAssignNew(), 1);
  EXPECT_EQ(NumberAssignNew(), 2);
  // NumberAssign sets the given number and returns it, even when it is already set.
  EXPECT_EQ(NumberAssign(5), 5);
  EXPECT_EQ(NumberAssign(5), 5);  // assigning twice is allowed
  // NumberAssignNew hands out the lowest unset number: after 0, 1, 2 and 5 are set it yields 3 and
  // 4, then skips 5 and yields 6.
  EXPECT_EQ(NumberAssignNew(), 3);
  EXPECT_EQ(NumberAssignNew(), 4);
  EXPECT_EQ(NumberAssignNew(), 6);
  EXPECT_TRUE(NumberIsSet(5));
  EXPECT_FALSE(NumberIsSet(7));

  // Negative numbers and numbers from kNumberRegistrySize up are refused with -1 and never
  // reported as set.
  for (int outside : {-1, kNumberRegistrySize, kNumberRegistrySize + 7}) {
    EXPECT_EQ(NumberAssign(outside), -1) << outside;
    EXPECT_FALSE(NumberIsSet(outside)) << outside;
  }
  // The highest valid number is kNumberRegistrySize - 1.
  EXPECT_EQ(NumberAssign(kNumberRegistrySize - 1), kNumberRegistrySize - 1);

  // Start-up clears the registry again.
  InitializeStructures();
  EXPECT_FALSE(NumberIsSet(5));
  EXPECT_EQ(NumberAssignNew(), 0);
}

TEST_F(CoreTest, NumberRegistryReportsExhaustion) {
  InitializeStructures();
  for (int n = 0; n < kNumberRegistrySize; ++n) ASSERT_EQ(NumberAssignNew(), n);
  // With every number set, -1 signals that the registry is full.
  EXPECT_EQ(NumberAssignNew(), -1);
  // The registry is global, so it is cleared again to keep a full registry from reaching later
  // tests.
  InitializeStructures();
}

TEST_F(CoreTest, IdentifierRules) {
  InitSystemCore(dirText(), false);
  const Text illegal = u"has to start with a letter";
  const Text reserved = u"is a reserved name";
  struct Case {
    Text name;
    const Text* message;  // null: accepted
  } const cases[] = {
      {u"_a", nullptr},      {u"@x", nullptr},       {u"a~1", nullptr},     {u"Age_2", nullptr},
      {u"", &illegal},       {u"1a", &illegal},      {u"a b", &illegal},    {u"a-b", &illegal},
      {u"ca\u00F1a", &illegal}, {u"\u0416x", &illegal}, {u"~a", &illegal}, {Text(u"a\0b", 3), &illegal},
      {u"if", &reserved},    {u"While", &reserved},  {u"AND", &reserved},
  };
  for (const Case& c : cases) {
    // The result is empty for an accepted name; otherwise it is a message that starts with
    // "Identifier <name> " and contains the reason. Names may start with a letter, "_" or "@" and
    // contain "~" after the first character; empty, non-ASCII, spaced or hyphenated names are
    // refused, and the embedded zero character is kept by building the Text with an explicit
    // length of 3.
    const Text result = CheckIdentifierName(c.name);
    if (c.message == nullptr) {
      EXPECT_TRUE(result.empty()) << toUtf8(c.name) << ": " << toUtf8(result);
    } else {
      EXPECT_NE(result.find(*c.message), Text::npos) << toUtf8(c.name) << ": " << toUtf8(result);
      EXPECT_EQ(result.rfind(u"Identifier " + c.name + u" ", 0), 0U) << toUtf8(result);
    }
  }
  EXPECT_TRUE(IsReservedQor7Name(u"then"));
  // A reserved word must match whole, not as a prefix; "While" and "AND" above show the match
  // ignores case.
  EXPECT_FALSE(IsReservedQor7Name(u"thence"));
}

TEST_F(CoreTest, BadSettingsAreReportedAndStartUpStillCompletes) {
  // Settings file cut off in the middle of a value.
  std::ofstream(dir_ / "settings.xml") << "<settings><defaultStringSize>oops";
  const TProblemList problems = InitSystemCore(dirText(), false);
  // The broken file yields at least one problem, yet the type tables are still built.
  EXPECT_FALSE(problems.empty());
  ASSERT_NE(_QorDataSetTypes, nullptr);
  EXPECT_EQ(TypeTableIndexOf(_QorDataSetTypes, u"PCK"), 2);
}

TEST_F(CoreTest, CompilerAndEngineReceiveRegistrySettings) {
  // Setting values placed in _RcfGlobals are copied into _initCompiler and _InitEngine by the two
  // init calls.
  InitSystemCore(dirText(), false);
  _RcfGlobals.setDefaultStringSize(80);
  _RcfGlobals.setAutoWeight(true);
  _RcfGlobals.setSafety(false);
  _RcfGlobals.setWarning(3);
  _RcfGlobals.setPercentIndic(true);
  // Set beforehand to show the copy leaves fields other than the copied settings alone.
  _initCompiler.maxErrors = 42;
  InitSystemCompiler();
  InitDefaultEngine();
  EXPECT_EQ(_initCompiler.defaultStringSize, 80);
  EXPECT_EQ(_initCompiler.autoWeight, 1);
  EXPECT_EQ(_initCompiler.safety, 0);
  EXPECT_EQ(_initCompiler.warning, 3);
  EXPECT_EQ(_initCompiler.percentIndic, 1);
  EXPECT_EQ(_initCompiler.maxErrors, 42);  // other fields are left alone
  // The engine receives the default string size.
  EXPECT_EQ(_InitEngine, 80);
  _RcfGlobals.setDirty(false);  // do not write the changed settings back
}

TEST_F(CoreTest, ChartListsAreBuiltAndFreed) {
  // Built without InitSystemCore; the lists are independent of the type tables.
  LoadGraphTypeList();
  struct Case {
    TStringList* list;
    int count;
    const char16_t* first;
  } const cases[] = {
      {_GraphStyleTypeList, 8, nullptr},          {_GraphPointerTypeList, 8, u"Automatic"},
      {_GraphBarTypeList, 6, u"Rectangle"},       {_GraphMultibarTypeList, 4, u"Behind"},
      {_GraphTitleAlignList, 3, u"Left"},         {_GraphLegendAlignList, 4, u"Left"},
      {_GraphLegendTypeList, 4, u"Automatic"},    {_GraphLegendStyleList, 6, u"Plain"},
      {_GraphMarkStyleList, 10, u"No mark"},      {_GraphOutputTypeList, 4, u"Default"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.list, nullptr);
    EXPECT_EQ(c.list->Count(), c.count);
    // The style list's first entry is not checked, only its count.
    if (c.first != nullptr) {
      EXPECT_EQ(c.list->Strings(0), c.first);
    }
  }
  LoadGraphTypeList();  // reloading replaces the lists
  CloseGraphTypeList();
  // Closing sets each list pointer back to null.
  EXPECT_EQ(_GraphStyleTypeList, nullptr);
  EXPECT_EQ(_GraphOutputTypeList, nullptr);
}

}  // namespace
}  // namespace zpdb
