#pragma once
// Registry settings: the suite-wide settings kept in the XML file
// "settings.xml" of the directory given at start-up (the installed file). A
// missing file means the defaults; a file that cannot be read, is malformed
// or holds a bad value is reported in the problem list and the defaults stay
// for what could not be read.
//
// A program may put settings files its user names over the installed one
// (ApplySettingsFile), and a database may carry the settings it was built
// with. Where each value comes from is kept (DescribeSettings). The settings
// that protect answers (safety) are never taken from a user's own file: a
// query takes them from its database, else from the installed file or the
// built-in default.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zpdb/platform/text.hpp"

namespace zpdb {

// Name of the settings file inside the settings directory.
inline constexpr std::u16string_view kSettingsFileName = u"settings.xml";

class TRegisterRCF {
 public:
  // Built-in defaults.
  static constexpr int kDefaultStringSize = 255;
  static constexpr int kMaxStringSize = 32767;
  static constexpr int kDefaultWarning = 1;
  static constexpr int kMaxWarning = 3;

  int getDefaultStringSize() const { return defaultStringSize_; }
  bool getAutoWeight() const { return autoWeight_; }
  bool getSafety() const { return safety_; }
  int getWarning() const { return warning_; }
  bool getPercentIndic() const { return percentIndic_; }
  const Text& getMLDBLanguage() const { return language_; }
  const Text& getDataLastDir() const { return dataLastDir_; }

  void setDefaultStringSize(int size) { defaultStringSize_ = size; dirty_ = true; }
  void setAutoWeight(bool on) { autoWeight_ = on; dirty_ = true; }
  void setSafety(bool on) { safety_ = on; dirty_ = true; }
  void setWarning(int level) { warning_ = level; dirty_ = true; }
  void setPercentIndic(bool on) { percentIndic_ = on; dirty_ = true; }
  void setMLDBLanguage(Text language) { language_ = std::move(language); dirty_ = true; }
  // Stores the last data directory (written back by CloseSystemRegistry).
  void setDataLastDir(const Text& directory) { dataLastDir_ = directory; dirty_ = true; }

  // Marker set by start-up after a registry that loaded without problems.
  int getStartupMarker() const { return startupMarker_; }
  void setStartupMarker(int value) { startupMarker_ = value; }

  bool isDirty() const { return dirty_; }
  void setDirty(bool dirty) { dirty_ = dirty; }
  // Back to the built-in defaults.
  void reset() { *this = TRegisterRCF(); }

 private:
  int defaultStringSize_ = kDefaultStringSize;
  bool autoWeight_ = false;
  bool safety_ = true;
  int warning_ = kDefaultWarning;
  bool percentIndic_ = false;
  Text language_;
  Text dataLastDir_;
  int startupMarker_ = 0;
  bool dirty_ = false;
};

// Settings read through RcfX(): table presentation.
struct TTablePresentation {
  // Area names show labels only (true) or codes and labels (false).
  bool codesAndLabels = false;
};
struct TRcfX {
  TTablePresentation tablePresentation;
};

// The current registry settings.
extern TRegisterRCF _RcfGlobals;
TRcfX& RcfX();

// Where a setting's value comes from, lowest first: a later source replaces
// what an earlier one set.
enum class SettingOrigin {
  BuiltIn,      // the built-in default
  Installed,    // settings.xml of the directory given at start-up
  Environment,  // a file the user named through the environment
  Option,       // a file the user named on the command line
  Database,     // the settings a database was built with
};

// The values a settings file sets; an unset one is left to the sources below.
struct SettingsValues {
  std::optional<int> defaultStringSize;
  std::optional<bool> autoWeight;
  std::optional<bool> safety;
  std::optional<int> warning;
  std::optional<bool> percentIndicator;
  std::optional<Text> language;
  std::optional<Text> dataLastDir;
  std::optional<bool> codesAndLabels;  // <tablePresentation codesAndLabels="..."/>
};

// Every setting at its built-in default.
SettingsValues BuiltInSettings();
// Whether a setting (by its name in a settings file) protects answers.
bool IsProtectionSetting(std::string_view name);

// Reads the text of a settings file named `file` (for messages). False when
// it is malformed or has no <settings> element; a bad value is a problem too
// and leaves that setting unset.
bool ParseSettings(std::string_view bytes, const Text& file, SettingsValues& values,
                   std::vector<Text>& problems);
// Reads a settings file someone named: true only when it exists, can be read
// and holds no problem.
bool ReadSettingsFile(const Text& file, SettingsValues& values, std::vector<Text>& problems);
// A settings file setting `values` (those set): UTF-8 XML.
std::string SettingsFileText(const SettingsValues& values);

struct SettingsLayer {
  SettingOrigin origin = SettingOrigin::BuiltIn;
  Text file;
  SettingsValues values;
};

// Puts the settings file the user named (`origin` Environment or Option) over
// the settings in force, protection settings aside; nothing changes when the
// file has a problem (returned). Changed settings are then no longer written
// back to the installed file. Call after InitSystemRegistry.
std::vector<Text> ApplySettingsFile(const Text& file, SettingOrigin origin);
// The installed file and the user's files read since InitSystemRegistry, lowest first.
const std::vector<SettingsLayer>& SettingsLayers();

enum class SettingKind { Number, Flag, Text };

// One setting as in force, with where its value comes from.
struct SettingInForce {
  std::string name;  // as a settings file names it
  Text value;        // as a settings file writes it (a flag: 1 or 0)
  SettingKind kind = SettingKind::Text;
  SettingOrigin origin = SettingOrigin::BuiltIn;
  Text file;  // where it comes from; empty for a built-in default
  bool protection = false;
  // A protection setting's value that a user's own file sets, which no query
  // uses (it is stored by a build given that file).
  std::optional<Text> unused;
};
// Every setting in force, in file order, each from the last source that sets
// it; a protection setting from `database` when it sets it, and never from a
// user's own file.
std::vector<SettingInForce> DescribeSettings(const SettingsLayer* database = nullptr);
// Every setting from the built-in defaults, the installed file and the
// user's files, protection included, the last data directory aside: what a
// build stores with its database.
SettingsValues SettingsToStore();

// Reads "settings.xml" from `path` (a directory; empty: no file). Returns the
// problems found, empty on success; every problem leaves the defaults in place
// for what could not be read. `flag` true lets CloseSystemRegistry write
// changed settings back; false keeps the file read-only.
std::vector<Text> InitSystemRegistry(const Text& path, bool flag);
// With write-back on, writes changed settings (only when the file was read
// without problems or did not exist, so a damaged file is never replaced), then
// returns to the defaults. False when writing failed.
bool CloseSystemRegistry();
// Full path of the settings file in use; empty before InitSystemRegistry.
Text GetSystemRegistryFile();

}  // namespace zpdb
