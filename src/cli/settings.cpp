// zpdb settings [DBDIR] [--json]: the settings in force and where each comes
// from; and the user's settings files (--settings, ZPDB_SETTINGS) that every
// command puts over the installed settings.
#include "cli/settings.hpp"

#include <fmt/core.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"
#include "cli/query_common.hpp"
#include "zpdb/platform/data_dir.hpp"
#include "zpdb/platform/messages.hpp"
#include "zpdb/platform/paths.hpp"
#include "zpdb/platform/registry.hpp"
#include "zpdb/query/database.hpp"

namespace zpdb::cli {
namespace {

// The --settings option as main parsed it. Set once, before any command runs.
struct SettingsChoice {
  bool given = false;
  std::string file;
};
// A function-local static, so the one choice exists before its first use and is shared by
// chooseSettingsFile, settingsFileChosen, applyUsersSettings and runSettings.
SettingsChoice& choice() {
  static SettingsChoice chosen;
  return chosen;
}

// A file of the data folder; empty when there is no data folder.
Text dataFile(TextView name) {
  // An empty data directory returns empty text at once, so callers never get a bare relative file
  // name.
  const Text dir = DataDirectory();
  return dir.empty() ? Text() : VerificaBarra(dir) + Text(name);
}

// How the text output names an origin, and the JSON output.
const char* originText(SettingOrigin origin) {
  switch (origin) {
    case SettingOrigin::BuiltIn: return "built-in default";
    case SettingOrigin::Installed: return "installed file";
    case SettingOrigin::Environment: return kSettingsVariable;
    case SettingOrigin::Option: return "--settings";
    case SettingOrigin::Database: return "database";
  }
  // Reached only for a value outside the listed origins; both switches name the same five origins.
  return "";
}
const char* originKey(SettingOrigin origin) {
  switch (origin) {
    case SettingOrigin::BuiltIn: return "built-in";
    case SettingOrigin::Installed: return "installed";
    case SettingOrigin::Environment: return "environment";
    case SettingOrigin::Option: return "option";
    case SettingOrigin::Database: return "database";
  }
  return "";
}

// The JSON type follows the setting's kind. A Flag is true only for the exact text "1", so "0",
// "yes" or "" give false. A Number goes through std::stoi, which throws on text that is not a
// number; the command callback catches that. Any other kind stays a string.
nlohmann::ordered_json jsonValue(const SettingInForce& s) {
  const std::string text = toUtf8(s.value);
  if (s.kind == SettingKind::Flag) return text == "1";
  if (s.kind == SettingKind::Number) return std::stoi(text);
  return text;
}

const char* environmentFile() {
  // An empty ZPDB_SETTINGS counts as unset, so runSettings shows "(not set)" and
  // applyUsersSettings reads no file.
  const char* file = std::getenv(kSettingsVariable);
  return file != nullptr && *file != '\0' ? file : nullptr;
}

struct SettingsArgs {
  std::string database;
  bool json = false;
};

int runSettings(const SettingsArgs& a) {
  CoreSession session;
  query::Database db;
  // Without DBDIR no database is opened and stored stays null, so DescribeSettings sees no
  // database layer. With DBDIR, a failed open ends the command before anything is printed.
  if (!a.database.empty() && !openDatabase("settings", a.database, db)) return kExitError;
  const SettingsLayer* stored = a.database.empty() ? nullptr : db.storedSettings();
  const std::vector<SettingInForce> settings = DescribeSettings(stored);
  const Text installed = GetSystemRegistryFile();
  // The installed file counts as read only when the first entry of SettingsLayers has the
  // Installed origin. An empty list, or a first layer of any other origin, reports it absent even
  // if the path exists.
  const bool installedRead = !SettingsLayers().empty() && SettingsLayers().front().origin == SettingOrigin::Installed;
  const char* environment = environmentFile();
  if (a.json) {
    nlohmann::ordered_json j;
    nlohmann::ordered_json all = nlohmann::ordered_json::object();
    for (const SettingInForce& s : settings) {
      nlohmann::ordered_json item{{"value", jsonValue(s)}, {"origin", originKey(s.origin)}};
      item["file"] = s.file.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(toUtf8(s.file));
      item["protection"] = s.protection;
      // unused holds a value a user's file asked for that is not the one in force. It is shown in
      // the setting's own kind by copying the setting and swapping in that value before jsonValue.
      if (s.unused) {
        SettingInForce asked = s;
        asked.value = *s.unused;
        item["unused_users_value"] = jsonValue(asked);
      }
      all[s.name] = std::move(item);
    }
    j["settings"] = std::move(all);
    j["installed_file"] = {{"file", toUtf8(installed)}, {"present", installedRead}};
    j["environment"] = environment != nullptr ? nlohmann::ordered_json(environment) : nlohmann::ordered_json();
    j["option"] = choice().given ? nlohmann::ordered_json(choice().file) : nlohmann::ordered_json();
    // Null without DBDIR. Otherwise an object with the folder and the stored layer's file, or a
    // null file when the database stores no settings.
    j["database"] = a.database.empty()
                        ? nlohmann::ordered_json()
                        : nlohmann::ordered_json{{"folder", a.database},
                                                 {"settings", stored != nullptr ? nlohmann::ordered_json(toUtf8(stored->file))
                                                                                : nlohmann::ordered_json()}};
    fmt::print("{}\n", j.dump(2));
    return kExitOk;
  }
  // The text output is a table with a 34-column name and an 8-column value, then one line giving
  // the sources lowest first, then a note on where protection comes from.
  fmt::print("{:<34} {:<8} {}\n", "setting", "value", "from");
  for (const SettingInForce& s : settings) {
    std::string from = originText(s.origin);
    if (!s.file.empty()) from += " " + toUtf8(s.file);
    if (s.unused)
      from += fmt::format(" (a settings file of yours sets {}, which protects no query: zpdb build --settings stores it)",
                          toUtf8(*s.unused));
    // An empty value prints as "(empty)" so the from column stays in place.
    fmt::print("{:<34} {:<8} {}\n", s.name, toUtf8(s.value).empty() ? "(empty)" : toUtf8(s.value), from);
  }
  fmt::print("\nSources, lowest first: built-in defaults; installed file {} ({}); {} {}; --settings {}.\n",
             installed.empty() ? "(none)" : toUtf8(installed), installedRead ? "read" : "absent", kSettingsVariable,
             environment != nullptr ? environment : "(not set)", choice().given ? choice().file : "(not given)");
  // The note has three cases: no DBDIR, a database without stored settings, and one built with
  // them.
  if (a.database.empty())
    fmt::print("Protection (safety) comes from a database's stored settings, else from the installed file or the "
               "built-in default.\n");
  else if (stored == nullptr)
    fmt::print("The database {} stores no settings: its protection (safety) comes from the installed file or the "
               "built-in default.\n",
               a.database);
  else
    fmt::print("The database {} was built with stored settings: their protection (safety) holds for its queries.\n",
               a.database);
  return kExitOk;
}

}  // namespace

void chooseSettingsFile(const std::string& file) {
  choice().given = true;
  choice().file = file;
}

bool settingsFileChosen() { return choice().given; }

bool applyUsersSettings(Text& error) {
  // The language is captured before either file is applied, so a change made by either one can be
  // detected afterwards.
  const Text language = _RcfGlobals.getMLDBLanguage();
  // Only the first problem ApplySettingsFile reports is kept. It is prefixed with the source's
  // name (the variable's name or "--settings").
  const auto apply = [&error](const Text& file, SettingOrigin origin, const char* namedBy) {
    const std::vector<Text> problems = ApplySettingsFile(file, origin);
    if (problems.empty()) return true;
    error = fromUtf8(namedBy) + u": " + problems.front();
    return false;
  };
  // The environment file goes first and --settings second, so the option's values replace the
  // environment's. The first failing file returns false, and no later file is applied.
  if (const char* file = environmentFile(); file != nullptr)
    if (!apply(fromUtf8(file), SettingOrigin::Environment, kSettingsVariable)) return false;
  if (choice().given && !apply(fromUtf8(choice().file), SettingOrigin::Option, "--settings")) return false;
  // The message catalogue is opened again only when the language in force differs from the one
  // captured at the start.
  if (_RcfGlobals.getMLDBLanguage() != language) InitMLDB(DataDirectory(), _RcfGlobals.getMLDBLanguage());
  return true;
}

std::string settingsOptionHelp() {
  return fmt::format(
      "Settings file to use (a commented example: {}). Each source replaces what the ones before set: the built-in "
      "defaults, the installed file {}, the file {} names, then this one. Queries take protection (safety) from the "
      "database's stored settings (zpdb build --settings stores them), else from the installed file; 'zpdb settings' "
      "shows what is in force",
      toUtf8(dataFile(u"examples/settings.xml")), toUtf8(dataFile(kSettingsFileName)), kSettingsVariable);
}

void registerSettings(CLI::App& app, int& status) {
  // The shared_ptr keeps the parsed options alive inside the callback after registerSettings
  // returns. status is captured by reference, so it must outlive parsing.
  auto args = std::make_shared<SettingsArgs>();
  CLI::App* cmd = app.add_subcommand("settings", "The settings in force and where each comes from");
  cmd->add_option("DBDIR", args->database, "Database folder: show the protection settings its queries use");
  cmd->add_flag("--json", args->json, "JSON output");
  cmd->callback([args, &status] {
    try {
      // Exceptions such as std::stoi's from jsonValue become queryError's status instead of
      // escaping the parser.
      status = runSettings(*args);
    } catch (const std::exception& e) {
      status = queryError("settings", fromUtf8(e.what()));
    }
  });
}

}  // namespace zpdb::cli
