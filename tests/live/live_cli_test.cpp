// kelvaron-decode in its live modes as a user runs it: a child process, stopped by a signal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/live_cli.h"
#include "export/output_file.h"
#include "tests/live/live_support.h"
#include "tests/support/kiss_server.h"

// The environment handed to posix_spawn, so the child runs with the test's own environment.
extern char** environ;

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Frames;
using test::KissServer;
using test::TempDir;
using test::UnservedPort;

// The tool started with an argument list, its output going to files in dir.
class Tool {
 public:
  // Starts the tool with stdout and stderr sent to tool.out and tool.err in dir, each truncated
  // first. On a failed spawn pid_ is set back to -1, so Running() reports false.
  Tool(const std::vector<std::string>& args, const TempDir& dir)
      : out_(dir / "tool.out"), err_(dir / "tool.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the tool's path, then the arguments, then the null that posix_spawn needs to find
    // the end. The const_cast is needed because posix_spawn takes char* const[]. The pointers
    // point into args, which lives for the whole call.
    std::vector<char*> argv{const_cast<char*>(KELVARON_DECODE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, KELVARON_DECODE, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  // Kills and reaps a child that was never stopped, so a failing test leaves no running tool or
  // zombie behind. After a successful Stop, pid_ is -1 and nothing is done here.
  ~Tool() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Copying is deleted so that only one object ever signals and reaps the pid.
  Tool(const Tool&) = delete;
  Tool& operator=(const Tool&) = delete;

  bool Running() const { return pid_ > 0; }
  std::string Out() const { return test::ReadFile(out_); }
  std::string Err() const { return test::ReadFile(err_); }

  // Rereads the whole out file every 10 ms and counts newlines. Returns true once at least the
  // given number of complete lines are there, or false when the limit runs out.
  bool WaitForOutLines(std::size_t lines, std::chrono::milliseconds limit = 5s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::string out = Out();
      if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= lines) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Sends the signal and returns the exit status, or -1 when the tool did not end in time.
  int Stop(int signal, std::chrono::milliseconds limit = 5s) {
    ::kill(pid_, signal);
    // Polls with WNOHANG so a tool that ignores the signal cannot hang the test. An end by signal
    // yields -1, the same as a timeout, so expecting 0 requires that the tool catch the signal and
    // exit normally.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  std::string out_;
  std::string err_;
  pid_t pid_ = -1;
};

// Counts newline characters, so a last line without one is not counted. For example, a CSV with a
// header and five rows gives 6.
std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The server sends frames 1 to 5 once, then holds the connection open for up to 5 s (500 × 10 ms)
// until done is set. The tool therefore ends because of SIGINT, not because the server hung up.
TEST(LiveCli, KissTcpStopsCleanlyOnSigint) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  std::atomic<bool> done{false};
  server.Run([&](KissServer& s) {
    const int client = s.Accept();
    if (client < 0) return;
    KissServer::Send(client, Frames(1, 5));
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(10ms);
    ::close(client);
  });
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Tool tool(
      {"--kiss-tcp", "127.0.0.1:" + server.PortText(), "--record", log, "--csv", "--tlm", "5"},
      dir);
  ASSERT_TRUE(tool.Running());
  // Five lines means one line per frame, so all five frames were decoded before the signal is
  // sent.
  ASSERT_TRUE(tool.WaitForOutLines(5)) << tool.Err();
  EXPECT_EQ(tool.Stop(SIGINT), 0) << tool.Err();
  done = true;

  const std::string out = tool.Out();
  // rfind with position 0 checks that the output begins with the first frame.
  EXPECT_EQ(out.rfind("#1  ", 0), 0u) << out;
  EXPECT_NE(out.find("#5  "), std::string::npos);
  EXPECT_NE(out.find(ExportPathFor(log, "csv") + " has been written\n"), std::string::npos);
  EXPECT_NE(out.find(ExportPathFor(log, "tlm") + " has been written\n"), std::string::npos);
  // One header line plus five records.
  EXPECT_EQ(Lines(test::ReadFile(ExportPathFor(log, "csv"))), 6u);
  const std::string err = tool.Err();
  EXPECT_NE(err.find("connected to 127.0.0.1:" + server.PortText()), std::string::npos) << err;
  EXPECT_NE(err.find("5 records; 5 frames received, 5 recorded in " + log), std::string::npos)
      << err;
  // Loading the recorded log again finds all five records, so the record file was complete when
  // the tool exited.
  LoadRun reopened;
  LoadLogFile(reopened, log);
  EXPECT_EQ(reopened.RecordCount(), 5);
}

TEST(LiveCli, NoServerIsSaidOnceAndSigintStillStopsCleanly) {
  const std::uint16_t port = UnservedPort();
  ASSERT_NE(port, 0);
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Tool tool({"--kiss-tcp", "127.0.0.1:" + std::to_string(port), "--record", log, "--csv"}, dir);
  ASSERT_TRUE(tool.Running());
  std::this_thread::sleep_for(1500ms);  // the first attempt and the one after a second's pause
  // Exit status 1 because nothing was received to export.
  EXPECT_EQ(tool.Stop(SIGINT), 1) << tool.Err();  // no record to export
  const std::string err = tool.Err();
  const std::string said = "no connection to 127.0.0.1:" + std::to_string(port) +
                           ": Connection refused; trying again in 1 s";
  EXPECT_NE(err.find(said), std::string::npos) << err;
  // find and rfind agree only when the message appears exactly once.
  EXPECT_EQ(err.find(said), err.rfind(said)) << err;  // once, however many attempts
  EXPECT_NE(tool.Out().find(ExportPathFor(log, "csv") + " has been written\n"), std::string::npos);
  EXPECT_EQ(Lines(test::ReadFile(ExportPathFor(log, "csv"))), 1u);  // the header alone
  EXPECT_NE(err.find("kelvaron-decode: no record found in " + log + "\n"), std::string::npos)
      << err;
}

// The log starts with frames 1 and 2, and frames 3 to 5 are appended once the tool says it is
// following.
TEST(LiveCli, FollowStopsCleanlyOnSigterm) {
  TempDir dir;
  const std::string log = dir / "growing.kss";
  {
    const test::Bytes first = Frames(1, 2);
    std::ofstream(log, std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()),
               static_cast<std::streamsize>(first.size()));
  }
  Tool tool({"--follow", "--csv", log}, dir);
  ASSERT_TRUE(tool.Running());
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Waiting for "following" makes sure the append lands after the initial read, so only the
  // appended frames count as news.
  while (tool.Err().find("following") == std::string::npos &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  {
    const test::Bytes more = Frames(3, 3);
    std::ofstream(log, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(more.data()),
               static_cast<std::streamsize>(more.size()));
  }
  ASSERT_TRUE(tool.WaitForOutLines(3)) << tool.Err();
  EXPECT_EQ(tool.Stop(SIGTERM), 0) << tool.Err();
  const std::string out = tool.Out();
  // The output starts at #3: frames already in the log at the start are not printed.
  EXPECT_EQ(out.rfind("#3  ", 0), 0u) << out;
  EXPECT_NE(out.find(ExportPathFor(log, "csv") + " has been written\n"), std::string::npos);
  // The export holds all five records, including the two from before the follow, plus the header.
  EXPECT_EQ(Lines(test::ReadFile(ExportPathFor(log, "csv"))), 6u);
  EXPECT_NE(tool.Err().find("2 records so far; following " + log), std::string::npos);
}

// A DNS server that does not answer does not keep the tool from stopping at once.
TEST(LiveCli, StopsAtOnceDuringANameLookup) {
  // Shared ownership keeps the flag alive for the lookup lambda, which would otherwise wait up to
  // 20 s (2000 × 10 ms).
  auto released = std::make_shared<std::atomic<bool>>(false);
  DecodeOptions options;
  options.Mode = RunMode::KissTcp;
  options.KissTcp = "stationpi:8001";
  options.Host = "stationpi";
  options.Port = "8001";
  options.Lookup = [released](const std::string&, const std::string&) {
    for (int i = 0; i < 2000 && !*released; ++i) std::this_thread::sleep_for(10ms);
    return Resolution{{}, "Temporary failure in name resolution"};
  };
  // A byte written to stop[1] asks RunLiveCli to end, standing in for a signal.
  int stop[2];
  ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
  std::ostringstream out;
  std::ostringstream err;
  std::atomic<bool> ended{false};
  int status = -1;
  std::thread run([&] {
    status = RunLiveCli(options, out, err, stop[0]);
    ended = true;
  });
  // After 200 ms the run is still blocked in the lookup.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(ended);
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(stop[1], "x", 1), 1);
  while (!ended && std::chrono::steady_clock::now() - asked < 5s) std::this_thread::sleep_for(1ms);
  // Ending within 100 ms of the request, far sooner than the lookup would return, shows that the
  // stop does not wait for the name lookup.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
  run.join();
  *released = true;
  ::close(stop[0]);
  ::close(stop[1]);
  // A stop during the lookup still counts as a clean end.
  EXPECT_EQ(status, 0);
  EXPECT_NE(err.str().find("connecting to stationpi:8001"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace kelvaron
