/*
 * Tests the settings registry. InitSystemRegistry reads settings.xml from a folder into the global
 * _RcfGlobals and RcfX(), and ApplySettingsFile lays a user's files over it. CloseSystemRegistry
 * writes changes back when Init was given true, then restores the built-in values. Problems come
 * back as texts rather than exceptions, and a file with any problem contributes none of its
 * values. DescribeSettings tells, for each setting, the value in force and the layer that gave it,
 * while SettingsToStore, SettingsFileText and ParseSettings give the form a build keeps.
 */
#include "zpdb/platform/registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/temp_dir.hpp"

using namespace zpdb;
using zpdb::testing::TempDir;

namespace {

class Registry : public ::testing::Test {
 protected:
  // Closing after every test puts the globals back to their defaults, so no test's settings reach
  // the next.
  void TearDown() override { CloseSystemRegistry(); }
  TempDir dir;
};

TEST_F(Registry, MissingFileOrEmptyPathMeansDefaults) {
  // An empty path, a folder without settings.xml and a folder that does not exist all give no
  // problems and the built-in values.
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
  // Opened with false, nothing is written, not even on close.
  EXPECT_EQ(dir.fileCount(), 0);
}

TEST_F(Registry, ReadsEverySetting) {
  // The flags are written here as true, 0 and yes. An unknown element such as futureSetting is
  // ignored without a problem, and element text is read as UTF-8.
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
  // Each file holds exactly one fault, and the single problem text names it.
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
    // One fault anywhere leaves every setting at its default.
    EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), TRegisterRCF::kDefaultStringSize);
    EXPECT_TRUE(_RcfGlobals.getSafety());
    EXPECT_TRUE(_RcfGlobals.getMLDBLanguage().empty());
    // A damaged file is never overwritten.
    _RcfGlobals.setDataLastDir(u"/somewhere");
    // Opened with true and with a value changed, close still succeeds, but the damaged bytes stay
    // as they were.
    EXPECT_TRUE(CloseSystemRegistry());
    EXPECT_EQ(dir.read("settings.xml"), c.xml);
  }
  std::filesystem::remove(dir.file("settings.xml"));
  // A folder under the settings name exists but cannot be read as a file.
  std::filesystem::create_directory(dir.file("settings.xml"));  // exists but cannot be read
  const std::vector<Text> problems = InitSystemRegistry(dir.text(), false);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find(u"cannot be read"), Text::npos);
}

TEST_F(Registry, ChangedSettingsAreWrittenBackOnlyWhenAllowed) {
  EXPECT_TRUE(InitSystemRegistry(dir.text(), false).empty());
  _RcfGlobals.setDataLastDir(u"/db/one");
  // Opened with false, the change is dropped and no file appears.
  EXPECT_TRUE(CloseSystemRegistry());
  EXPECT_EQ(dir.fileCount(), 0);  // read-only use

  EXPECT_TRUE(InitSystemRegistry(dir.text(), true).empty());
  // Characters that XML reserves, and non-ASCII text, must survive the write and the next read.
  _RcfGlobals.setDataLastDir(u"/db/\u00F1<&>");
  _RcfGlobals.setWarning(3);
  EXPECT_TRUE(CloseSystemRegistry());
  // Closing returns every value to its built-in default.
  EXPECT_EQ(_RcfGlobals.getDataLastDir(), u"");  // back to the defaults

  EXPECT_TRUE(InitSystemRegistry(dir.text(), true).empty());
  EXPECT_EQ(_RcfGlobals.getDataLastDir(), u"/db/\u00F1<&>");
  EXPECT_EQ(_RcfGlobals.getWarning(), 3);
  // A setting that was never changed reads back as its default.
  EXPECT_EQ(_RcfGlobals.getDefaultStringSize(), TRegisterRCF::kDefaultStringSize);
}

// Installed file, then the user's files in the order the program applies
// them: each replaces what the ones before set, except protection, which a
// user's own file never changes (it is only what a build would store).
TEST_F(Registry, UsersFilesGoOverTheInstalledOneButNeverChangeProtection) {
  // The installed file sets autoWeight 1, percentIndicator 1 and warning 2.
  dir.write("settings.xml",
            "<settings><autoWeight>1</autoWeight><percentIndicator>1</percentIndicator>"
            "<warning>2</warning></settings>");
  const Text env = dir.write("env.xml",
                             "<settings><percentIndicator>0</percentIndicator><safety>0</safety>"
                             "<language>es</language></settings>");
  const Text option = dir.write("option.xml", "<settings><autoWeight>no</autoWeight>"
                                              "<tablePresentation codesAndLabels=\"1\"/></settings>");
  // The installed file is read first, then env.xml, then option.xml, and each overrides the
  // earlier ones for the settings it names.
  ASSERT_TRUE(InitSystemRegistry(dir.text(), true).empty());
  ASSERT_TRUE(ApplySettingsFile(env, SettingOrigin::Environment).empty());
  ASSERT_TRUE(ApplySettingsFile(option, SettingOrigin::Option).empty());
  // autoWeight comes from option.xml over the installed 1, percentIndicator comes from env.xml
  // over the installed 1, and warning stays at the installed 2.
  EXPECT_FALSE(_RcfGlobals.getAutoWeight());
  EXPECT_FALSE(_RcfGlobals.getPercentIndic());
  EXPECT_EQ(_RcfGlobals.getWarning(), 2);
  EXPECT_EQ(_RcfGlobals.getMLDBLanguage(), u"es");
  EXPECT_TRUE(RcfX().tablePresentation.codesAndLabels);
  EXPECT_TRUE(_RcfGlobals.getSafety());  // env.xml's 0 is not taken

  struct Expected {
    SettingOrigin origin;
    const char16_t* value;
    Text file;
  };
  const Text installed = dir.text("settings.xml");
  // For each setting this holds the layer in force, its value as text, and the file it came from,
  // which is empty for built-in values; the built-in string size is 255.
  const std::map<std::string, Expected> expected = {
      {"defaultStringSize", {SettingOrigin::BuiltIn, u"255", u""}},
      {"autoWeight", {SettingOrigin::Option, u"0", option}},
      {"safety", {SettingOrigin::BuiltIn, u"1", u""}},
      {"warning", {SettingOrigin::Installed, u"2", installed}},
      {"percentIndicator", {SettingOrigin::Environment, u"0", env}},
      {"language", {SettingOrigin::Environment, u"es", env}},
      {"dataLastDir", {SettingOrigin::BuiltIn, u"", u""}},
      {"tablePresentation.codesAndLabels", {SettingOrigin::Option, u"1", option}},
  };
  // DescribeSettings must give one entry per setting, eight here, and only safety is marked as
  // protection.
  const auto check = [&expected](const std::vector<SettingInForce>& settings) {
    ASSERT_EQ(settings.size(), expected.size());
    for (const SettingInForce& s : settings) {
      SCOPED_TRACE(s.name);
      const Expected& e = expected.at(s.name);
      EXPECT_EQ(s.origin, e.origin);
      EXPECT_EQ(s.value, e.value);
      EXPECT_EQ(s.file, e.file);
      EXPECT_EQ(s.protection, s.name == "safety");
    }
  };
  const std::vector<SettingInForce> settings = DescribeSettings();
  check(settings);
  // The third entry is safety. env.xml's rejected 0 is kept in its unused field, while the
  // built-in 1 stays in force.
  EXPECT_EQ(settings[2].unused, Text(u"0"));

  // A database's stored settings give protection, and only protection.
  SettingsLayer database{SettingOrigin::Database, u"/db/settings.xml", {}};
  database.values.safety = false;
  database.values.autoWeight = true;
  const std::vector<SettingInForce> withDatabase = DescribeSettings(&database);
  EXPECT_EQ(withDatabase[2].origin, SettingOrigin::Database);
  EXPECT_EQ(withDatabase[2].value, u"0");
  EXPECT_EQ(withDatabase[1].origin, SettingOrigin::Option);

  // What a build stores: every source, the user's protection included, but
  // no one's last data directory.
  _RcfGlobals.setDataLastDir(u"/home/me");
  // SettingsToStore merges every layer, env.xml's safety 0 included, but leaves dataLastDir out
  // even after it was set.
  const SettingsValues stored = SettingsToStore();
  EXPECT_EQ(stored.safety, false);
  EXPECT_EQ(stored.autoWeight, false);
  EXPECT_EQ(stored.warning, 2);
  EXPECT_EQ(stored.language, Text(u"es"));
  EXPECT_FALSE(stored.dataLastDir.has_value());
  // Its text reads back as the same values.
  SettingsValues back;
  std::vector<Text> problems;
  // The stored values are written as a settings document. Parsing it under the name "stored" must
  // succeed with no problems and give the same values, with 255 as the built-in string size.
  ASSERT_TRUE(ParseSettings(SettingsFileText(stored), u"stored", back, problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(back.defaultStringSize, 255);
  EXPECT_EQ(back.percentIndicator, false);
  EXPECT_EQ(back.codesAndLabels, true);
  EXPECT_EQ(back.safety, false);
  EXPECT_EQ(back.language, Text(u"es"));
  EXPECT_FALSE(back.dataLastDir.has_value());

  // The installed file never takes the user's settings.
  EXPECT_TRUE(CloseSystemRegistry());
  // Writing was allowed and dataLastDir was changed, yet the installed file keeps its exact text.
  EXPECT_EQ(dir.read("settings.xml"),
            "<settings><autoWeight>1</autoWeight><percentIndicator>1</percentIndicator>"
            "<warning>2</warning></settings>");
}

// A file the user named that cannot be used changes nothing and says why.
TEST_F(Registry, NamedFileThatCannotBeUsedChangesNothing) {
  // A folder with the file's name cannot be read as a file.
  std::filesystem::create_directory(dir.file("folder.xml"));
  dir.write("malformed.xml", "<settings><safety>0</settings>");
  // autoWeight 1 is valid but warning 9 is not, so neither one is applied.
  dir.write("partly bad.xml", "<settings><autoWeight>1</autoWeight><warning>9</warning></settings>");
  struct Case {
    Text file;
    std::u16string_view expected;
  };
  const std::vector<Case> cases = {
      {u"", u"No settings file named"},
      {dir.text("absent.xml"), u"does not exist"},
      {dir.text("folder.xml"), u"cannot be read"},
      {dir.text("malformed.xml"), u"is malformed"},
      {dir.text("partly bad.xml"), u"warning has the invalid value '9'"},
  };
  ASSERT_TRUE(InitSystemRegistry(dir.text(), false).empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.file));
    // Each failure returns one problem naming the file, applies no values and records no layer in
    // SettingsLayers().
    const std::vector<Text> problems = ApplySettingsFile(c.file, SettingOrigin::Option);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.expected), Text::npos) << toUtf8(problems[0]);
    EXPECT_NE(problems[0].find(c.file), Text::npos);
    EXPECT_FALSE(_RcfGlobals.getAutoWeight());
    EXPECT_TRUE(SettingsLayers().empty());
  }
}

// The example shipped with the program reads cleanly and holds the built-in
// defaults, as its comments say.
TEST_F(Registry, ShippedExampleHoldsTheDefaults) {
  SettingsValues example;
  std::vector<Text> problems;
  // ReadSettingsFile parses one file into values and fills problems when it fails.
  ASSERT_TRUE(ReadSettingsFile(fromUtf8(ZPDB_DATA_DIR "/examples/settings.xml"), example, problems))
      << (problems.empty() ? "" : toUtf8(problems.front()));
  SettingsValues defaults = BuiltInSettings();
  defaults.dataLastDir.reset();  // the example leaves it out
  // The example is compared with the built-in values field by field.
  EXPECT_EQ(example.defaultStringSize, defaults.defaultStringSize);
  EXPECT_EQ(example.autoWeight, defaults.autoWeight);
  EXPECT_EQ(example.safety, defaults.safety);
  EXPECT_EQ(example.warning, defaults.warning);
  EXPECT_EQ(example.percentIndicator, defaults.percentIndicator);
  EXPECT_EQ(example.language, defaults.language);
  EXPECT_EQ(example.dataLastDir, defaults.dataLastDir);
  EXPECT_EQ(example.codesAndLabels, defaults.codesAndLabels);
}

}  // namespace
