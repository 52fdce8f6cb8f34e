/*
 * Checks how TZpList handles ownership. An owning list frees its objects on Remove and on
 * destruction, while Remove1 unlinks an object and hands it back unfreed. A list built with false
 * never frees what it holds. An index outside the list raises ZpErrorManager with section List,
 * number 211 and the index as parameter.
 */
#include "zpdb/platform/object_list.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zpdb;

namespace {

// Increments a shared counter when destroyed, so a test can see which operations free an object.
class Counted : public TZpBaseObject {
 public:
  explicit Counted(int& deaths) : deaths_(deaths) {}
  ~Counted() override { ++deaths_; }

 private:
  int& deaths_;
};

TEST(ObjectList, OwningAndNonOwningRemoval) {
  int deaths = 0;
  Counted outside(deaths);
  {
    TZpList owner;
    TZpBaseObject* a = new Counted(deaths);
    TZpBaseObject* b = new Counted(deaths);
    owner.Add(a);
    owner.Add(std::make_unique<Counted>(deaths));
    // Inserting at 1 places b between a and the object added through unique_ptr.
    owner.Insert(1, b);
    EXPECT_EQ(owner.IndexOf(b), 1);
    EXPECT_EQ(owner.Remove(a), 0);  // freed
    EXPECT_EQ(deaths, 1);
    std::unique_ptr<TZpBaseObject> kept(owner.Remove1(b));  // unlinked, not freed
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(owner.Remove1(&outside), nullptr);
    EXPECT_EQ(owner.Remove(&outside), -1);
    EXPECT_EQ(owner.Count(), 1);
  }
  // Leaving the scope frees the one object still in the list, and kept frees b, which makes 3 in
  // all.
  EXPECT_EQ(deaths, 3);
  {
    TZpList borrower(false);
    borrower.Add(&outside);
    // Delete on a non-owning list only unlinks, so outside can be added again, and it is not freed
    // when the list goes.
    borrower.Delete(0);
    borrower.Add(&outside);
  }
  EXPECT_EQ(deaths, 3);
}

TEST(ObjectList, IndexesOutsideTheListRaiseTheListError) {
  int deaths = 0;
  TZpList list;
  list.Add(std::make_unique<Counted>(deaths));
  const auto number = [](auto&& call) {
    try {
      call();
    } catch (const ZpErrorManager& e) {
      return e.getSection() + " " + std::to_string(e.getNumber()) + " " + toUtf8(e.getParameter());
    }
    return std::string("no error");
  };
  EXPECT_EQ(number([&] { list.Items(1); }), "List 211 1");
  EXPECT_EQ(number([&] { list.Items(-1); }), "List 211 -1");
  EXPECT_EQ(number([&] { list.Delete(1); }), "List 211 1");
  EXPECT_EQ(number([&] { list.Extract(2); }), "List 211 2");
  EXPECT_EQ(number([&] { list.Insert(2, nullptr); }), "List 211 2");
  EXPECT_EQ(number([&] { TZpList().Items(0); }), "List 211 0");
  // An index equal to Count() is allowed for Insert and appends, while one past it is rejected.
  list.Insert(1, nullptr);  // Count() appends
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(deaths, 0);
}

}  // namespace
