#include "zpdb/platform/registry.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

class Registry : public ::testing::Test {
 protected:
  void TearDown() override { CloseSystemRegistry(); }
  TempDir dir;
};

TEST_F(Registry, MissingFileOrEmptyPathMeansDefaults) {
  for (const Text& path : {Text(), dir.text(), dir.text("no-such-dir")}) {
    EXPECT_TRUE(InitSystemRegistry(path, false).empty());
    EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), TRegisterRCF::kDefaultStringSize);
    EXPECT_FALSE(_RcfGlobals.getAutoWeight());
    EXPECT_TRUE(_RcfGlobals.getSafety());
    EXPECT_EQ(_RcfGlobals.getWarning(), TRegisterRCF::kDefaultWarning);
    EXPECT_FALSE(_RcfGlobals.getPercentIndic());
    EXPECT_TRUE(_RcfGlobals.getMLDBLanguage().empty());
    EXPECT_FALSE(RcfX().tablePresentation.codesAndLabels);
    CloseSystemRegistry();
  }
  EXPECT_EQ(dir.fileCount(), 0);
}

TEST_F(Registry, ReadsEverySetting) {
  dir.write("settings.xml",
            "<?xml version=\"1.0\"?>\n<settings>\n"
            "  <defaultStringSize>80</defaultStringSize><autoWeight>true</autoWeight>\n"
            "  <safety>0</safety><warning>2</warning><percentIndicator>yes</percentIndicator>\n"
            "  <language>es</language><dataLastDir>/data/censo \xC3\xB1</dataLastDir>\n"
            "  <tablePresentation codesAndLabels=\"true\"/><futureSetting>1</futureSetting>\n"
            "</settings>\n");
  EXPECT_TRUE(InitSystemRegistry(dir.text(), false).empty());
  EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), 80);
  EXPECT_TRUE(_RcfGlobals.getAutoWeight());
  EXPECT_FALSE(_RcfGlobals.getSafety());
  EXPECT_EQ(_RcfGlobals.getWarning(), 2);
  EXPECT_TRUE(_RcfGlobals.getPercentIndic());
  EXPECT_EQ(_RcfGlobals.getMLDBLanguage(), u"es");
  EXPECT_EQ(_RcfGlobals.getDataLastDir(), u"/data/censo \u00F1");
  EXPECT_TRUE(RcfX().tablePresentation.codesAndLabels);
  EXPECT_EQ(GetSystemRegistryFile(), dir.text() + u"/settings.xml");
}

TEST_F(Registry, ProblemsAreListedAndDefaultsKept) {
  struct Case {
    const char* name;
    std::string xml;
    std::u16string_view expected;  // a part of the single problem text
  };
  const std::vector<Case> cases = {
      {"malformed", "<settings><warning>2</settings>", u"is malformed"},
      {"empty", "", u"is malformed"},
      {"wrong root", "<config/>", u"has no <settings> element"},
      {"bad number", "<settings><defaultStringSize>big</defaultStringSize></settings>",
       u"defaultStringSize has the invalid value 'big'"},
      {"out of range", "<settings><defaultStringSize>0</defaultStringSize></settings>",
       u"defaultStringSize has the invalid value '0'"},
      {"bad flag", "<settings><safety>maybe</safety></settings>", u"safety has the invalid value"},
      {"bad language", "<settings><language>../../etc/x</language></settings>",
       u"language has the invalid value '../../etc/x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("settings.xml", c.xml);
    const std::vector<Text> problems = InitSystemRegistry(dir.text(), true);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.expected), Text::npos) << toUtf8(problems[0]);
    EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), TRegisterRCF::kDefaultStringSize);
    EXPECT_TRUE(_RcfGlobals.getSafety());
    EXPECT_TRUE(_RcfGlobals.getMLDBLanguage().empty());
    // A damaged file is never overwritten.
    _RcfGlobals.setDataLastDir(u"/somewhere");
    EXPECT_TRUE(CloseSystemRegistry());
    EXPECT_EQ(dir.read("settings.xml"), c.xml);
  }
  std::filesystem::remove(dir.file("settings.xml"));
  std::filesystem::create_directory(dir.file("settings.xml"));  // exists but cannot be read
  const std::vector<Text> problems = InitSystemRegistry(dir.text(), false);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(u"cannot be read"), Text::npos);
}

TEST_F(Registry, ChangedSettingsAreWrittenBackOnlyWhenAllowed) {
  EXPECT_TRUE(InitSystemRegistry(dir.text(), false).empty());
  _RcfGlobals.setDataLastDir(u"/db/one");
  EXPECT_TRUE(CloseSystemRegistry());
  EXPECT_EQ(dir.fileCount(), 0);  // read-only use

  EXPECT_TRUE(InitSystemRegistry(dir.text(), true).empty());
  _RcfGlobals.setDataLastDir(u"/db/\u00F1<&>");
  _RcfGlobals.setWarning(3);
  EXPECT_TRUE(CloseSystemRegistry());
  EXPECT_EQ(_RcfGlobals.getDataLastDir(), u"");  // back to the defaults

  EXPECT_TRUE(InitSystemRegistry(dir.text(), true).empty());
  EXPECT_EQ(_RcfGlobals.getDataLastDir(), u"/db/\u00F1<&>");
  EXPECT_EQ(_RcfGlobals.getWarning(), 3);
  EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), TRegisterRCF::kDefaultStringSize);
}

}  // namespace
