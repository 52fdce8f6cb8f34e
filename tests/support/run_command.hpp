#pragma once
// Runs the zpdb command built with the tests and captures what it prints.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace zpdb::testing {

// Where the command's standard error goes.
enum class ErrorOutput {
  Discard,   // dropped
  Merged,    // into `out`, interleaved with standard output
  Separate,  // into `err`
};

struct CommandResult {
  int status = -1;  // exit status; -1 when the command could not run or did not exit
  std::string out;
  std::string err;
};

namespace detail {

inline std::string readAll(std::FILE* stream) {
  std::array<char, 4096> buffer{};
  std::string text;
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stream)) > 0) text.append(buffer.data(), n);
  return text;
}

}  // namespace detail

// Runs `zpdb <arguments>` through the shell; `arguments` must be quoted by the caller.
// With `timeoutSeconds`, a command still running then is stopped (status 124).
inline CommandResult runZpdb(const std::string& arguments, ErrorOutput errors = ErrorOutput::Discard,
                             int timeoutSeconds = 0) {
  CommandResult result;
  std::string command = std::string(ZPDB_CLI_PATH) + " " + arguments;
  if (timeoutSeconds > 0) command = "timeout " + std::to_string(timeoutSeconds) + " " + command;
  std::optional<TempDir> errDir;  // holds standard error when it is kept apart
  if (errors == ErrorOutput::Discard) {
    command += " 2>/dev/null";
  } else if (errors == ErrorOutput::Merged) {
    command += " 2>&1";
  } else {
    errDir.emplace("zpdb-stderr");
    command += " 2>'" + errDir->file("stderr.txt").string() + "'";
  }
  if (std::FILE* pipe = ::popen(command.c_str(), "r"); pipe != nullptr) {
    result.out = detail::readAll(pipe);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  if (errDir) result.err = errDir->read("stderr.txt");
  return result;
}

}  // namespace zpdb::testing
