// Shared pieces of the dictionary commands (see the header).
#include "cli/dictionary_commands.hpp"

#include <filesystem>
#include <iostream>
#include <system_error>

#include "zpdb/platform/data_dir.hpp"
#include "zpdb/core/startup.hpp"
#include "zpdb/dictionary/dictionary_reader.hpp"
#include "zpdb/platform/text_utils.hpp"

namespace zpdb::cli {

CoreSession::CoreSession() { InitSystemCore(DataDirectory(), false); }
CoreSession::~CoreSession() { CloseSystemCore(); }

bool readDictionaryOrReport(const std::string& command, const std::string& file, TZpWorkspace& workspace,
                            bool* exportFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    std::cerr << "zpdb " << command << ": " << file << ": no such dictionary file\n";
    return false;
  }
  const DictionaryReadResult result = readDictionaryFile(fromUtf8(file), workspace);
  if (exportFile != nullptr) *exportFile = result.exportFile;
  for (const DictionaryProblem& problem : result.problems)
    std::cerr << "zpdb " << command << ": " << file << ": " << toUtf8(describeProblem(problem)) << "\n";
  return result.ok();
}

bool outputIsSafe(const std::string& command, const std::string& input, const std::string& output,
                  bool overwriteAllowed) {
  std::error_code ec;
  const bool same = std::filesystem::exists(output, ec) && std::filesystem::equivalent(input, output, ec);
  if (same && !overwriteAllowed) {
    std::cerr << "zpdb " << command << ": " << output << ": would overwrite the input dictionary\n";
    return false;
  }
  return true;
}

std::string plainLines(const Text& text) { return toUtf8(ReplaceAll(text, u"\r\n", u"\n")); }

}  // namespace zpdb::cli
