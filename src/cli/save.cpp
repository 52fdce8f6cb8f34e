// zpdb save DICT OUT: reads a dictionary and saves it again (a normaliser).
#include <fmt/core.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/dictionary_commands.hpp"

namespace zpdb::cli {
namespace {

// The checks run in order (read, output safety, usable definitions) and each returns the error
// status before anything is written, so a refused OUT is left untouched.
int runSave(const std::string& file, const std::string& out) {
  CoreSession session;
  CliWorkspace ws;
  if (!readDictionaryOrReport("save", file, ws)) return kExitError;
  if (!outputIsSafe("save", file, out, false, ws)) return kExitError;
  if (!definitionsAreUsable("save", file, ws)) return kExitError;
  Text messages;
  // The file is written through a temporary file renamed on success.
  if (!ws.saveDefinition(fromUtf8(out), messages)) {
    reportWriteFailure("save", out, ws.getLastError());
    return kExitError;
  }
  // Messages from saving are printed before the "saved" line.
  if (!messages.empty()) fmt::print("{}\n", plainLines(messages));
  fmt::print("{} saved\n", out);
  return kExitOk;
}

}  // namespace

// The option values live in shared pointers captured by the callback, which runs after this
// function has returned; an exception from the run becomes the error status.
void registerSave(CLI::App& app, int& status) {
  auto file = std::make_shared<std::string>();
  auto out = std::make_shared<std::string>();
  CLI::App* cmd = app.add_subcommand("save", "Read a dictionary and save it again");
  cmd->add_option("DICT", *file, "Dictionary file")->required();
  cmd->add_option("OUT", *out, "Output dictionary file")->required();
  cmd->callback([file, out, &status] {
    try {
      status = runSave(*file, *out);
    } catch (const std::exception& e) {
      std::cerr << "zpdb save: " << e.what() << "\n";
      status = kExitError;
    }
  });
}

}  // namespace zpdb::cli
