#pragma once

// A program run by a test as a user or a script runs it: an argument list (never a shell), its
// standard streams from files or pipe ends the test gives, stopped by a signal, and killed if it
// outlives the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvaron::test {

class ChildProcess {
 public:
  // Where a standard stream of the child comes from or goes to: a descriptor of the test (a
  // pipe end), or a path (stdin opened for reading, the others created or emptied).
  struct Stream {
    int Fd = -1;
    std::string Path;
  };
  struct Streams {
    Stream In{-1, "/dev/null"};
    Stream Out;
    Stream Err;
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const Streams& streams)
      : ChildProcess(program, args, streams, Environment()) {}
  // The same with the environment given, "NAME=VALUE" each.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const Streams& streams, const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    Attach(actions, streams.In, 0, O_RDONLY);
    Attach(actions, streams.Out, 1, O_WRONLY | O_CREAT | O_TRUNC);
    Attach(actions, streams.Err, 2, O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // The test's environment with the variables of changes ("NAME=VALUE") set to their values.
  static std::vector<std::string> Environment(const std::vector<std::string>& changes = {}) {
    std::vector<std::string> environment;
    const auto changed = [&](const std::string& entry) {
      for (const std::string& c : changes) {
        const auto eq = c.find('=');
        if (entry.compare(0, eq + 1, c, 0, eq + 1) == 0) return true;
      }
      return false;
    };
    for (char** e = environ; *e != nullptr; ++e) {
      if (!changed(*e)) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), changes.begin(), changes.end());
    return environment;
  }

  // The exit status once the child has ended; -1 when it did not end within limit (or died of
  // a signal: -signal then).
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  int Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    ::kill(pid_, signal);
    return Wait(limit);
  }

 private:
  static void Attach(posix_spawn_file_actions_t& actions, const Stream& stream, int fd, int flags) {
    if (stream.Fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stream.Fd, fd);
    } else if (!stream.Path.empty()) {
      posix_spawn_file_actions_addopen(&actions, fd, stream.Path.c_str(), flags, 0644);
    }
  }

  pid_t pid_ = -1;
};

// A pipe whose ends close with the object; either end may be closed early.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int Read() const { return fds_[0]; }
  int Write() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// Waits until done() holds, up to limit; false when the time ran out.
template <typename Done>
bool WaitFor(Done&& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace kelvaron::test
