// Settings a user chooses and settings a database was built with: the
// database's protection holds for every query, whatever settings the person
// asking uses (library and command alike); presentation follows the asker;
// `zpdb settings` names where each value comes from; a settings file that is
// named but cannot be used stops the command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "query/query_support.hpp"
#include "support/run_command.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/query/tabulate.hpp"

namespace zpdb::testing {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the commands a test runs.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

std::string settingsXml(const std::string& inside) { return "<?xml version=\"1.0\"?>\n<settings>" + inside + "</settings>\n"; }

class StoredSettings : public CensusDatabase {
 protected:
  void SetUp() override {
    CensusDatabase::SetUp();
    ageVar_->setSensitive(true);
    ageVar_->setSensitiveCases(4);
    db_ = toUtf8(exportDatabase());
  }
  void TearDown() override { _RcfGlobals.setSafety(true); }
  // The database as a build with settings leaves it: its settings file and a
  // report naming it (`named`), or no settings at all (nullopt).
  void storeSettings(const std::optional<std::string>& xml, const std::string& named = "settings.xml") {
    nlohmann::json report = nlohmann::json::object();
    fs::remove(dir_ / "settings.xml");
    if (xml) {
      std::ofstream(dir_ / "settings.xml") << *xml;
      report["settings"] = named;
    }
    std::ofstream(dir_ / "build-report.json") << report.dump();
  }
  // The threshold of a table of AGE by SEX through the library.
  int threshold() {
    query::Database db;
    EXPECT_TRUE(db.open(fromUtf8(db_))) << toUtf8(db.lastError());
    query::TableRequest r;
    r.variables = {u"AGE", u"SEX"};
    query::Tabulator tab(db);
    query::Table t;
    EXPECT_TRUE(tab.prepare(r)) << toUtf8(tab.lastError());
    EXPECT_TRUE(tab.run(t)) << toUtf8(tab.lastError());
    return t.threshold;
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name) << bytes;
    return (dir_ / name).string();
  }
  CommandResult zpdb(const std::string& arguments) { return runZpdb(arguments, ErrorOutput::Separate); }
  std::string db() const { return "'" + db_ + "'"; }
  std::string db_;
};

// The database's own safety setting decides, in both directions; without
// stored settings the setting in force does (as before).
TEST_F(StoredSettings, DatabaseProtectionWinsOverTheSettingInForce) {
  struct Case {
    std::optional<std::string> stored;
    bool inForce;
    int threshold;
  };
  const Case cases[] = {
      {settingsXml("<safety>1</safety>"), false, 4},
      {settingsXml("<safety>0</safety>"), true, 0},
      {settingsXml("<autoWeight>0</autoWeight>"), false, 0},  // stores no protection: the setting in force
      {std::nullopt, false, 0},
      {std::nullopt, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("no settings") + (c.inForce ? " in force: on" : " in force: off"));
    storeSettings(c.stored);
    _RcfGlobals.setSafety(c.inForce);
    EXPECT_EQ(threshold(), c.threshold);
  }
}

// Settings the report names are part of the database: missing, damaged or
// not the build's own, the database is refused rather than answered unprotected.
TEST_F(StoredSettings, DamagedStoredSettingsRefuseTheDatabase) {
  struct Case {
    const char* name;
    std::optional<std::string> xml;
    std::string named;
    const char* message;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "settings.xml", "settings file the database was built with is missing"},
      {"malformed", "<settings><safety>0</settings>", "settings.xml", "is malformed"},
      {"bad value", settingsXml("<safety>perhaps</safety>"), "settings.xml", "safety has the invalid value"},
      {"other name", settingsXml("<safety>0</safety>"), "../elsewhere.xml", "which a build does not write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeSettings(settingsXml(""), c.named);
    if (c.xml) std::ofstream(dir_ / "settings.xml") << *c.xml;
    else fs::remove(dir_ / "settings.xml");
    query::Database database;
    EXPECT_FALSE(database.open(fromUtf8(db_)));
    EXPECT_NE(toUtf8(database.lastError()).find(c.message), std::string::npos) << toUtf8(database.lastError());
    const CommandResult freq = zpdb("freq " + db() + " AGE");
    EXPECT_EQ(freq.status, 1);
    EXPECT_NE(freq.err.find(c.message), std::string::npos) << freq.err;
  }
}

// The person asking may choose presentation, not protection: neither
// --settings nor ZPDB_SETTINGS lowers the database's safety, and without
// stored settings neither lowers the installed (here built-in) one.
TEST_F(StoredSettings, AskersSettingsChoosePresentationNotProtection) {
  const std::string mine = file("mine.xml", settingsXml("<safety>0</safety><tablePresentation codesAndLabels=\"1\"/>"));
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "database stores safety 1" : "database stores no settings");
    storeSettings(stored ? std::optional(settingsXml("<safety>1</safety>")) : std::nullopt);
    for (const bool throughEnvironment : {false, true}) {
      std::optional<ScopedVariable> variable;
      if (throughEnvironment) variable.emplace("ZPDB_SETTINGS", mine);
      const std::string option = throughEnvironment ? "" : "--settings '" + mine + "' ";
      const CommandResult json = zpdb(option + "freq " + db() + " AGE --json");
      ASSERT_EQ(json.status, 0) << json.err;
      EXPECT_EQ(nlohmann::json::parse(json.out)[0]["threshold"], 4);
      const CommandResult text = zpdb(option + "freq " + db() + " SEX");
      ASSERT_EQ(text.status, 0) << text.err;
      EXPECT_NE(text.out.find("\nMale "), std::string::npos) << text.out;  // labels only, as mine.xml asks
      EXPECT_EQ(text.out.find("1 Male"), std::string::npos) << text.out;
    }
  }
}

// Each setting with its value and origin: built-in, ZPDB_SETTINGS, --settings
// (given before or after the command word), the database's protection.
TEST_F(StoredSettings, SettingsCommandNamesWhereEachValueComesFrom) {
  storeSettings(settingsXml("<safety>1</safety><percentIndicator>0</percentIndicator>"));
  const std::string env = file("env.xml", settingsXml("<percentIndicator>1</percentIndicator><autoWeight>1</autoWeight>"));
  const std::string option = file("option.xml", settingsXml("<autoWeight>0</autoWeight><safety>0</safety>"));
  ScopedVariable variable("ZPDB_SETTINGS", env);
  const fs::path stored = dir_ / "settings.xml";
  for (const std::string& command : {"--settings '" + option + "' settings " + db() + " --json",
                                     "settings " + db() + " --json --settings '" + option + "'"}) {
    SCOPED_TRACE(command);
    const CommandResult r = zpdb(command);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out)["settings"];
    EXPECT_EQ(j["defaultStringSize"], (nlohmann::json{{"value", 255}, {"origin", "built-in"}, {"file", nullptr}, {"protection", false}}));
    EXPECT_EQ(j["percentIndicator"], (nlohmann::json{{"value", true}, {"origin", "environment"}, {"file", env}, {"protection", false}}));
    EXPECT_EQ(j["autoWeight"], (nlohmann::json{{"value", false}, {"origin", "option"}, {"file", option}, {"protection", false}}));
    EXPECT_EQ(j["safety"], (nlohmann::json{{"value", true}, {"origin", "database"}, {"file", stored.string()},
                                           {"protection", true}, {"unused_users_value", false}}));
  }
  const CommandResult text = zpdb("--settings '" + option + "' settings " + db());
  ASSERT_EQ(text.status, 0) << text.err;
  const auto line = [&text](const std::string& name) {
    const std::size_t at = text.out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : text.out.substr(at + 1, text.out.find('\n', at + 1) - at - 1);
  };
  EXPECT_NE(line("percentIndicator").find("1        ZPDB_SETTINGS " + env), std::string::npos) << text.out;
  EXPECT_NE(line("autoWeight").find("0        --settings " + option), std::string::npos) << text.out;
  EXPECT_NE(line("safety").find("1        database " + stored.string()), std::string::npos) << text.out;
  EXPECT_NE(line("warning").find("1        built-in default"), std::string::npos) << text.out;
}

// A settings file that is named but cannot be used is an error in words,
// whichever way it is named, and the command does not run.
TEST_F(StoredSettings, UnusableNamedSettingsFileStopsTheCommand) {
  struct Case {
    const char* name;
    bool throughEnvironment;
    std::optional<std::string> xml;  // nullopt: the file does not exist
    std::string message;
  };
  const Case cases[] = {
      {"missing option", false, std::nullopt, "zpdb freq: --settings: Settings file "},
      {"missing variable", true, std::nullopt, "zpdb freq: ZPDB_SETTINGS: Settings file "},
      {"malformed", false, "<settings><safety>", "is malformed"},
      {"bad value", true, settingsXml("<percentIndicator>often</percentIndicator>"),
       "percentIndicator has the invalid value 'often'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path named = dir_ / "named.xml";
    fs::remove(named);
    if (c.xml) std::ofstream(named) << *c.xml;
    std::optional<ScopedVariable> variable;
    if (c.throughEnvironment) variable.emplace("ZPDB_SETTINGS", named.string());
    const CommandResult r = zpdb((c.throughEnvironment ? "" : "--settings '" + named.string() + "' ") + "freq " + db() + " SEX");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(named.string()), std::string::npos) << r.err;
    if (!c.xml) EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace zpdb::testing
