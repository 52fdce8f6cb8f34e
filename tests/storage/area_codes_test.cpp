// Area codes on a small database built by hand: provinces (code width 2),
// districts (code width 3, with a label variable) and persons (no code
// variable).
#include "storage/storage_support.hpp"
#include "zpdb/platform/registry.hpp"

namespace zpdb::testing {
namespace {

class AreaCodes : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Provinces 03 and 07; districts 001, 002 under 03 and 011, 012, 013
    // under 07; persons 1, 0, 2, 3 and 1 in the five districts.
    province_ = addEntity(u"PROVINCE", nullptr, "province.ptr", {0, 2});
    district_ = addEntity(u"DISTRICT", province_, "district.ptr", {0, 2, 5});
    person_ = addEntity(u"PERSON", district_, "person.ptr", {0, 1, 1, 3, 6, 7});
    TZpVariable* provinceCode = textVariable(province_, "prov.dat", 2, {u"03", u"07"});
    provinceCode->setValueLabels(u"3 Coast\t7 Highlands");
    province_->setCodeVariable(provinceCode);
    district_->setCodeVariable(textVariable(district_, "dist.dat", 3, {u"001", u"002", u"011", u"012", u"013"}));
    district_->setLabelVariable(
        textVariable(district_, "distname.dat", 6, {u"Alba", u"Bera", u"Cora", u"Dalen", u"Esk"}));
    province_->setCodeWidth(2);
    province_->setCompoundCodeLength(2);
    district_->setCodeWidth(3);
    district_->setCompoundCodeLength(5);
  }

  TZpEntity* province_ = nullptr;
  TZpEntity* district_ = nullptr;
  TZpEntity* person_ = nullptr;
};

TEST_F(AreaCodes, CompoundCodeSelectsProvinceAndDistrict) {
  ASSERT_TRUE(district_->setCmpCode(u"07012"));
  EXPECT_EQ(district_->getCompoundCode(), u"07012");
  EXPECT_EQ(district_->getCurrentCode(), u"012");
  EXPECT_EQ(province_->getCurrentCode(), u"07");
  ASSERT_TRUE(district_->getSlotSpecs());
  EXPECT_EQ(province_->getCurrentSlot(), 2);
  EXPECT_EQ(district_->getCurrentSlot(), 4);
  EXPECT_EQ(district_->getStartSlot(), 3);  // the districts of province 07
  EXPECT_EQ(district_->getEndSlot(), 5);

  for (const char16_t* bad : {u"0701", u"070123", u""}) EXPECT_FALSE(district_->setCmpCode(bad)) << toUtf8(bad);
  EXPECT_TRUE(root_->setCmpCode(u"0"));
  EXPECT_TRUE(root_->setCmpCode(u""));
  EXPECT_FALSE(root_->setCmpCode(u"1"));

  // A code that is not in the selected province is no match.
  ASSERT_TRUE(district_->setCmpCode(u"03012"));
  EXPECT_FALSE(district_->getSlotSpecs());
}

TEST_F(AreaCodes, SlotNumbersAndLabelsFromCompoundCodes) {
  struct Case {
    const char16_t* code;
    long long slot;
    const char16_t* label;
  };
  for (const Case& c : {Case{u"07012", 4, u"Dalen "}, Case{u"03001", 1, u"Alba  "}, Case{u"07013", 5, u"Esk   "},
                        Case{u"03012", -1, u""}, Case{u"0701", -1, u""}, Case{u"12", -1, u""}}) {
    EXPECT_EQ(district_->getSlotNumberFromCmpCode(c.code), c.slot) << toUtf8(c.code);
    EXPECT_EQ(district_->getAreaLabelFromCmpCode(c.code), Text(c.label)) << toUtf8(c.code);
  }
  EXPECT_EQ(root_->getSlotNumberFromCmpCode(u""), 1);
  EXPECT_EQ(root_->getSlotNumberFromCmpCode(u"07"), -1);
  // Without label variable: the code variable's value labels, matched as numbers.
  EXPECT_EQ(province_->getAreaLabelFromCmpCode(u"07"), u"Highlands");
  EXPECT_EQ(province_->getAreaLabelFromCmpCode(u"05"), u"");
  EXPECT_EQ(province_->getAreaLabelFromCmpCode(u"xx"), u"");
  // Element codes and labels by slot; an entity without code variable uses slot numbers.
  EXPECT_EQ(district_->getAreaCodeFromSlot(3), u"011");
  EXPECT_EQ(province_->getAreaLabelFromSlot(2), u"2");
  EXPECT_EQ(person_->getAreaCodeFromSlot(6), u"6");
  EXPECT_EQ(district_->getAreaCodeFromSlot(9), u"");
}

TEST_F(AreaCodes, PopulationsUnderAnArea) {
  // Province 07: districts 3 to 5 and the persons 2 to 7 under them.
  EXPECT_EQ(province_->getAllPopulation(u"07"), 3 + 6);
  EXPECT_EQ(province_->getAllPopulation(u"03"), 2 + 1);
  EXPECT_EQ(province_->getAllPopulationText(u"07"), u"DISTRICT=3\r\nPERSON=6\r\n");
  EXPECT_EQ(district_->getAllPopulationText(u"07012"), u"PERSON=3\r\n");
  EXPECT_EQ(root_->getAllPopulation(u""), 2 + 5 + 7);
  district_->setSelectable(true);
  EXPECT_EQ(province_->getAllActivePopulation(u"07"), 3);
  // Virtual entities are counted but not listed.
  person_->setIsVirtual(true);
  EXPECT_EQ(province_->getAllPopulationText(u"07"), u"DISTRICT=3\r\n");
  EXPECT_EQ(province_->getAllPopulation(u"99"), 0);    // no such province
  EXPECT_EQ(province_->getAllPopulation(u"999"), -1);  // not a province code
}

TEST_F(AreaCodes, EveryCompoundCodeInHierarchyOrder) {
  EXPECT_EQ(district_->generateEntityCodes(), 5);
  EXPECT_EQ(district_->getEntityCodes(), (std::vector<Text>{u"03001", u"03002", u"07011", u"07012", u"07013"}));
  EXPECT_EQ(district_->getCodeCounter(), 5);
  EXPECT_EQ(district_->getEntityCode(u"3"), u"07012");
  // Persons have slot numbers as codes, so their compound codes vary in length.
  person_->generateEntityCodes();
  EXPECT_EQ(person_->getEntityCodes(),
            (std::vector<Text>{u"030011", u"070112", u"070113", u"070124", u"070125", u"070126", u"070137"}));
  EXPECT_EQ(root_->generateEntityCodes(), 1);
  EXPECT_EQ(root_->getEntityCodes(), std::vector<Text>{u"0"});
  district_->deleteEntityCodesTree();
  EXPECT_TRUE(district_->getEntityCodes().empty());
}

TEST_F(StorageTest, TextCodesKeepTheirTrailingBlanks) {
  TZpEntity* zone = addEntity(u"ZONE", nullptr, "zone.ptr", {0, 2});
  zone->setCodeVariable(textVariable(zone, "zone.dat", 3, {u"7", u"8"}));
  ASSERT_TRUE(zone->getStartEndSlot(1));
  EXPECT_FALSE(zone->getSlotByCode(u"8"));
  ASSERT_TRUE(zone->getStartEndSlot(1));
  EXPECT_TRUE(zone->getSlotByCode(u"8  "));
  EXPECT_EQ(zone->getCurrentSlot(), 2);
  EXPECT_FALSE(zone->getSlotByCode(u""));
}

TEST_F(StorageTest, EntityNamesAndTags) {
  TZpEntity* e = addEntity(u"HOUSEHOLD", nullptr, "h.ptr", {0, 1});
  e->setLabel(u"Private households");
  struct Case {
    int mode;
    const char16_t* shown;
  };
  for (const Case& c : {Case{TZpEntity::clNameAndLabel, u"HOUSEHOLD (Private households)"},
                        Case{TZpEntity::clNameOnly, u"HOUSEHOLD"},
                        Case{TZpEntity::clLabelOnly, u"Private households"},
                        Case{TZpEntity::clFromSettings, u"HOUSEHOLD (Private households)"}})
    EXPECT_EQ(e->prepareEntityName(c.mode), c.shown) << c.mode;
  e->setLabel(u"");
  EXPECT_EQ(e->prepareEntityName(TZpEntity::clLabelOnly), u"HOUSEHOLD");

  EXPECT_EQ(e->generateLastTag(), 0);
  for (int tag : {0, 4, -1}) makeVariable(u"INTEGER", u"LNG", 32, "t.dat", e)->setTag(tag);
  EXPECT_EQ(e->generateLastTag(), 5);
}

}  // namespace
}  // namespace zpdb::testing
