/*
 * Starts the alarm program as a child process without waiting for it, then reaps it later. Start
 * builds the environment with AlarmEnvironment, spawns the program directly and records its
 * process id in running_. Collect is called from time to time, and once by the destructor. It
 * reaps the children that have ended, drops them from running_ and reports each run that did not
 * exit with status 0.
 */
#include "limits/alarm_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/errno_text.h"

namespace kelvaron {

namespace {

// Any inherited variable starting with this text is dropped, so only the facts supply these names.
constexpr std::string_view Prefix = "KELVARON_";

// A program's death by a signal, as a shell would say it.
std::string Outcome(const std::string& path, int status) {
  if (WIFEXITED(status)) return path + " exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return path + " was ended by signal " + std::to_string(WTERMSIG(status));
  // Gives an empty text for a status that is neither an exit nor a signal.
  return {};
}

}  // namespace

std::vector<std::string> AlarmEnvironment(const AlarmFacts& facts, char** base) {
  std::vector<std::string> environment;
  // A null base gives an environment of the facts alone.
  for (char** entry = base; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).substr(0, Prefix.size()) != Prefix)
      environment.emplace_back(*entry);
  }
  // The facts are appended after the filter, so each name appears exactly once.
  environment.push_back("KELVARON_RECORD=" + std::to_string(facts.Record));
  environment.push_back("KELVARON_UTC=" + facts.Utc);
  environment.push_back("KELVARON_CHANNEL=" + facts.Channel);
  environment.push_back("KELVARON_VALUE=" + facts.Value);
  environment.push_back("KELVARON_LEVEL=" + facts.Level);
  environment.push_back("KELVARON_BOUND=" + facts.Bound);
  return environment;
}

AlarmProgram::AlarmProgram(std::string path) : path_(std::move(path)) {}

// The failure texts from this last collection are discarded.
AlarmProgram::~AlarmProgram() {
  // Runs still going are left to finish on their own; those that ended are collected.
  Collect();
}

std::string AlarmProgram::Start(const AlarmFacts& facts) {
  std::vector<std::string> environment = AlarmEnvironment(facts, environ);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  // The pointers point into environment, which stays alive until posix_spawn has returned.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = path_;
  // The program's own path is its only argument, as argv[0].
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // This makes the child's standard output a copy of our standard error.
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = -1;
  // No PATH search: the program is the file the station named.
  const int error = ::posix_spawn(&pid, path_.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno; a failed start adds nothing to
  // running_.
  if (error != 0) return "cannot start " + path_ + ": " + ErrnoText(error);
  running_.push_back(pid);
  return {};
}

std::vector<std::string> AlarmProgram::Collect() {
  std::vector<std::string> failures;
  std::erase_if(running_, [&](pid_t pid) {
    int status = 0;
    // WNOHANG returns 0 for a child still running, and that child is kept. Any other result drops
    // the pid. A result of -1 produces no failure text.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == 0) return false;
    if (done == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      failures.push_back(Outcome(path_, status));
    }
    return true;
  });
  return failures;
}

}  // namespace kelvaron
