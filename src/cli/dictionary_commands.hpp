#pragma once
// Shared pieces of the commands that read dictionary files: the library's
// start-up, a workspace that supplies plain variables, reading with every
// problem reported, and the output-path guard.
#include <memory>
#include <string>

#include "zpdb/model/variable.hpp"
#include "zpdb/model/workspace.hpp"

namespace zpdb::cli {

class CliWorkspace : public TZpWorkspace {
 public:
  std::unique_ptr<TZpVariable> newVariable(TZpEntity* entity) override {
    return std::make_unique<TZpVariable>(entity);
  }
};

// Starts the library, with the built-in loaders registered, for the command's
// lifetime: the installed settings, then the user's (ZPDB_SETTINGS,
// --settings). Throws std::runtime_error, saying why, when a settings file
// the user named cannot be used.
class CoreSession {
 public:
  CoreSession();
  ~CoreSession();
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;
};

// Reads `file` into `workspace`. On any problem prints "zpdb <command>: ..."
// lines on stderr and returns false. `exportFile` (optional) tells whether
// the file was an export file.
bool readDictionaryOrReport(const std::string& command, const std::string& file, TZpWorkspace& workspace,
                            bool* exportFile = nullptr);

// False (with a message on stderr) when `output` cannot be an output file:
// empty, a directory or something other than a regular file.
bool outputIsUsable(const std::string& command, const std::string& output);

// False (with a message on stderr) when `output` is not usable, names the
// same file as `input` and the caller did not allow that, or names any other
// file the dictionary read into `workspace` refers to (layout, data set,
// pointer or data file).
bool outputIsSafe(const std::string& command, const std::string& input, const std::string& output,
                  bool overwriteAllowed, const TZpWorkspace& workspace);

// "zpdb <command>: ..." for a failed write, naming the output once.
void reportWriteFailure(const std::string& command, const std::string& output, const Text& error);

// False (with the findings on stderr) when a definition of the workspace is
// one no load can use: such a dictionary is not written out again.
bool definitionsAreUsable(const std::string& command, const std::string& file, const TZpWorkspace& workspace);

// Prints text of the library (CR LF line ends) with plain line ends.
std::string plainLines(const Text& text);

}  // namespace zpdb::cli
