#pragma once

// Helpers for the file-system fault tests: scratch folders, small KISS logs, running code or
// the command-line tool as an unprivileged user, and a small full file system.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_logs.h"

namespace kelvaron::faults {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The uid and gid of "nobody": permission checks apply to it even when the tests run as root.
inline constexpr uid_t NobodyId = 65534;

using test::TempDir;

inline void WriteFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}
inline void WriteFile(const fs::path& path, const Bytes& content) {
  WriteFile(path, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}
using test::ReadFile;

// KISS frames as the receiving software logs them, with telemetry of one repeated byte.
class KissLog {
 public:
  KissLog& Time(std::string_view text) {
    log_.Time(text);
    return *this;
  }
  // A mission frame whose telemetry bytes all hold fill, with the unit mark 0 (unit A).
  KissLog& Mission(std::uint8_t fill, std::string_view source = "Q7ZXV") {
    test::Telemetry t;
    t.Bytes.fill(fill);
    t.Slot(19) = 0;
    log_.Mission(t, source);
    return *this;
  }
  // count mission frames with fills 0, 1, 2, ... (mod 256), each after a time frame.
  KissLog& Pass(int count, int firstFill = 0) {
    for (int i = 0; i < count; ++i) {
      Time("2014/05/10 12:00:00.000 UTC;1;2;3");
      Mission(static_cast<std::uint8_t>(firstFill + i));
    }
    return *this;
  }
  const Bytes& Data() const { return log_.Data(); }

 private:
  test::KissLog log_;
};

// Runs body in a child process that has dropped to nobody, and returns body's result (or -1
// when the child could not drop its privileges or crashed).
inline int RunAsNobody(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0) ::_exit(255);
    ::_exit(body() & 0x7F);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 255 ? -1 : code;
}

struct ToolRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the program with args, as nobody when asked; stdout and stderr go through files, or
// stdout to stdoutPath when one is given.
inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& args,
                       const TempDir& scratch, bool asNobody = false,
                       const std::string& stdoutPath = {}) {
  const std::string outPath = stdoutPath.empty() ? scratch / "tool.out" : stdoutPath;
  const std::string errPath = scratch / "tool.err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(errPath.c_str(), "w", stderr) == nullptr) {
      ::_exit(127);
    }
    if (asNobody && (::setgid(NobodyId) != 0 || ::setuid(NobodyId) != 0)) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ToolRun run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.Status = WEXITSTATUS(status);
  }
  if (stdoutPath.empty()) {
    run.Out = ReadFile(outPath);
    fs::remove(outPath);
  }
  run.Err = ReadFile(errPath);
  fs::remove(errPath);
  return run;
}

// A tmpfs of the given size mounted on a folder, unmounted at the end; Mounted() is false when
// the system does not allow it (no privileges, no tmpfs).
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& folder, std::size_t bytes) : folder_(folder) {
    fs::create_directories(folder_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    mounted_ = ::mount("kelvaron-full", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

}  // namespace kelvaron::faults
