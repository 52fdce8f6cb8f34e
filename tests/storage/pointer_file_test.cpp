// Pointer files: entries, slot ranges under parent elements, populations,
// sequential reading, and faults.
#include <limits>

#include "storage/storage_support.hpp"
#include "support/faulty_file_system.hpp"
#include "zpdb/platform/paths.hpp"

namespace zpdb::testing {
namespace {

using PointerFiles = StorageTest;

TEST_F(PointerFiles, RangesUnderEachParentElement) {
  // Three parent elements with 2, 0 and 3 children.
  TZpEntity* parent = addEntity(u"PARENT", nullptr, "parent.ptr", {0, 3});
  TZpEntity* child = addEntity(u"CHILD", parent, "child.ptr", {0, 2, 2, 5});
  struct Case {
    long long parentSlot;
    long long start, end;
  };
  for (const Case& c : {Case{1, 1, 2}, Case{2, 3, 2}, Case{3, 3, 5}, Case{1, 1, 2}}) {
    ASSERT_TRUE(child->getStartEndSlot(c.parentSlot)) << c.parentSlot;
    EXPECT_EQ(child->getStartSlot(), c.start) << c.parentSlot;
    EXPECT_EQ(child->getEndSlot(), c.end) << c.parentSlot;
    EXPECT_EQ(child->getCurrentSlot(), c.start);
  }
  for (auto [entry, value] : {std::pair{1, 0}, {2, 2}, {3, 2}, {4, 5}}) EXPECT_EQ(child->getOneSlot(entry), value);

  ASSERT_TRUE(child->getStartEndSlot(3, 2));  // parents 2 to 3
  EXPECT_EQ(child->getStartSlot(), 3);
  EXPECT_EQ(child->getEndSlot(), 5);
  parent->setCurrentSlot(1);
  ASSERT_TRUE(child->getStartEndSlot());  // under the parent's current element
  EXPECT_EQ(child->getEndSlot(), 2);

  EXPECT_EQ(root_->getAllPopulation(), 1);
  EXPECT_EQ(parent->getAllPopulation(), 3);
  EXPECT_EQ(child->getAllPopulation(), 5);
  textVariable(child, "names.dat", 3, {u"ann", u"bob", u"cy", u"dan", u"eve"});
  EXPECT_EQ(child->getVariableValueFromSlot(0, 3), Text(u"cy "));  // opened on first use
  EXPECT_EQ(child->getVariableValueFromSlot(0, 6), Text());        // past the end

  // Past the last parent element: an error, not a stale block.
  EXPECT_FALSE(child->getStartEndSlot(4));
  EXPECT_FALSE(child->getLastError().empty());
  EXPECT_EQ(child->getOneSlot(5), -1);
}

TEST_F(PointerFiles, BlocksOf16000EntriesAndTheLastCachedEntry) {
  std::vector<int> entries(40001);
  for (int k = 0; k <= 40000; ++k) entries[k] = 3 * k;  // three children per parent element
  TZpEntity* parent = addEntity(u"PARENT", nullptr, "parent.ptr", {0, 40000});
  TZpEntity* child = addEntity(u"CHILD", parent, "child.ptr", entries);
  EXPECT_EQ(child->getOneSlot(1), 0);
  EXPECT_EQ(child->getPointerBlockFirst(), 1);
  EXPECT_EQ(child->getPointerBlockLast(), 16000);
  // Entry 16,000 is cached but 16,001 is not: the block is reloaded from 16,000.
  ASSERT_TRUE(child->getStartEndSlot(16000));
  EXPECT_EQ(child->getPointerBlockFirst(), 16000);
  EXPECT_EQ(child->getStartSlot(), 3 * 15999 + 1);
  EXPECT_EQ(child->getEndSlot(), 3 * 16000);
  // The last parent element finds its closing entry at the end of the file.
  ASSERT_TRUE(child->getStartEndSlot(40000));
  EXPECT_EQ(child->getEndSlot(), 120000);
  EXPECT_EQ(child->getAllPopulation(), 120000);

  // Sequential reading over all blocks.
  ASSERT_TRUE(child->openPtr());
  for (int n = 1; n <= 40001; ++n) ASSERT_EQ(child->readPtr(n), 3 * (n - 1)) << n;
  EXPECT_EQ(child->readPtr(40002), -1);
  EXPECT_FALSE(child->getLastError().empty());
  child->closePtr();
  EXPECT_FALSE(child->isPointerFileOpen());
  EXPECT_EQ(child->readPtr(1), -1);  // not open

  // Reads out of sequence answer the entry asked for: a first read in the
  // middle, a jump past the block, a step back, and entries before the first.
  ASSERT_TRUE(child->openPtr());
  for (const long long n : {3LL, 20000LL, 16001LL, 2LL, 40001LL, 1LL})
    EXPECT_EQ(child->readPtr(n), 3 * (n - 1)) << n;
  for (const long long n : {0LL, -5LL}) {
    EXPECT_EQ(child->readPtr(n), -1) << n;
    EXPECT_FALSE(child->getLastError().empty());
  }
  child->closePtr();
}

TEST_F(PointerFiles, VirtualEntitiesAndDeeperLevels) {
  TZpEntity* province = addEntity(u"PROVINCE", nullptr, "p.ptr", {0, 2});
  TZpEntity* district = addEntity(u"DISTRICT", province, "d.ptr", {0, 2, 3});
  TZpEntity* person = addEntity(u"PERSON", district, "q.ptr", {0, 1, 3, 6});
  EXPECT_EQ(person->getAllPopulation(), 6);
  EXPECT_EQ(district->getAllPopulation(), 3);
  // Workspace totals: every entity below the root, or only the active ones.
  EXPECT_EQ(ws_.getAllPopulation(), 2 + 3 + 6);
  province->setActive(true);
  person->setActive(true);
  EXPECT_EQ(ws_.getAllActivePopulation(), 2 + 6);
  district->setIsVirtual(true);
  // A virtual entity counts as its nearest real ancestor.
  EXPECT_EQ(district->getAllPopulation(), 2);
}

TEST_F(PointerFiles, EntriesNearTheLimitArePastTheEnd) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  TZpEntity* parent = addEntity(u"PARENT", nullptr, "parent.ptr", {0, 3});
  TZpEntity* child = addEntity(u"CHILD", parent, "child.ptr", {0, 2, 2, 5});
  for (long long entry : {kMax, kMax - 1, kMax / 4 + 1, kMax / 4, 5LL}) {
    child->setLastError({});
    EXPECT_EQ(child->getOneSlot(entry), -1) << entry;
    EXPECT_NE(toUtf8(child->getLastError()).find("past the end"), std::string::npos) << entry;
    child->setLastError({});
    EXPECT_FALSE(child->getStartEndSlot(entry)) << entry;
    EXPECT_NE(toUtf8(child->getLastError()).find("past the end"), std::string::npos) << entry;
  }
  EXPECT_EQ(child->getOneSlot(4), 5);  // the file is still read as before
}

TEST_F(PointerFiles, FaultsLeaveTheSystemText) {
  TZpEntity* parent = addEntity(u"PARENT", nullptr, "parent.ptr", {0, 3});
  std::filesystem::remove(dir_ / "parent.ptr");
  EXPECT_EQ(parent->getOneSlot(1), -1);
  EXPECT_FALSE(parent->getLastError().empty());
  parent->setLastError({});
  EXPECT_FALSE(parent->getStartEndSlot(1));
  EXPECT_FALSE(parent->getLastError().empty());
  parent->setLastError({});
  EXPECT_FALSE(parent->openPtr());
  EXPECT_FALSE(parent->getLastError().empty());

  // A truncated pointer file ends the run early; an unreadable one fails.
  TZpEntity* child = addEntity(u"CHILD", parent, "child.ptr", {0, 2, 4, 6});
  FaultyFileSystem faulty;
  ScopedFileSystem scope(faulty);
  faulty.truncateReads(toFsPath(path("child.ptr")), 8);
  ASSERT_TRUE(child->getStartEndSlot(1));
  EXPECT_FALSE(child->getStartEndSlot(2));
  faulty.clear();
  faulty.failReads(toFsPath(path("child.ptr")));
  EXPECT_EQ(child->getOneSlot(3), -1);
  EXPECT_EQ(faulty.openFileCount(), 0);
}

TEST_F(PointerFiles, InitializeAndEmptyPointerFile) {
  TZpEntity* entity = addEntity(u"E", nullptr, "e.ptr", {0, 1});
  entity->getOneSlot(1);
  entity->setElementCount(9);
  entity->setCurrentCode(u"x");
  entity->initializeEntity();
  EXPECT_EQ(entity->getElementCount(), 0);
  EXPECT_EQ(entity->getPointerBlockLast(), 0);
  EXPECT_EQ(entity->getCurrentSlot(), 0);
  EXPECT_TRUE(entity->getCurrentCode().empty());

  // A fresh name beside the current one, created empty.
  ASSERT_TRUE(ws_.createEmptyPointerFile(entity));
  EXPECT_EQ(entity->getPointerFileName(), path("e_1.ptr"));
  EXPECT_EQ(fileSizeOf("e_1.ptr"), 0u);
  EXPECT_EQ(fileSizeOf("e.ptr"), 8u);

  entity->setPointerFileName(path("missing-dir/e.ptr"));
  EXPECT_FALSE(ws_.createEmptyPointerFile(entity));
  EXPECT_FALSE(entity->getLastError().empty());
}

}  // namespace
}  // namespace zpdb::testing
