// Load program support: instruction codes, pointer-file hooks, element codes
// and the flush of an element's variables, checked on the bytes written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storage_support.hpp"
#include "zpdb/core/type_tables.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/model/variable.hpp"

namespace zpdb::testing {
namespace {

// ---- instruction codes ----

struct CodeCase {
  // Each row gives a format, type and text kind and the four instruction codes expected for them.
  // -1 marks a code the variable does not have.
  const char16_t* format;
  const char16_t* type;
  int textKind;
  int write;
  int writeAdmin;
  int store;
  int load;
};

// Each row makes a width-4 variable and sets its text kind before any code is read, since the
// UTF8, UNI and LOOKUP rows differ by text kind.
class InstructionCodes : public StorageTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(InstructionCodes, FollowFormatAndType) {
  const CodeCase& c = GetParam();
  TZpVariable* v = makeVariable(c.type, c.format, 4);
  v->setTextKind(c.textKind);
  EXPECT_EQ(v->getWriteInstructionCode(), c.write);
  EXPECT_EQ(v->getWriteInstructionCodeAdmin(), c.writeAdmin);
  EXPECT_EQ(v->getStoreInstructionCode(), c.store);
  EXPECT_EQ(v->getLoadInstruction(), c.load);
}

// In this table the store and load codes follow the type (INTEGER and BOOL 69/35, REAL 70/36,
// STRING 71/34), except UNI STRING, which stores with 236, and LOOKUP, which stores with 0. The
// write codes follow the format; PCK STRING has only an admin write code.
INSTANTIATE_TEST_SUITE_P(
    Table, InstructionCodes,
    ::testing::Values(CodeCase{u"PCK", u"INTEGER", 0, 141, 141, 69, 35}, CodeCase{u"BIN", u"REAL", 0, 142, 142, 70, 36},
                      CodeCase{u"PCK", u"BOOL", 0, 141, 141, 69, 35}, CodeCase{u"PCK", u"STRING", 0, -1, 144, 71, 34},
                      CodeCase{u"PCK", u"UNICODE", 0, -1, -1, 69, 35}, CodeCase{u"CHR", u"INTEGER", 0, 144, 144, 69, 35},
                      CodeCase{u"UTF8", u"STRING", 2, 144, 144, 71, 34}, CodeCase{u"INT", u"REAL", 0, 145, 145, 70, 36},
                      CodeCase{u"LNG", u"STRING", 0, 146, 146, 71, 34}, CodeCase{u"SNG", u"BOOL", 0, 147, 147, 69, 35},
                      CodeCase{u"DBL", u"INTEGER", 0, 148, 148, 69, 35}, CodeCase{u"UNI", u"STRING", 1, 238, 238, 236, 34},
                      CodeCase{u"DBASE", u"INTEGER", 0, -1, -1, 69, 35},
                      CodeCase{u"LOOKUP", u"STRING", 5, -1, -1, 0, 34}));

// ---- pointer files ----

class PointerHooks : public StorageTest {
 protected:
  // Each call adds one more PERSON child under root, with its pointer file in dir_, and
  // initialises it before returning.
  TZpEntity* entity(const std::string& file) {
    auto e = ws_.newEntity();
    e->setName(u"PERSON");
    TZpEntity* added = root_->addChild(std::move(e));
    added->setPointerFileName(path(file));
    added->initializeEntity();
    return added;
  }
  // Decodes 4-byte little-endian entries; a trailing partial entry is ignored.
  static std::vector<int> entries(const Bytes& bytes) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
      out.push_back(static_cast<int>(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                                     (static_cast<std::uint32_t>(bytes[i + 3]) << 24)));
    return out;
  }
};

TEST_F(PointerHooks, RunningTotalsAreWhatTheReaderAnswers) {
  // genInitEntity must truncate an existing file, so the stale bytes must be gone afterwards.
  writeFile("p.ptr", bytesOf("stale contents"));
  TZpEntity* e = entity("p.ptr");
  ASSERT_TRUE(e->genInitEntity());
  EXPECT_EQ(fileSizeOf("p.ptr"), 0U);
  // Three parent elements holding 2, 0 and 3 elements.
  ASSERT_TRUE(e->genWritePtr());
  for (int count : {2, 2, 5}) {
    e->setElementCount(count);
    ASSERT_TRUE(e->genWritePtr());
  }
  // Entries stay in memory until the buffer fills or the entity is closed; close appends them and
  // frees the buffer.
  EXPECT_EQ(fileSizeOf("p.ptr"), 0U);  // still buffered
  ASSERT_TRUE(e->genCloseEntity());
  EXPECT_EQ(fileBytes("p.ptr"), bytesOf({0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0}));
  EXPECT_FALSE(e->hasPointerWriteBuffer());

  // A parent's slots run from the previous total plus 1 to its own total. The second parent gives
  // 3 to 2, an empty range; the third gives 3 to 5.
  ASSERT_TRUE(e->getStartEndSlot(2));
  EXPECT_EQ(e->getStartSlot(), 3);
  EXPECT_EQ(e->getEndSlot(), 2);
  ASSERT_TRUE(e->getStartEndSlot(3));
  EXPECT_EQ(e->getStartSlot(), 3);
  EXPECT_EQ(e->getEndSlot(), 5);
}

TEST_F(PointerHooks, FullBufferIsAppendedBeforeTheNextEntry) {
  TZpEntity* e = entity("big.ptr");
  ASSERT_TRUE(e->genInitEntity());
  // Filling the buffer exactly writes nothing yet. The file is written only when one more entry
  // arrives.
  for (int i = 0; i < TZpEntity::kPointerWriteEntries; ++i) {
    e->setElementCount(i);
    ASSERT_TRUE(e->genWritePtr());
  }
  EXPECT_EQ(fileSizeOf("big.ptr"), 0U);
  e->setElementCount(TZpEntity::kPointerWriteEntries);
  ASSERT_TRUE(e->genWritePtr());  // call 64,001
  // 256000 bytes is 64000 four-byte entries: the whole full buffer. The new entry is left
  // buffered, and close writes it as entry 64001.
  EXPECT_EQ(fileSizeOf("big.ptr"), 256000U);
  EXPECT_EQ(e->getPointerWriteCount(), 1);
  ASSERT_TRUE(e->genCloseEntity());
  const std::vector<int> all = entries(fileBytes("big.ptr"));
  ASSERT_EQ(all.size(), 64001U);
  EXPECT_EQ(all[63999], 63999);
  EXPECT_EQ(all[64000], 64000);
}

// Unlike a close that wrote entries, a close with nothing buffered writes nothing and does not
// free the buffer.
TEST_F(PointerHooks, CloseWithNothingBufferedWritesNothingAndKeepsTheBuffer) {
  TZpEntity* e = entity("e.ptr");
  ASSERT_TRUE(e->genInitEntity());
  ASSERT_TRUE(e->genCloseEntity());
  EXPECT_EQ(fileSizeOf("e.ptr"), 0U);
  EXPECT_TRUE(e->hasPointerWriteBuffer());
}

// With no file name, init fails with a fixed message, and the write and close calls then succeed
// without doing anything.
TEST_F(PointerHooks, EmptyNameOrUncreatableFileFails) {
  TZpEntity* e = entity("x.ptr");
  e->setPointerFileName(Text());
  EXPECT_FALSE(e->genInitEntity());
  EXPECT_EQ(e->getLastError(), u"Error initializing new pointer file. Empty file name");
  EXPECT_TRUE(e->genWritePtr());  // nothing to do
  EXPECT_TRUE(e->genCloseEntity());

  // A path in a missing directory cannot be created, so init fails and sets some error text.
  e->setPointerFileName(path("no-such-dir/x.ptr"));
  EXPECT_FALSE(e->genInitEntity());
  EXPECT_FALSE(e->getLastError().empty());
}

TEST_F(PointerHooks, FailedAppendKeepsTheEntries) {
  TZpEntity* e = entity("gone.ptr");
  ASSERT_TRUE(e->genInitEntity());
  e->setElementCount(4);
  ASSERT_TRUE(e->genWritePtr());
  // Removing the file after init makes the append at close fail. The buffered entry must still be
  // counted afterwards, not dropped.
  std::filesystem::remove(dir_ / "gone.ptr");  // the file vanished under the build
  EXPECT_FALSE(e->genCloseEntity());
  EXPECT_FALSE(e->getLastError().empty());
  EXPECT_EQ(e->getPointerWriteCount(), 1);
}

// ---- element codes ----

struct CodeCheckCase {
  const char16_t* loaded;
  bool accepted;
  const char16_t* after;  // the code variable's text after the check
};

class EntityCodes : public StorageTest, public ::testing::WithParamInterface<CodeCheckCase> {};

// The code variable is a 3-wide CHR string. Leading blanks become zeros ("  7" gives "007"), and
// letters, digits and underscore are kept. Trailing or inner blanks, a hyphen, an empty code or é
// are refused, and a refused text is left as loaded.
TEST_P(EntityCodes, AreNormalisedOrRejected) {
  TZpVariable* code = makeVariable(u"STRING", u"CHR", 3);
  root_->setCodeVariable(code);
  code->setStringValue(GetParam().loaded);
  EXPECT_EQ(root_->checkEntityCode(), GetParam().accepted);
  EXPECT_EQ(code->getStringValue(), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Table, EntityCodes,
                         ::testing::Values(CodeCheckCase{u"  7", true, u"007"}, CodeCheckCase{u"A_1", true, u"A_1"},
                                           CodeCheckCase{u"7 ", false, u"7 "}, CodeCheckCase{u"7 A", false, u"7 A"},
                                           CodeCheckCase{u"7-1", false, u"7-1"}, CodeCheckCase{u"", false, u""},
                                           CodeCheckCase{u" \u00e91", false, u" \u00e91"}));

// An entity without a code variable fails the check instead of accepting any code.
TEST_F(StorageTest, CodeCheckNeedsACodeVariable) { EXPECT_FALSE(root_->checkEntityCode()); }

TEST_F(StorageTest, ComputedCodesFollowTheElementCountAndResetClearsSelectableChildren) {
  // Each entity made here gets a 2-wide CHR code variable, and its selectable flag decides whether
  // genResetCode clears its code.
  auto make = [&](const Text& name, TZpEntity* parent, bool selectable) {
    auto e = ws_.newEntity();
    e->setName(name);
    TZpEntity* added = parent->addChild(std::move(e));
    added->setCodeVariable(makeVariable(u"STRING", u"CHR", 2, "code.dat", added));
    added->setSelectable(selectable);
    return added;
  };
  TZpEntity* household = make(u"HH", root_, true);
  TZpEntity* person = make(u"PERSON", household, true);
  TZpEntity* hidden = make(u"NOTE", household, false);

  // The computed code is the element count as text. Repeating with the same count leaves
  // getCodeChanged false, and a new count keeps the old code as the previous code.
  household->setElementCount(1);
  household->genLoadEntityCodeCompute();
  EXPECT_EQ(household->getCurrentCode(), u"1");
  EXPECT_TRUE(household->getCodeChanged());
  household->genLoadEntityCodeCompute();
  EXPECT_FALSE(household->getCodeChanged());
  household->setElementCount(2);
  household->genLoadEntityCodeCompute();
  EXPECT_EQ(household->getPreviousCode(), u"1");
  EXPECT_TRUE(household->getCodeChanged());

  person->setCurrentCode(u"3");
  hidden->setCurrentCode(u"9");
  // Reset clears the entity's current and previous codes and the code of its selectable child; the
  // non-selectable child keeps "9".
  household->genResetCode();
  EXPECT_TRUE(household->getCurrentCode().empty());
  EXPECT_TRUE(household->getPreviousCode().empty());
  EXPECT_TRUE(person->getCurrentCode().empty());
  EXPECT_EQ(hidden->getCurrentCode(), u"9");
}

// ---- writing codes and flushing variables ----

TEST_F(StorageTest, FlushWritesReferredVariablesAndLeavesThemNotApplicable) {
  // Four variables cover the cases: a PCK number with a not-applicable code, a CHR text with a
  // not-applicable text, a number in a CHR file with a decimal scale, and a variable that is never
  // referred.
  TZpVariable* age = makeVariable(u"INTEGER", u"PCK", 8, "age.dat");
  age->setNotApplicableCode(255);
  TZpVariable* name = makeVariable(u"STRING", u"CHR", 3, "name.dat");
  name->setNotApplicableText(u"NA");
  TZpVariable* weight = makeVariable(u"INTEGER", u"CHR", 3, "weight.dat");  // a number in a character file
  weight->setDecimalScale(1);
  TZpVariable* skipped = makeVariable(u"INTEGER", u"LNG", 4, "skipped.dat");
  for (TZpVariable* v : {age, name, weight, skipped}) ASSERT_TRUE(v->saveFileInit());
  for (TZpVariable* v : {age, name, weight}) v->setReferred(true);

  age->storeInteger(37);
  name->storeStringChar("Ann");
  weight->storeInteger(42);
  skipped->storeInteger(1);
  // Flushing writes each referred variable and then leaves it not applicable, so the second flush,
  // with nothing stored, writes the not-applicable values.
  ASSERT_TRUE(root_->genFlushVariable());
  EXPECT_FALSE(age->getIsValid());
  EXPECT_TRUE(age->getIsNotApplicable());
  ASSERT_TRUE(root_->genFlushVariable());  // nothing stored: not applicable
  for (TZpVariable* v : {age, name, weight, skipped}) ASSERT_TRUE(v->saveFileCommit());

  EXPECT_EQ(fileBytes("age.dat"), bytesOf({0, 0, 0xFF, 0x25}));  // 37 then 255, packed in the first word
  // "Ann" then "NA" padded to the width of 3, and for weight "042" then "000". The unreferred
  // variable gets no bytes even though a value was stored.
  EXPECT_EQ(fileBytes("name.dat"), bytesOf("AnnNA "));
  EXPECT_EQ(fileBytes("weight.dat"), bytesOf("042000"));
  EXPECT_EQ(fileSizeOf("skipped.dat"), 0U);
  // Two flushes of age: one valid value and one not applicable.
  EXPECT_EQ(age->getFlushedCount(), 2);
  EXPECT_EQ(skipped->getFlushedCount(), 0);
  EXPECT_EQ(age->getValidCount(), 1);
  EXPECT_EQ(age->getNotApplicableCount(), 1);
}

TEST_F(StorageTest, FlushWithoutWriterWritesNothingAndCodesAreWrittenAsText) {
  // A STRING variable in a PCK file, whose plain write code in the table above is -1. The flush
  // still returns true, counts it as flushed and leaves it not applicable.
  TZpVariable* packedText = makeVariable(u"STRING", u"PCK", 8, "s.dat");
  packedText->setReferred(true);
  ASSERT_TRUE(packedText->saveFileInit());
  packedText->storeStringChar("12");
  EXPECT_TRUE(root_->genFlushVariable());
  EXPECT_EQ(packedText->getFlushedCount(), 1);
  EXPECT_TRUE(packedText->getIsNotApplicable());

  TZpVariable* code = makeVariable(u"STRING", u"CHR", 2, "code.dat");
  root_->setCodeVariable(code);
  ASSERT_TRUE(code->saveFileInit());
  code->storeStringChar("07");
  // The code variable's text is written as it is, so the file holds exactly "07".
  ASSERT_TRUE(root_->genWriteCode());
  ASSERT_TRUE(code->saveFileCommit());
  EXPECT_EQ(fileBytes("code.dat"), bytesOf("07"));
}

TEST_F(StorageTest, FlushReportsAFailedWriterAndStillFlushesTheOthers) {
  TZpVariable* broken = makeVariable(u"STRING", u"CHR", 3, "broken.dat");
  TZpVariable* fine = makeVariable(u"STRING", u"CHR", 3, "fine.dat");
  for (TZpVariable* v : {broken, fine}) {
    v->setReferred(true);
    ASSERT_TRUE(v->saveFileInit());
  }
  // Width 0 makes only broken's write fail. The flush returns false and sets broken's error, but
  // fine is still flushed, and both are counted.
  broken->setStorageWidth(0);  // no valid element size any more
  EXPECT_FALSE(root_->genFlushVariable());
  EXPECT_FALSE(broken->getLastError().empty());
  EXPECT_EQ(fine->getFlushedCount(), 1);
  EXPECT_EQ(broken->getFlushedCount(), 1);
}

}  // namespace
}  // namespace zpdb::testing
