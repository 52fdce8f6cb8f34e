// Variable definition: type tables, sizes, bounds, file names and copies.
#include <gtest/gtest.h>

#include <fstream>

#include "model_fixture.hpp"
#include "zpdb/core/range.hpp"
#include "zpdb/core/value_label.hpp"
#include "zpdb/platform/error.hpp"

namespace zpdb {
namespace {

using testing::ModelTest;
using testing::TestWorkspace;

using VariableTest = ModelTest;

// A default-built variable holds -1 as its unset marker for number, tag, decimals and label
// offset, the none index in each type table, and no range, labels or workspace; setDirty throws
// ZpErrorManager because the variable has no entity that belongs to a workspace.
TEST_F(VariableTest, NewVariableDefaults) {
  TZpVariable v;
  EXPECT_EQ(v.getNumber(), -1);
  EXPECT_EQ(v.getTag(), -1);
  EXPECT_EQ(v.getVarDecimals(), -1);
  EXPECT_EQ(v.getDecimalScale(), 0.0F);
  EXPECT_EQ(v.getValueLabelsOffset(), -1);
  EXPECT_EQ(v.getVarTypeIndex(), vtNone);
  EXPECT_EQ(v.getDataSetTypeIndex(), dsNone);
  EXPECT_EQ(v.getDataProviderTypeIndex(), dpNone);
  EXPECT_EQ(v.getRange(), nullptr);
  EXPECT_EQ(v.getValueLabelList(), nullptr);
  EXPECT_EQ(v.getWorkspace(), nullptr);
  EXPECT_THROW(v.setDirty(true), ZpErrorManager);  // needs an entity of a workspace
}

// Each case sets INTEGER first and then the case text, so an unrecognised text (index -1) shows up
// as index and text both staying at INTEGER; recognised texts match in any case.
TEST_F(VariableTest, SetVarTypeStoresKnownTypes) {
  struct Case {
    const char16_t* text;
    int index;  // -1: unchanged
    bool numeric;
    bool string;
  } const cases[] = {
      {u"INTEGER", vtInteger, true, false}, {u"real", vtReal, true, false},  {u"String", vtString, false, true},
      {u"UNICODE", vtUnicode, false, false}, {u"bool", vtBool, false, false}, {u"VARTYPENONE", -1, false, false},
      {u"DOUBLE", -1, false, false},
  };
  for (const Case& c : cases) {
    TZpVariable v;
    v.setVarType(u"INTEGER");
    v.setVarType(c.text);
    // For VARTYPENONE and DOUBLE the index is -1, so the expected index falls back to the
    // vtInteger left by the first call.
    const int expected = c.index < 0 ? vtInteger : c.index;
    EXPECT_EQ(v.getVarTypeIndex(), expected) << toUtf8(c.text);
    // A recognised text is stored in the caller's spelling, e.g. "real" stays lower-case rather
    // than becoming "REAL".
    EXPECT_EQ(v.getVarType(), c.index < 0 ? Text(u"INTEGER") : Text(c.text)) << "keeps the caller's text";
    // The numeric and string predicates are checked only for recognised types; UNICODE and BOOL
    // count as neither numeric nor string.
    if (c.index >= 0) {
      EXPECT_EQ(v.isNumericVariable(), c.numeric) << toUtf8(c.text);
      EXPECT_EQ(v.isStringVariable(), c.string) << toUtf8(c.text);
    }
  }
  // Choosing REAL moves the decimals from -1 to 0, and the scale becomes 10 to the power 0, which
  // is 1.
  TZpVariable real;
  real.setVarType(u"real");
  EXPECT_EQ(real.getVarDecimals(), 0);
  EXPECT_EQ(real.getDecimalScale(), 1.0F);
}

// The stored column is the table index a text maps to, so aliases can share one: BOOL gives index
// 2, the same as PCK. Text kind starts at 5 in every case; among the cases only CHR, UNI and UTF8
// change it, to 0, 1 and 2.
TEST_F(VariableTest, SetDataSetTypeMapsAliasesAndTextKinds) {
  struct Case {
    const char16_t* text;
    int stored;  // -1: unchanged
    int textKind;
  } const cases[] = {
      {u"BIN", 1, 5},   {u"pck", 2, 5},    {u"CHR", 3, 0},  {u"UNI", 9, 1},   {u"UTF8", 17, 2},
      {u"BOOL", 2, 5},  {u"BYTE", 7, 5},   {u"", 16, 5},    {u"DBL", 8, 5},   {u"ASCII1", 15, 5},
      {u"DATASETNONE", -1, 5}, {u"XLS", -1, 5},
  };
  for (const Case& c : cases) {
    TZpVariable v;
    // LNG is set first so that an unrecognised text shows up as the index and text staying at
    // dsLng and "LNG".
    v.setDataSetType(u"LNG");
    v.setTextKind(5);
    v.setDataSetType(c.text);
    EXPECT_EQ(v.getDataSetTypeIndex(), c.stored < 0 ? dsLng : c.stored) << toUtf8(c.text);
    EXPECT_EQ(v.getDataSetType(), c.stored < 0 ? Text(u"LNG") : Text(c.text));
    EXPECT_EQ(v.getTextKind(), c.textKind) << toUtf8(c.text);
  }
}

// A lower-case "lookup" maps to dpLookup and is kept as written; the two texts that follow are not
// accepted as provider types and leave dpLookup in place.
TEST_F(VariableTest, SetDataProviderTypeWithoutSourceField) {
  TZpVariable v;
  v.setDataProviderType(u"lookup");
  EXPECT_EQ(v.getDataProviderTypeIndex(), dpLookup);
  EXPECT_EQ(v.getDataProviderType(), u"lookup");
  v.setDataProviderType(u"DATASETNONE");
  v.setDataProviderType(u"XLS");
  EXPECT_EQ(v.getDataProviderTypeIndex(), dpLookup);
}

// The decimal scale is 10 to the power of the decimals, so 3 gives 1000. Spaces and tabs around
// the extern format are trimmed, and the storage width follows the variable size.
TEST_F(VariableTest, DecimalsSizesAndFormats) {
  TZpVariable v;
  v.setVarDecimals(3);
  EXPECT_EQ(v.getVarDecimals(), 3);
  EXPECT_FLOAT_EQ(v.getDecimalScale(), 1000.0F);
  v.setExternFormat(u"  %8.2f \t");
  EXPECT_EQ(v.getExternFormat(), u"%8.2f");
  v.setVariableSize(12);
  EXPECT_EQ(v.getVariableSize(), 12);
  EXPECT_EQ(v.getStorageWidth(), 12);
}

// Both bounds read 0 while no range exists; setting the maximum creates the range, and the minimum
// set afterwards lands in it without losing the maximum.
TEST_F(VariableTest, BoundsLiveInTheRange) {
  TZpVariable v;
  EXPECT_EQ(v.getVarMin(), 0.0);
  EXPECT_EQ(v.getVarMax(), 0.0);
  v.setVarMax(9);
  ASSERT_NE(v.getRange(), nullptr);
  v.setVarMin(1);
  EXPECT_EQ(v.getVarMin(), 1.0);
  EXPECT_EQ(v.getVarMax(), 9.0);
}

// The file name is built from the prefix, with backslashes turned into slashes and the name part
// lower-cased while directories keep their case, then the number padded to the digit count of the
// highest number, then ".rbf": 7 with highest 120 gives "007", while 45 with highest 9 keeps both
// digits.
TEST_F(VariableTest, ProposedFileNames) {
  struct Case {
    const char16_t* prefix;
    int number;
    int highest;
    const char16_t* expected;
  } const cases[] = {
      {u"DIR\\V", 7, 120, u"DIR/v007.rbf"},
      {u"/Data/Census/R", 45, 9, u"/Data/Census/r45.rbf"},
      {u"X", 120, 120, u"x120.rbf"},
  };
  for (const Case& c : cases) {
    TZpVariable v;
    v.setNumber(c.number);
    v.setProposedFileNames(c.prefix, c.highest);
    EXPECT_EQ(v.getDataFileName(), c.expected) << toUtf8(c.prefix);
  }
  // cleanProposedFileNames also empties a file name that was set by hand.
  TZpVariable v;
  v.setDataFileName(u"keep.rbf");
  v.cleanProposedFileNames();
  EXPECT_TRUE(v.getDataFileName().empty());
}

// getIsOnDisk looks at the file system on every call: the same name answers false before the file
// is written and true after.
TEST_F(VariableTest, IsOnDiskWhenTheDataFileExists) {
  TZpVariable v;
  EXPECT_FALSE(v.getIsOnDisk());
  const auto path = dir_ / "v1.rbf";
  v.setDataFileName(fromUtf8(path.string()));
  EXPECT_FALSE(v.getIsOnDisk());
  std::ofstream(path) << "x";
  EXPECT_TRUE(v.getIsOnDisk());
}

// Sensitivity, sizes and the entity link are changed without raising the workspace's dirty flag,
// while a label change raises it; calling setDirty(false) on the variable clears the workspace
// flag as well.
TEST_F(VariableTest, OnlyIdentitySettersMarkDirty) {
  TestWorkspace ws;
  TZpEntity* e = addEntity(ws, nullptr, u"E");
  TZpVariable* v = addVariable(*e, u"V");
  ws.setDirty(false);
  v->setSensitive(true);
  v->setSensitiveCases(5);
  v->setExternSize(3);
  v->setVariableSize(3);
  v->setEntity(e);
  EXPECT_FALSE(ws.getDirtyFlag());
  v->setLabel(u"A label");
  EXPECT_TRUE(ws.getDirtyFlag());
  v->setDirty(false);
  EXPECT_FALSE(ws.getDirtyFlag());
}

// The source fills every field that copyVariable is expected to carry; the copy starts as a
// free-standing variable with no entity.
TEST_F(VariableTest, CopyVariableCopiesTheWholeDefinition) {
  TestWorkspace ws;
  TZpEntity* e = addEntity(ws, nullptr, u"PERSON");
  TZpVariable* src = addVariable(*e, u"AGE", u"EDAD");
  src->setLabel(u"Age");
  src->setDocumentation(u"Completed years");
  src->setNumber(12);
  src->setTag(3);
  src->setDataSetType(u"PCK");
  src->setVariableSize(7);
  src->setExternSize(3);
  src->setSensitive(true);
  src->setSensitiveCases(4);
  src->setExternFormat(u"%3d");
  src->setVarMin(0);
  src->setVarMax(120);
  src->setMissingCode(999);
  src->setNotApplicableCode(998);
  src->setHasNotApplicableCode(true);
  src->setValueLabelsOffset(77);
  src->setValueLabelList(std::make_unique<TZpList>(true));
  src->getValueLabelList()->Add(std::make_unique<TZpValueLabel>(u"0", u"Under one year"));
  src->setDataFileName(u"/db/v012.rbf");

  TZpVariable copy;
  copy.copyVariable(*src);
  EXPECT_EQ(copy.getName(), u"AGE");
  EXPECT_EQ(copy.getAlias(), u"EDAD");
  EXPECT_EQ(copy.getLabel(), u"Age");
  EXPECT_EQ(copy.getDocumentation(), u"Completed years");
  EXPECT_EQ(copy.getOriginalName(), u"AGE");
  EXPECT_EQ(copy.getNumber(), 12);
  EXPECT_EQ(copy.getTag(), 3);
  EXPECT_EQ(copy.getVarTypeIndex(), vtInteger);
  EXPECT_EQ(copy.getDataSetTypeIndex(), dsPck);
  EXPECT_EQ(copy.getVariableSize(), 7);
  EXPECT_EQ(copy.getExternSize(), 3);
  EXPECT_TRUE(copy.getSensitive());
  EXPECT_EQ(copy.getSensitiveCases(), 4);
  EXPECT_EQ(copy.getExternFormat(), u"%3d");
  EXPECT_EQ(copy.getMissingCode(), 999);
  EXPECT_EQ(copy.getNotApplicableCode(), 998);
  EXPECT_TRUE(copy.getHasNotApplicableCode());
  EXPECT_EQ(copy.getValueLabelsOffset(), 77);
  // The copy takes the source's entity link even though it was never added to that entity's list.
  EXPECT_EQ(copy.getEntity(), e);
  // The data file name is left empty, so writing through the copy cannot reach the source's data
  // file.
  EXPECT_TRUE(copy.getDataFileName().empty()) << "a copy never shares the data file";

  // Range and labels are deep copies.
  ASSERT_NE(copy.getRange(), nullptr);
  // A different range object, together with the source's later setVarMax(5) leaving 120 in the
  // copy, shows that the copy owns its own range.
  EXPECT_NE(copy.getRange(), src->getRange());
  EXPECT_EQ(copy.getVarMax(), 120.0);
  ASSERT_NE(copy.getValueLabelList(), nullptr);
  ASSERT_EQ(copy.getValueLabelList()->Count(), 1);
  // The value label is a separate object that carries the same text.
  EXPECT_NE(copy.getValueLabelList()->Items(0), src->getValueLabelList()->Items(0));
  EXPECT_EQ(copy.getValueLabelList()->at<TZpValueLabel>(0)->label, u"Under one year");
  src->setVarMax(5);
  EXPECT_EQ(copy.getVarMax(), 120.0);
}

// For each type, a value is stored through the matching store call, and CopyFrom must reproduce
// every view of it: integer, real, ANSI, Unicode and validity. The STRING case with text kind 1 is
// filled through the Unicode store and the other STRING case through the char store.
TEST_F(VariableTest, CopyFromCopiesTheCurrentValueByType) {
  struct Case {
    const char16_t* type;
    int textKind;
  } const cases[] = {{u"INTEGER", 0}, {u"BOOL", 0}, {u"REAL", 0}, {u"STRING", 0}, {u"STRING", 1}};
  for (const Case& c : cases) {
    TZpVariable src;
    src.setVarType(c.type);
    src.setTextKind(c.textKind);
    TZpVariable dst;
    dst.setVarType(c.type);
    dst.setTextKind(c.textKind);
    const Text type = c.type;
    if (type == u"STRING" && c.textKind == 1)
      src.storeStringUnicode(u"\u00D1and\u00FA");
    else if (type == u"STRING")
      src.storeStringChar("abc");
    else if (type == u"REAL")
      src.storeReal(2.5);
    else
      src.storeInteger(1);
    dst.CopyFrom(src);
    EXPECT_EQ(dst.getIntValue(), src.getIntValue()) << toUtf8(c.type);
    EXPECT_EQ(dst.getRealValue(), src.getRealValue()) << toUtf8(c.type);
    EXPECT_EQ(dst.getAnsiValue(), src.getAnsiValue()) << toUtf8(c.type);
    EXPECT_EQ(dst.getUnicodeValue(), src.getUnicodeValue()) << toUtf8(c.type);
    EXPECT_EQ(dst.getIsValid(), src.getIsValid()) << toUtf8(c.type);
  }
  // The flags are copied even when the type stores nothing.
  TZpVariable src;
  src.setValidNotApp(false);
  TZpVariable dst;
  dst.setValidNotApp(true);
  dst.CopyFrom(src);
  EXPECT_FALSE(dst.getIsValid());
  EXPECT_FALSE(dst.getIsNotApplicable());
}

}  // namespace
}  // namespace zpdb
