// TZpRecord: the record-type tree, items and references, keys and the
// dictionary-file form.
#include <gtest/gtest.h>

#include "import_support.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/source/record.hpp"
#include "zpdb/platform/error.hpp"
#include "zpdb/platform/file_system.hpp"
#include "zpdb/platform/label_stream.hpp"

namespace zpdb::testing {
namespace {

using RecordTest = ImportTest;

// Builds an owned record with the given name and value and an empty label.
std::unique_ptr<TZpRecord> rec(const char16_t* name, const char16_t* value = u"") {
  return std::make_unique<TZpRecord>(name, Text(), value);
}

// The names of a pre-order walk from `from`.
Text walk(const TZpRecord* from) {
  Text names;
  // The loop stops when preOrderNext returns null, so a walk from a record with later siblings
  // includes them, as in "DWELLHOUSEPERSONNOTE".
  for (const TZpRecord* r = from; r != nullptr; r = r->preOrderNext()) names += r->name;
  return names;
}

TEST_F(RecordTest, TreeOperationsKeepLinksAndOrder) {
  TZpRecord root(u"R");
  TZpRecord* a = root.addChild(rec(u"A"));
  TZpRecord* c = root.addChild(rec(u"C"));
  TZpRecord* b = root.insertChild(rec(u"B"), c);
  a->addChild(rec(u"a"));
  // A nullptr position appends, so D goes after C.
  root.insertChild(rec(u"D"), nullptr);
  // addBrother appends at the end of the sibling chain, which places E after D rather than
  // straight after C.
  c->addBrother(rec(u"E"));
  EXPECT_EQ(walk(&root), u"RAaBCDE");
  EXPECT_EQ(b->getParent(), &root);
  EXPECT_EQ(root.getFirstChild()->getBrother(), b);
  EXPECT_EQ(a->getFirstChild()->preOrderNextBrother(), b);
  EXPECT_EQ(root.getFirstChild()->getParent(), &root);

  TZpRecord stranger(u"X");
  // Inserting before a record that is not a child raises.
  EXPECT_THROW(root.insertChild(rec(u"Y"), &stranger), ZpErrorManager);

  // With false, deleteChild unlinks the child and hands it back with its brother and parent
  // cleared. With true it destroys the child and returns nullptr, which it also returns when no
  // direct child has the name.
  std::unique_ptr<TZpRecord> taken = root.deleteChild(u"B", false);
  ASSERT_EQ(taken.get(), b);
  EXPECT_EQ(taken->getBrother(), nullptr);
  EXPECT_EQ(taken->getParent(), nullptr);
  EXPECT_EQ(root.deleteChild(u"A", true), nullptr);  // first child, deleted with its subtree
  EXPECT_EQ(walk(&root), u"RCDE");
  EXPECT_EQ(root.deleteChild(u"a", true), nullptr);  // gone
  c->addChild(rec(u"c"));
  EXPECT_EQ(root.deleteChild(u"c", true), nullptr);  // a grandchild is not removed
  EXPECT_EQ(walk(&root), u"RCcDE");
}

// Searches the record's own subtree first, then the subtrees of its later siblings; earlier
// siblings and ancestors are never searched.
TEST_F(RecordTest, RetrieveSearchesTheSubtreeThenLaterSiblings) {
  TZpRecord root(u"R");
  TZpRecord* a = root.addChild(rec(u"A"));
  TZpRecord* common = a->addChild(rec(u"COMMON"));
  TZpRecord* b = root.addChild(rec(u"B"));
  TZpRecord* b1 = b->addChild(rec(u"B1"));
  EXPECT_EQ(root.retrieveRecord(u"B1"), b1);
  EXPECT_EQ(root.retrieveRecord(u"Common"), common);
  EXPECT_EQ(root.retrieveRecord(u"common"), nullptr);
  EXPECT_EQ(a->retrieveRecord(u"B1"), b1);   // later sibling's subtree
  EXPECT_EQ(b->retrieveRecord(u"A"), nullptr);  // not an earlier sibling
  EXPECT_EQ(b1->retrieveRecord(u"R"), nullptr);  // never upwards
}

// The caption is the name with the label in parentheses, or the name alone when there is no label.
TEST_F(RecordTest, CaptionsItemsAndKeys) {
  TZpRecord household(u"H", u"Household");
  EXPECT_EQ(household.nodeCaption(), u"H (Household)");
  EXPECT_EQ(TZpRecord(u"H").nodeCaption(), u"H");

  TZpSourceField dwelling, number;
  dwelling.name = u"DW";
  dwelling.start = 2;
  dwelling.size = 3;
  number.name = u"HH";
  number.start = 5;
  number.size = 2;
  auto ref = std::make_unique<TZpRecordReference>();
  ref->setSourceFieldReference(nullptr, &number);
  TZpRecordReference* item = ref.get();
  household.addRecordReferenceToList(std::move(ref));
  // getField finds only fields referenced by the record's items, so DW, which is used only as a
  // key, is not found.
  EXPECT_EQ(household.getField(u"HH"), &number);
  EXPECT_EQ(household.getField(u"DW"), nullptr);

  household.keyFields = {&dwelling};
  // The key joins each key field's columns: DW at 2-4 gives "001" and HH at 5-6 gives "02", so
  // both together give "00102". The parent key drops the last key field, which leaves "" when
  // there is only one.
  EXPECT_EQ(household.getKeyValue(u"2001   X"), u"001");
  EXPECT_EQ(household.getParentKeyValue(u"2001   X"), u"");
  household.keyFields = {&dwelling, &number};
  EXPECT_EQ(household.getKeyValue(u"200102X"), u"00102");
  EXPECT_EQ(household.getParentKeyValue(u"200102X"), u"001");
  household.keyFields = {&dwelling, nullptr};
  // A null key field makes getKeyValue raise, but the parent key never reaches that last entry and
  // still gives "001".
  EXPECT_THROW(household.getKeyValue(u"200102X"), ZpErrorManager);
  EXPECT_EQ(household.getParentKeyValue(u"200102X"), u"001");

  // Removal succeeds once; an item no longer in the list returns false.
  EXPECT_TRUE(household.removeRecordReferenceFromList(item));
  EXPECT_FALSE(household.removeRecordReferenceFromList(item));
  EXPECT_EQ(household.getItemCount(), 0);
}

// A field name resolves against the provider's fields and stores the provider. A record name
// resolves through the provider's root tree and leaves the provider null. Unknown names make
// setReferences return false.
TEST_F(RecordTest, ReferencesResolveToFieldsOrRecords) {
  TZpDataProvider provider;
  auto field = std::make_unique<TZpSourceField>();
  field->name = u"AGE";
  field->record = u"P";
  TZpSourceField* age = provider.addField(std::move(field));
  auto root = std::make_unique<TZpRecord>();
  TZpRecord* person = root->addChild(rec(u"P"));
  provider.setRootRecord(std::move(root));

  TZpRecordReference byField;
  byField.fieldName = u"AGE";
  ASSERT_TRUE(byField.setReferences(&provider));
  EXPECT_EQ(byField.field, age);
  EXPECT_EQ(byField.provider, &provider);
  EXPECT_EQ(byField.getName(), u"AGE");

  TZpRecordReference byRecord;
  byRecord.recordName = u"P";
  ASSERT_TRUE(byRecord.setReferences(static_cast<void*>(&provider)));
  EXPECT_EQ(byRecord.record, person);
  EXPECT_EQ(byRecord.provider, nullptr);
  EXPECT_EQ(byRecord.getName(), u"P");

  TZpRecordReference unknown;
  unknown.recordName = u"Q";
  EXPECT_FALSE(unknown.setReferences(&provider));
  unknown.fieldName = u"NOPE";
  EXPECT_FALSE(unknown.setReferences(&provider));
}

// A provider with key fields and a dwelling / household / person tree whose
// records carry items, keys and stored extras.
class RecordStreamTest : public RecordTest {
 protected:
  // Three COMMON key fields are created, and the tree is DWELL > HOUSE > PERSON with NOTE as a
  // sibling of the root. PERSON has one item naming its own record and one naming the PN field.
  // resolveReferences runs after setRootRecord because record items are found through the
  // provider's tree.
  void SetUp() override {
    RecordTest::SetUp();
    for (const char16_t* name : {u"DW", u"HH", u"PN"}) {
      auto field = std::make_unique<TZpSourceField>();
      field->name = name;
      field->record = u"COMMON";
      provider.addField(std::move(field));
    }
    auto root = std::make_unique<TZpRecord>(u"DWELL", u"Dwelling", u"1");
    root->minNumber = 1;
    root->maxNumber = 1;
    root->maxSize = 40;
    root->flagA = true;
    root->extra2 = 7;
    root->extraText = u"kept";
    root->keyFields = {provider.getField(u"DW")};
    TZpRecord* house = root->addChild(std::make_unique<TZpRecord>(u"HOUSE", u"Household", u"2"));
    house->flagB = true;
    house->keyFields = {provider.getField(u"DW"), provider.getField(u"HH")};
    TZpRecord* person = house->addChild(std::make_unique<TZpRecord>(u"PERSON", u"", u"3"));
    person->keyFields = {provider.getField(u"DW"), provider.getField(u"HH"), provider.getField(u"PN")};
    root->addBrother(std::make_unique<TZpRecord>(u"NOTE", u"Notes", u"9"));
    auto self = std::make_unique<TZpRecordReference>();
    self->recordName = u"PERSON";
    person->addRecordReferenceToList(std::move(self));
    auto pn = std::make_unique<TZpRecordReference>();
    pn->setSourceFieldReference(&provider, provider.getField(u"PN"));
    person->addRecordReferenceToList(std::move(pn));
    provider.setRootRecord(std::move(root));
    ASSERT_TRUE(provider.getRootRecord()->resolveReferences(&provider));
  }

  std::filesystem::path path() const { return dir.path() / "records.bin"; }

  TempDir dir;
  TZpDataProvider provider;
};

// The inner scope closes the written file before it is reopened for reading.
TEST_F(RecordStreamTest, WhatIsWrittenIsReadBack) {
  {
    File out = File::open(path(), OpenMode::Write);
    ASSERT_TRUE(provider.getRootRecord()->serializeOut(out));
  }
  File in = File::open(path(), OpenMode::Read);
  auto copy = std::make_unique<TZpRecord>();
  ASSERT_TRUE(copy->serializeIn(&provider, in));
  EXPECT_EQ(walk(copy.get()), u"DWELLHOUSEPERSONNOTE");
  EXPECT_EQ(copy->label, u"Dwelling");
  EXPECT_EQ(copy->value, u"1");
  EXPECT_TRUE(copy->flagA);
  // flagB was set only on HOUSE, so it reads back false on the root.
  EXPECT_FALSE(copy->flagB);
  EXPECT_EQ(copy->minNumber, 1);
  EXPECT_EQ(copy->maxNumber, 1);
  EXPECT_EQ(copy->maxSize, 40);
  EXPECT_EQ(copy->extra2, 7);
  EXPECT_EQ(copy->extraText, u"kept");
  const TZpRecord* house = copy->getFirstChild();
  EXPECT_TRUE(house->flagB);
  EXPECT_EQ(house->getParent(), copy.get());
  const TZpRecord* person = house->getFirstChild();
  ASSERT_EQ(person->keyFields.size(), 3u);
  EXPECT_EQ(person->keyFields[2], provider.getField(u"PN"));
  ASSERT_EQ(person->getItemCount(), 2);
  EXPECT_EQ(person->getItem(1)->field, provider.getField(u"PN"));
  // The root's sibling is read back with no parent.
  EXPECT_EQ(copy->getBrother()->name, u"NOTE");
  EXPECT_EQ(copy->getBrother()->getParent(), nullptr);
  // serializeIn leaves record items unresolved; they resolve once the copy is installed as the
  // provider's root.
  EXPECT_EQ(person->getItem(0)->record, nullptr);  // record items resolve once the tree is in place
  TZpRecord* tree = copy.get();
  provider.setRootRecord(std::move(copy));
  ASSERT_TRUE(tree->resolveReferences(&provider));
  EXPECT_EQ(person->getItem(0)->record, person);
}

// The hand-written stream holds three labels (name, label and value) and eight short integers.
// Judging from the read-back, the first sets flagA, the fourth maxNumber and the fifth maxSize.
// These are followed by one record-named item, no key fields, and a child name and a sibling name.
TEST_F(RecordStreamTest, TheOlderFormLinksEmptyRecords) {
  // The older form: a record without key fields whose child and sibling are named only.
  {
    File out = File::open(path(), OpenMode::Write);
    for (const char16_t* text : {u"OLD", u"Old record", u"5"}) ASSERT_TRUE(SerializeOutLabel(out, text));
    for (int n : {1, 0, 0, 2, 10, 0, 0, 0}) ASSERT_TRUE(WriteShortInteger(out, n));
    ASSERT_TRUE(SerializeOutLabel(out, u""));
    ASSERT_TRUE(WriteShortInteger(out, 1));  // one reference, by record name
    ASSERT_TRUE(WriteShortInteger(out, 0));
    ASSERT_TRUE(SerializeOutLabel(out, u"OTHER"));
    ASSERT_TRUE(WriteShortInteger(out, 0));  // no key fields
    ASSERT_TRUE(SerializeOutLabel(out, u"CHILD"));
    ASSERT_TRUE(SerializeOutLabel(out, u"NEXT"));
  }
  File in = File::open(path(), OpenMode::Read);
  TZpRecord old;
  ASSERT_TRUE(old.serializeInXXX(in));
  EXPECT_EQ(old.name, u"OLD");
  EXPECT_TRUE(old.flagA);
  EXPECT_EQ(old.maxNumber, 2);
  EXPECT_EQ(old.maxSize, 10);
  EXPECT_EQ(old.getItem(0)->recordName, u"OTHER");
  ASSERT_NE(old.getFirstChild(), nullptr);
  // The child is linked under OLD with an empty name, so the written names "CHILD" and "NEXT" are
  // not kept.
  EXPECT_EQ(old.getFirstChild()->name, u"");
  EXPECT_EQ(old.getFirstChild()->getParent(), &old);
  ASSERT_NE(old.getBrother(), nullptr);
}

// The read fails in four cases: key fields that a provider lacking them cannot resolve, any key
// fields at all in the older form, a negative count after the header, and a file cut short.
TEST_F(RecordStreamTest, BadStreamsFailTheRead) {
  {  // key fields the provider does not know
    File out = File::open(path(), OpenMode::Write);
    ASSERT_TRUE(provider.getRootRecord()->serializeOut(out));
  }
  TZpDataProvider stranger;
  {
    File in = File::open(path(), OpenMode::Read);
    TZpRecord copy;
    EXPECT_FALSE(copy.serializeIn(&stranger, in));
  }
  {  // the older form allows no key fields
    File in = File::open(path(), OpenMode::Read);
    TZpRecord copy;
    EXPECT_FALSE(copy.serializeInXXX(in));
  }
  {  // a negative count
    File out = File::open(path(), OpenMode::Write);
    for (const char16_t* text : {u"R", u"", u"1"}) ASSERT_TRUE(SerializeOutLabel(out, text));
    for (int n : {0, 0, 0, 0, 0, 0, 0, 0}) ASSERT_TRUE(WriteShortInteger(out, n));
    ASSERT_TRUE(SerializeOutLabel(out, u""));
    ASSERT_TRUE(WriteShortInteger(out, -1));
  }
  {
    File in = File::open(path(), OpenMode::Read);
    TZpRecord copy;
    EXPECT_FALSE(copy.serializeIn(&provider, in));
  }
  {  // cut short inside the person record
    File out = File::open(path(), OpenMode::Write);
    ASSERT_TRUE(provider.getRootRecord()->serializeOut(out));
  }
  // Halving the file cuts it somewhere inside the written tree.
  std::filesystem::resize_file(path(), std::filesystem::file_size(path()) / 2);
  File in = File::open(path(), OpenMode::Read);
  TZpRecord copy;
  EXPECT_FALSE(copy.serializeIn(&provider, in));
}

}  // namespace
}  // namespace zpdb::testing
