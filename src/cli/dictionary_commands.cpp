// Shared pieces of the dictionary commands (see the header).
#include "cli/dictionary_commands.hpp"

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/settings.hpp"
#include "zpdb/platform/data_dir.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/dictionary/definition_bounds.hpp"
#include "zpdb/model/entity.hpp"
#include "zpdb/source/data_provider.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/loaders/builtin_loaders.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cli {

// Starts the core with the installed settings, then applies the user's settings, then registers
// the loaders, in that order.
CoreSession::CoreSession() {
  // A damaged installed settings file is not the user's doing: said, and its defaults used.
  for (const Text& problem : InitSystemCore(DataDirectory(), false))
    std::cerr << "zpdb: warning: " << toUtf8(problem) << "\n";
  // A settings file the user named and that cannot be used stops the command.
  if (Text error; !applyUsersSettings(error)) {
    // The destructor does not run when a constructor throws, so the core is closed here before
    // throwing.
    CloseSystemCore();
    throw std::runtime_error(toUtf8(error));
  }
  // Data providers of the dictionaries read by the commands find real loaders.
  RegisterBuiltinLoaders();
}
CoreSession::~CoreSession() { CloseSystemCore(); }

// Checks that the file is a regular file, reads it, prints each problem prefixed with command and
// file, and returns the read result's ok().
bool readDictionaryOrReport(const std::string& command, const std::string& file, TZpWorkspace& workspace,
                            bool* exportFile) {
  std::error_code ec;
  // An error while checking the path is treated the same as a missing file.
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "zpdb " << command << ": " << file << ": no such dictionary file\n";
    return false;
  }
  const DictionaryReadResult result = readDictionaryFile(fromUtf8(file), workspace);
  // Set even when the read fails, before the problems are printed.
  if (exportFile != nullptr) *exportFile = result.exportFile;
  for (const DictionaryProblem& problem : result.problems)
    std::cerr << "zpdb " << command << ": " << file << ": " << toUtf8(describeProblem(problem)) << "\n";
  return result.ok();
}

namespace {

// Splits on '\n' and keeps empty lines. For example, "a\n\nb" gives {"a","","b"}, and "a\n" gives
// {"a"}: a trailing newline adds no empty line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// False when either path is missing or the comparison fails, because the error case is folded into
// the result.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

// Every file the workspace refers to, with what it is to the dictionary.
std::vector<std::pair<std::string, const char*>> filesOf(const TZpWorkspace& workspace) {
  std::vector<std::pair<std::string, const char*>> files;
  // Empty names are skipped, so files a dictionary does not use are never compared.
  const auto add = [&files](const Text& name, const char* what) {
    if (!name.empty()) files.emplace_back(toUtf8(name), what);
  };
  for (int i = 0; i < workspace.getDataProvidersCount(); ++i) {
    const TZpDataProvider* provider = workspace.getDataProvider(i);
    // Null providers are skipped.
    if (provider == nullptr) continue;
    add(provider->getLayoutFileName(), "layout file");
    add(provider->getDataFileName(), "data set file");
  }
  for (const TZpEntity* e = workspace.getRootEntity(); e != nullptr; e = e->preOrderNext()) {
    add(e->getPointerFileName(), "pointer file");
    for (const TZpBaseObject* item : e->getVariables())
      add(static_cast<const TZpVariable*>(item)->getDataFileName(), "data file");
  }
  return files;
}

}  // namespace

// A path that does not exist yet passes. Only an empty name, a directory or an existing
// non-regular file is refused.
bool outputIsUsable(const std::string& command, const std::string& output) {
  std::error_code ec;
  const char* problem = nullptr;
  if (output.empty())
    problem = "no output file named";
  else if (std::filesystem::is_directory(output, ec))
    problem = "is a directory";
  else if (std::filesystem::exists(output, ec) && !std::filesystem::is_regular_file(output, ec))
    problem = "not a regular file";
  if (problem == nullptr) return true;
  // An empty output gets no path prefix in the message.
  std::cerr << "zpdb " << command << ": " << (output.empty() ? "" : output + ": ") << problem << "\n";
  return false;
}

// Checks in this order: usability, existence, the input dictionary, then each file the dictionary
// refers to. overwriteAllowed exempts only the input.
bool outputIsSafe(const std::string& command, const std::string& input, const std::string& output,
                  bool overwriteAllowed, const TZpWorkspace& workspace) {
  if (!outputIsUsable(command, output)) return false;
  std::error_code ec;
  // A path that does not exist cannot be any existing file, so no comparison is needed.
  if (!std::filesystem::exists(output, ec)) return true;
  if (sameFile(input, output)) {
    if (overwriteAllowed) return true;
    std::cerr << "zpdb " << command << ": " << output << ": would overwrite the input dictionary\n";
    return false;
  }
  // Only the first matching file is reported.
  for (const auto& [file, what] : filesOf(workspace)) {
    if (!sameFile(file, output)) continue;
    std::cerr << "zpdb " << command << ": " << output << ": would overwrite a " << what << " of the dictionary\n";
    return false;
  }
  return true;
}

void reportWriteFailure(const std::string& command, const std::string& output, const Text& error) {
  const std::string text = toUtf8(error);
  // The library's message may already name the file.
  if (text.find(output) != std::string::npos)
    std::cerr << "zpdb " << command << ": " << text << "\n";
  else
    std::cerr << "zpdb " << command << ": " << output << ": " << text << "\n";
}

// Turns the findings into one stderr line each. Unindented lines name a variable, and the indented
// lines after them are its messages.
bool definitionsAreUsable(const std::string& command, const std::string& file, const TZpWorkspace& workspace) {
  const Text findings = unusableDefinitions(workspace);
  if (findings.empty()) return true;
  // One line per finding: "zpdb save: FILE: Variable V: Error: ...".
  std::string variable;
  for (const std::string& line : splitLines(plainLines(findings))) {
    if (line.empty()) continue;
    // A heading line is remembered for the indented lines that follow. Indented lines before any
    // heading print with an empty variable part.
    if (line[0] != ' ' && line[0] != '\t') {
      variable = line;
      continue;
    }
    // Leading spaces and tabs are stripped. A line made only of them is skipped.
    const std::size_t text = line.find_first_not_of(" \t");
    if (text == std::string::npos) continue;
    std::cerr << "zpdb " << command << ": " << file << ": " << variable << ": " << line.substr(text) << "\n";
  }
  return false;
}

// Replaces each CR LF with LF and converts to UTF-8.
std::string plainLines(const Text& text) { return toUtf8(ReplaceAll(text, u"\r\n", u"\n")); }

}  // namespace zpdb::cli
