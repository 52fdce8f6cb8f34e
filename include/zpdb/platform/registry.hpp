#pragma once
// Registry settings: the suite-wide settings kept in the XML file
// "settings.xml" of the directory given at start-up. A missing file means
// the defaults; a file that cannot be read, is malformed or holds a bad
// value is reported in the problem list and the defaults stay for what
// could not be read.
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
