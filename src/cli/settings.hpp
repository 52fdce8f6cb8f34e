#pragma once
// The settings a user chooses: the global --settings option and the
// ZPDB_SETTINGS environment variable, put over the installed settings file
// when a command starts the library.
#include <string>

#include "zpdb/platform/text.hpp"

namespace zpdb::cli {

// The environment variable naming a user's settings file.
inline constexpr const char* kSettingsVariable = "ZPDB_SETTINGS";

// Records the file given with --settings; main calls it while parsing,
// before any command runs.
void chooseSettingsFile(const std::string& file);
// Whether --settings was given.
bool settingsFileChosen();

// Puts the file ZPDB_SETTINGS names, then the one --settings names, over the
// settings in force (after InitSystemCore), and opens the message catalogue
// again when they choose another language. False with `error` when a named
// file is missing, unreadable or holds a bad value.
bool applyUsersSettings(Text& error);

// The help of --settings: the order of the sources and where the installed file lives.
std::string settingsOptionHelp();

}  // namespace zpdb::cli
