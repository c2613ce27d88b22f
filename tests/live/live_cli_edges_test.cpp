// kelvaron-decode's live modes at their edges, as a station's scripts meet them: JSON Lines
// read while the session runs, a reader that goes away, SIGHUP, files that are no files, the
// rule of --tlm in every mode, a record log that holds earlier passes, a full store, frames
// that are not recorded, a server that hangs up at once, IPv6, and a followed log rewritten in
// place. The tool runs as a child process against loopback servers the tests start.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "export/output_file.h"
#include "export/table_csv.h"
#include "loader/kiss_writer.h"
#include "tests/faults/fault_support.h"
#include "tests/live/live_support.h"
#include "tests/support/child_process.h"
#include "tests/support/kiss_server.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::ChildProcess;
using test::Frames;
using test::KissServer;
using test::Pipe;
using test::TempDir;
using test::WaitFor;

const std::string Decoder = KELVARON_DECODE;

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The tool with standard output and standard error going to files in dir.
struct LiveTool {
  LiveTool(const std::vector<std::string>& args, const TempDir& dir)
      : OutPath(dir / "tool.out"),
        ErrPath(dir / "tool.err"),
        Process(Decoder, args, {{-1, "/dev/null"}, {-1, OutPath}, {-1, ErrPath}}) {}
  std::string Out() const { return test::ReadFile(OutPath); }
  std::string Err() const { return test::ReadFile(ErrPath); }
  bool WaitForOutLines(std::size_t lines) const {
    return WaitFor([&] { return Lines(Out()) >= lines; });
  }
  bool WaitForErr(const std::string& piece) const {
    return WaitFor([&] { return Err().find(piece) != std::string::npos; });
  }

  std::string OutPath;
  std::string ErrPath;
  ChildProcess Process;
};

// A server that sends each batch once step reaches its index, then holds the connection until
// the test is done.
class BatchServer {
 public:
  explicit BatchServer(std::vector<Bytes> batches, bool ipv6 = false) : server_(ipv6) {
    server_.Run([this, batches = std::move(batches)](KissServer& s) {
      const int client = s.Accept();
      if (client < 0) return;
      for (std::size_t i = 0; i < batches.size(); ++i) {
        for (int wait = 0; wait < 1000 && step_ < static_cast<int>(i) && !done_; ++wait) {
          std::this_thread::sleep_for(10ms);
        }
        KissServer::Send(client, batches[i]);
      }
      for (int wait = 0; wait < 2000 && !done_; ++wait) std::this_thread::sleep_for(10ms);
      ::close(client);
    });
  }
  ~BatchServer() { done_ = true; }
  BatchServer(const BatchServer&) = delete;
  BatchServer& operator=(const BatchServer&) = delete;

  bool Listening() const { return server_.Listening(); }
  std::string Address() const { return "127.0.0.1:" + server_.PortText(); }
  std::string PortText() const { return server_.PortText(); }
  void Next() { ++step_; }
  void Done() { done_ = true; }

 private:
  std::atomic<int> step_{0};
  std::atomic<bool> done_{false};
  KissServer server_;  // last: its thread is joined before the flags go
};

// `kelvaron-decode --kiss-tcp H:P --jsonl=- | jq`: each record is a line on standard output as
// it arrives, while the session runs; the record lines go to standard error.
TEST(LiveCliEdges, JsonLinesArriveWhileTheSessionRuns) {
  BatchServer server({Frames(1, 3), Frames(4, 2)});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  LiveTool tool({"--kiss-tcp", server.Address(), "--jsonl=-"}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(3)) << tool.Err();
  EXPECT_EQ(tool.Process.Wait(0ms), -1);  // still running
  server.Next();
  ASSERT_TRUE(tool.WaitForOutLines(5)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  const std::string out = tool.Out();
  std::size_t start = 0;
  for (int n = 1; n <= 5; ++n) {
    const std::string line = out.substr(start, out.find('\n', start) - start);
    start += line.size() + 1;
    EXPECT_EQ(line.rfind("{\"record\":" + std::to_string(n) + ",\"utc\":\"20", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 2), "}}");
  }
  EXPECT_EQ(Lines(out), 5u);
  EXPECT_EQ(Count(tool.Err(), "\n#"), 5u) << tool.Err();  // the record lines
}

// `... --record pass.kss --csv | head -n 5`: the closed standard output is said once, the
// lines stop, every frame is still recorded and the export written; all was recorded: 0.
TEST(LiveCliEdges, ClosedStandardOutputStopsTheLinesAndRecordingGoesOn) {
  BatchServer server({Frames(1, 5), Frames(6, 15)});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Pipe out;
  ChildProcess tool(Decoder, {"--kiss-tcp", server.Address(), "--record", log, "--csv"},
                    {{-1, "/dev/null"}, {out.Write(), {}}, {-1, dir / "tool.err"}});
  out.CloseWrite();
  std::string head;
  char buffer[4096];
  while (Lines(head) < 5) {
    const ssize_t n = ::read(out.Read(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    head.append(buffer, static_cast<std::size_t>(n));
  }
  out.CloseRead();  // head -n 5 has what it wanted
  server.Next();
  const auto recorded = [&] {
    LoadRun reopened;
    reopened.BeginOpen();
    return LoadLogFile(reopened, log).RecordsAdded;
  };
  ASSERT_TRUE(WaitFor([&] { return recorded() == 20; })) << test::ReadFile(dir / "tool.err");
  const int status = tool.Stop(SIGINT);
  const std::string err = test::ReadFile(dir / "tool.err");
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(Count(err, "kelvaron-decode: standard output is closed; lines are no longer written\n"),
            1u)
      << err;
  EXPECT_NE(err.find("20 records; 20 frames received, 20 recorded in " + log), std::string::npos)
      << err;
  EXPECT_NE(err.find(dir / "pass.csv has been written"), std::string::npos) << err;
  EXPECT_EQ(Lines(test::ReadFile(dir / "pass.csv")), 21u);
}

// SIGHUP (a closed terminal, a dropped SSH session) ends the run as SIGTERM does: totals,
// exports, status 0.
TEST(LiveCliEdges, SighupEndsLikeSigterm) {
  BatchServer server({Frames(1, 3)});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  LiveTool tool({"--kiss-tcp", server.Address(), "--record", dir / "pass.kss", "--csv"}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(3)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGHUP), 0) << tool.Err();
  EXPECT_NE(tool.Err().find("3 records; 3 frames received, 3 recorded in"), std::string::npos)
      << tool.Err();
  EXPECT_EQ(Lines(test::ReadFile(dir / "pass.csv")), 4u);
}

// A FIFO as the record log or as the followed log is refused at once (it would block the open
// with the stop signals held), as a usage error.
TEST(LiveCliEdges, FifoIsRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir / "pipe.kss";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::vector<std::string> cases[] = {
      {"--kiss-tcp", "127.0.0.1:1", "--record", fifo},
      {"--kiss-tcp", "127.0.0.1:1", "--record", "/dev/null"},
      {"--follow", fifo},
      {"--follow", "--csv=" + (dir / "x.csv"), fifo},
  };
  for (const auto& args : cases) {
    LiveTool tool(args, dir);
    EXPECT_EQ(tool.Process.Wait(3s), 2) << args.back();
    EXPECT_NE(tool.Err().find(args[args.size() - 1] + ": not a regular file"), std::string::npos)
        << tool.Err();
  }
}

// --tlm N beyond the records: one rule, said the same in every mode. Logs known before
// anything is written refuse it as usage (nothing written); a live run knows only at its end,
// writes the other exports and fails with 1.
TEST(LiveCliEdges, TlmBeyondTheRecordsInEveryMode) {
  TempDir dir;
  const std::string log = dir / "pass1.kss";
  {
    const Bytes three = Frames(1, 3);
    std::ofstream(log, std::ios::binary)
        .write(reinterpret_cast<const char*>(three.data()),
               static_cast<std::streamsize>(three.size()));
  }
  const std::string said = "kelvaron-decode: --tlm 99999: there are 3 records";
  {
    LiveTool tool({"--csv", "--tlm", "99999", log}, dir);
    EXPECT_EQ(tool.Process.Wait(), 2);
    EXPECT_EQ(tool.Err(), said + "\n");
    EXPECT_FALSE(fs::exists(dir / "pass1.csv"));
  }
  {
    LiveTool tool({"--follow", "--csv", "--tlm", "99999", log}, dir);
    ASSERT_TRUE(tool.WaitForErr("following")) << tool.Err();
    EXPECT_EQ(tool.Process.Stop(SIGINT), 1);
    EXPECT_NE(tool.Err().find(said + "; the report is not written\n"), std::string::npos)
        << tool.Err();
    EXPECT_EQ(Lines(test::ReadFile(dir / "pass1.csv")), 4u);
    EXPECT_FALSE(fs::exists(dir / "pass1.tlm"));
  }
  BatchServer server({Frames(1, 3)});
  ASSERT_TRUE(server.Listening());
  const std::string record = dir / "live.kss";
  LiveTool tool({"--kiss-tcp", server.Address(), "--record", record, "--table", "--tlm", "99999"},
                dir);
  ASSERT_TRUE(tool.WaitForOutLines(3)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 1);
  EXPECT_NE(tool.Err().find(said + "; the report is not written\n"), std::string::npos)
      << tool.Err();
  EXPECT_EQ(Lines(test::ReadFile(dir / "live_table.csv")), 4u);
}

// A session appending to a record log starts with the records already in it: the exports
// named after the log describe it whole.
TEST(LiveCliEdges, ExportsOfAnExistingRecordLogHoldItWhole) {
  TempDir dir;
  const std::string log = dir / "pass.kss";
  test::KissLog earlier;
  earlier.Time("2014/05/10 10:00:00.000 UTC").Raw(Frames(1, 100));
  earlier.WriteTo(log);
  BatchServer server({Frames(101, 49)});
  ASSERT_TRUE(server.Listening());
  LiveTool tool({"--kiss-tcp", server.Address(), "--record", log, "--csv", "--table"}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(49)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  EXPECT_NE(tool.Err().find(log + " holds 100 records; the session adds to them"),
            std::string::npos)
      << tool.Err();
  EXPECT_EQ(tool.Out().rfind("#101  ", 0), 0u) << tool.Out().substr(0, 80);  // news only
  EXPECT_EQ(Lines(test::ReadFile(dir / "pass.csv")), 150u);
  const std::string table = test::ReadFile(dir / "pass_table.csv");
  EXPECT_NE(table.find("\r\n149,"), std::string::npos);
  LoadRun reopened;
  reopened.BeginOpen();
  EXPECT_EQ(LoadLogFile(reopened, log).RecordsAdded, 149);
}

// A live session keeps the newest 10000 records and says so; the exports hold those, with the
// numbers of the whole session.
TEST(LiveCliEdges, FullStoreKeepsTheNewestAndSaysSo) {
  constexpr int Sent = RecordStore::Size + 3;
  const Bytes frames = Frames(0, Sent);
  BatchServer server({frames});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  const std::string log = dir / "pass.kss";
  LiveTool tool({"--kiss-tcp", server.Address(), "--record", log, "--table", "--quiet"}, dir);
  // Every frame after a time frame of 30 bytes ("yyyy/mm/dd hh:mm:ss.fff UTC" and its framing).
  const std::uintmax_t whole = frames.size() + std::uintmax_t{Sent} * 30;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::error_code ec;
        return fs::file_size(log, ec) == whole;
      },
      20s))
      << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  const std::string err = tool.Err();
  EXPECT_EQ(Count(err, "warning: the store keeps the newest 10000 records"), 1u) << err;
  EXPECT_NE(err.find("10003 records (the store keeps records 4 to 10003); 10003 frames received"),
            std::string::npos)
      << err;
  const std::string table = test::ReadFile(dir / "pass_table.csv");
  EXPECT_EQ(Lines(table), 10001u);
  EXPECT_EQ(table.substr(table.find('\n') + 1, 2), "4,");
}

// A frame not recorded (one longer than a frame is recorded, a full disk) fails the run, and
// the totals say how many and why.
TEST(LiveCliEdges, FramesNotRecordedFailTheRun) {
  Bytes huge;
  AppendKissFrame(huge, 0x00, Bytes(70000, 0x41));
  const Bytes one = test::MissionFrame(1);
  huge.insert(huge.end(), one.begin(), one.end());
  BatchServer server({huge});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  LiveTool tool({"--kiss-tcp", server.Address(), "--record", dir / "pass.kss", "--csv"}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(1)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 1);
  EXPECT_NE(tool.Err().find("2 frames received, 1 recorded in " + (dir / "pass.kss") +
                            ", 1 NOT recorded (1 longer than 65536 bytes)"),
            std::string::npos)
      << tool.Err();
  EXPECT_EQ(Lines(test::ReadFile(dir / "pass.csv")), 2u);

  faults::SmallTmpfs disk(dir.Path() / "disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  BatchServer many({Frames(0, 400)});
  ASSERT_TRUE(many.Listening());
  const std::string full = (dir.Path() / "disk" / "pass.kss").string();
  LiveTool filling({"--kiss-tcp", many.Address(), "--record", full, "--quiet"}, dir);
  ASSERT_TRUE(filling.WaitForErr("No space left on device")) << filling.Err();
  std::this_thread::sleep_for(300ms);  // the rest of the frames arrive, unrecorded
  EXPECT_EQ(filling.Process.Stop(SIGINT), 1);
  EXPECT_NE(filling.Err().find("NOT recorded"), std::string::npos) << filling.Err();
}

// A server that accepts and hangs up at once is tried at growing intervals, each change said.
TEST(LiveCliEdges, ServerThatHangsUpAtOnceIsTriedLessAndLessOften) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  std::atomic<bool> done{false};
  server.Run([&done](KissServer& s) {
    while (!done) {
      const int client = s.Accept(50ms);
      if (client >= 0) ::close(client);
    }
  });
  TempDir dir;
  const std::string address = "127.0.0.1:" + server.PortText();
  LiveTool tool({"--kiss-tcp", address}, dir);
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0);
  done = true;
  const std::string err = tool.Err();
  // Attempts at 0, 1 and 3 s; a pause that started afresh would make seven.
  EXPECT_GE(Count(err, "connected to " + address + "\n"), 2u) << err;
  EXPECT_LE(Count(err, "connected to " + address + "\n"), 3u) << err;
  EXPECT_NE(err.find("connection to " + address +
                     " lost: closed by the server; trying again in 1 s, then at growing "
                     "intervals up to 30 s\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("trying again in 2 s"), std::string::npos) << err;
}

TEST(LiveCliEdges, Ipv6AddressesAreWrittenInBrackets) {
  BatchServer server({Frames(1, 1)}, true);
  if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  TempDir dir;
  const std::string address = "[::1]:" + server.PortText();
  LiveTool tool({"--kiss-tcp", address}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(1)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0);
  EXPECT_NE(tool.Err().find("connecting to " + address + "\n"), std::string::npos) << tool.Err();
  EXPECT_NE(tool.Err().find("connected to " + address + "\n"), std::string::npos) << tool.Err();
}

// A followed log truncated and filled again in place is read again from its start: the
// export holds the new log's records only, never old ones mixed with the middle of the new.
TEST(LiveCliEdges, FollowedLogRewrittenInPlace) {
  TempDir dir;
  const std::string log = dir / "pass.kss";
  auto write = [&](const Bytes& bytes) {
    std::ofstream(log, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  };
  write(Frames(1, 68));
  LiveTool tool({"--follow", "--table", log}, dir);
  ASSERT_TRUE(tool.WaitForErr("68 records so far; following")) << tool.Err();
  write(Frames(1000, 231));
  ASSERT_TRUE(tool.WaitForErr("; reading it again from the start")) << tool.Err();
  ASSERT_TRUE(tool.WaitForOutLines(231)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  const std::string table = test::ReadFile(dir / "pass_table.csv");
  EXPECT_EQ(Lines(table), 232u);
  LoadRun fresh;
  fresh.BeginOpen();
  LoadLogFile(fresh, log);
  EXPECT_EQ(FormatTableCsv(fresh.Records(), fresh.RecordCount()), table);
}

// The words of a follow: a count of one is singular, the exports of a hidden log keep its
// name, and --channels chooses the channels of the lines.
TEST(LiveCliEdges, FollowSaysItRight) {
  TempDir dir;
  const std::string log = dir / ".hidden.kss";
  test::Bytes shortBody = test::MissionAx25(test::Telemetry{});
  shortBody.resize(30);
  test::KissLog().Frame(0x00, shortBody).WriteTo(log);
  LiveTool tool({"--follow", "--csv", "--channels", "TIGER_BVMON_BATT", log}, dir);
  ASSERT_TRUE(tool.WaitForErr("following")) << tool.Err();
  {
    const Bytes more = Frames(7, 1);
    std::ofstream(log, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(more.data()),
               static_cast<std::streamsize>(more.size()));
  }
  ASSERT_TRUE(tool.WaitForOutLines(1)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  EXPECT_NE(tool.Err().find("kelvaron-decode: 1 record, 1 frame too short\n"), std::string::npos)
      << tool.Err();
  const std::string line = tool.Out().substr(0, tool.Out().find('\n'));
  EXPECT_EQ(line.rfind("#1  ", 0), 0u) << line;
  EXPECT_NE(line.find("  TIGER_BVMON_BATT "), std::string::npos) << line;
  EXPECT_EQ(line.find("SYSTEM_OS_TIME"), std::string::npos) << line;
  EXPECT_NE(tool.Out().find(dir / ".hidden.csv has been written"), std::string::npos) << tool.Out();
  EXPECT_EQ(Lines(test::ReadFile(dir / ".hidden.csv")), 2u);
}

// Without --record, --output-dir names the exports after the day's session log.
TEST(LiveCliEdges, OutputDirWithoutARecordLog) {
  BatchServer server({Frames(1, 2)});
  ASSERT_TRUE(server.Listening());
  TempDir dir;
  fs::create_directory(dir / "out");
  LiveTool tool({"--kiss-tcp", server.Address(), "--jsonl", "--output-dir", dir / "out"}, dir);
  ASSERT_TRUE(tool.WaitForOutLines(2)) << tool.Err();
  EXPECT_EQ(tool.Process.Stop(SIGINT), 0) << tool.Err();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir / "out")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("live-20", 0), 0u) << files[0];
  EXPECT_EQ(files[0].extension(), ".jsonl");
  EXPECT_EQ(Lines(test::ReadFile(files[0])), 2u);
}

}  // namespace
}  // namespace kelvaron
