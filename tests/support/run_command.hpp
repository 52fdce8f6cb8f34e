#pragma once
// Runs the zpdb command built with the tests and captures what it prints.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

// `zpdb <arguments>` started without waiting (its output dropped), for tests
// that stop it part-way. Killed and reaped when it dies, if still running.
class RunningCommand {
 public:
  explicit RunningCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{ZPDB_CLI_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningCommand() {
    kill(SIGKILL);
    wait();
  }
  RunningCommand(const RunningCommand&) = delete;
  RunningCommand& operator=(const RunningCommand&) = delete;

  bool started() const { return pid_ > 0; }
  void kill(int signal) {
    if (pid_ > 0 && status_ == kRunning) ::kill(pid_, signal);
  }
  // Waits for the end: the exit status, or minus the signal that ended it.
  int wait() {
    int raw = 0;
    if (pid_ > 0 && status_ == kRunning && ::waitpid(pid_, &raw, 0) == pid_)
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
    return status_;
  }

 private:
  static constexpr int kRunning = -2000;
  pid_t pid_ = -1;
  int status_ = kRunning;
};

}  // namespace zpdb::testing
