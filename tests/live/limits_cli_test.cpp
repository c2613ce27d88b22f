// kelvaron-decode's limits in its live modes and with the limits files it finds itself, as a
// child process in a station's own folders: --check-limits lines as the records arrive and the
// exit status 3 at the end, --on-alarm with a program that records its environment (a value
// that turns red raises one start per channel; records already in a followed log raise none),
// a program that fails or cannot start (said; the session goes on), and the program's limits
// file overlaid channel by channel by the user's.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "tests/live/cli_station.h"
#include "tests/live/live_support.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::CliStation;
using test::RunTool;
using test::StationRun;
using test::StationTool;

// SYSTEM_OS_PRCT is slot 46, SYSTEM_SMOOTHED_OS_PRCT slot 47, both bytes.
constexpr std::string_view Limits =
    "[SYSTEM_OS_PRCT]\nyellow_high = 46\nred_high = 49\n"
    "[SYSTEM_SMOOTHED_OS_PRCT]\nred_high = 49\n";

// A record at 12:MM with the two percentages.
Bytes Record(int minute, std::uint8_t os, std::uint8_t smoothed = 10) {
  test::Telemetry t;
  t.Slot(46) = os;
  t.Slot(47) = smoothed;
  char time[40];
  std::snprintf(time, sizeof time, "2014/05/10 12:%02d:00.000 UTC", minute);
  return test::KissLog().Time(time).Mission(t).Data();
}

void Append(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A program that writes its KELVARON_ variables, sorted, into a file of its own in folder.
std::string RecordingProgram(const CliStation& station, const std::string& folder, int status = 0) {
  fs::create_directories(folder);
  std::string path = station / "alarm.sh";
  CliStation::Write(path, "#!/bin/sh\nenv | grep '^KELVARON_' | sort > \"" + folder +
                              "/$KELVARON_RECORD-$KELVARON_CHANNEL\"\nexit " +
                              std::to_string(status) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Facts(int record, int minute, std::string_view channel, std::string_view value) {
  char utc[32];
  std::snprintf(utc, sizeof utc, "2014-05-10T12:%02d:00.000Z", minute);
  return "KELVARON_BOUND=red_high=49\nKELVARON_CHANNEL=" + std::string(channel) +
         "\nKELVARON_LEVEL=red\nKELVARON_RECORD=" + std::to_string(record) +
         "\nKELVARON_UTC=" + utc + "\nKELVARON_VALUE=" + std::string(value) + "\n";
}

// A followed log: its red record at the start raises no alarm; of the records that come, only
// a channel that turns red does, once, and the check's lines come as they arrive.
TEST(LimitsCli, FollowRaisesAlarmsForValuesThatTurnRed) {
  CliStation station;
  CliStation::Write(station / "limits.ini", Limits);
  const std::string log = station / "pass.kss";
  Append(log, Record(1, 50));  // red already: no alarm
  const std::string alarms = station / "alarms";
  StationTool tool(station, {"--follow", "--check-limits", "--limits", station / "limits.ini",
                             "--on-alarm", RecordingProgram(station, alarms), log});
  ASSERT_TRUE(tool.WaitForOut("1\t2014-05-10T12:01:00.000Z\tSYSTEM_OS_PRCT\t50\tred\t"))
      << tool.Err();
  ASSERT_TRUE(tool.WaitForErr("following")) << tool.Err();
  Append(log, Record(2, 51));      // still red
  Append(log, Record(3, 40));      // back within
  Append(log, Record(4, 50));      // red again: an alarm
  Append(log, Record(5, 47, 60));  // yellow, and the smoothed one turns red: an alarm
  ASSERT_TRUE(tool.WaitForOut("5\t2014-05-10T12:05:00.000Z\tSYSTEM_SMOOTHED_OS_PRCT\t60\tred\t"))
      << tool.Err();
  ASSERT_TRUE(test::WaitFor([&] { return FilesIn(alarms).size() >= 2; }));
  EXPECT_EQ(tool.Process().Stop(SIGINT), 3) << tool.Err();

  EXPECT_EQ(FilesIn(alarms),
            (std::vector<std::string>{"4-SYSTEM_OS_PRCT", "5-SYSTEM_SMOOTHED_OS_PRCT"}));
  EXPECT_EQ(test::ReadFile(alarms + "/4-SYSTEM_OS_PRCT"), Facts(4, 4, "SYSTEM_OS_PRCT", "50"));
  EXPECT_EQ(test::ReadFile(alarms + "/5-SYSTEM_SMOOTHED_OS_PRCT"),
            Facts(5, 5, "SYSTEM_SMOOTHED_OS_PRCT", "60"));
  EXPECT_EQ(tool.Out(),
            "1\t2014-05-10T12:01:00.000Z\tSYSTEM_OS_PRCT\t50\tred\tred_high=49\n"
            "2\t2014-05-10T12:02:00.000Z\tSYSTEM_OS_PRCT\t51\tred\tred_high=49\n"
            "4\t2014-05-10T12:04:00.000Z\tSYSTEM_OS_PRCT\t50\tred\tred_high=49\n"
            "5\t2014-05-10T12:05:00.000Z\tSYSTEM_OS_PRCT\t47\tyellow\tyellow_high=46\n"
            "5\t2014-05-10T12:05:00.000Z\tSYSTEM_SMOOTHED_OS_PRCT\t60\tred\tred_high=49\n");
  // The record lines go to standard error, as standard output carries the check.
  const std::string err = tool.Err();
  EXPECT_NE(err.find("\n#4  "), std::string::npos) << err;
  EXPECT_NE(err.find("kelvaron-decode: 5 values out of limits in 4 records: 1 yellow, 4 red\n"),
            std::string::npos)
      << err;
}

// A program that fails, or that is gone when a value turns red, is said; the session goes on.
TEST(LimitsCli, AlarmProgramThatFailsDoesNotStopTheSession) {
  CliStation station;
  CliStation::Write(station / "limits.ini", Limits);
  const std::string log = station / "pass.kss";
  Append(log, Record(1, 40));
  const std::string alarms = station / "alarms";
  const std::string program = RecordingProgram(station, alarms, 3);
  StationTool tool(station,
                   {"--follow", "--limits", station / "limits.ini", "--on-alarm", program, log});
  ASSERT_TRUE(tool.WaitForErr("following")) << tool.Err();
  Append(log, Record(2, 50));
  ASSERT_TRUE(tool.WaitForErr("kelvaron-decode: warning: --on-alarm: " + program +
                              " exited with status 3; the session goes on\n"))
      << tool.Err();
  fs::remove(program);
  Append(log, Record(3, 40));
  Append(log, Record(4, 50));
  ASSERT_TRUE(tool.WaitForErr("kelvaron-decode: warning: cannot start " + program +
                              ": No such file or directory; the session goes on\n"))
      << tool.Err();
  Append(log, Record(5, 41));
  ASSERT_TRUE(tool.WaitForOut("#5  ")) << tool.Err();  // the record lines, on standard output
  // No --check-limits: an alarm changes nothing in the status.
  EXPECT_EQ(tool.Process().Stop(SIGINT), 0) << tool.Err();
  EXPECT_EQ(FilesIn(alarms), std::vector<std::string>{"2-SYSTEM_OS_PRCT"});
}

// A live session: the lines as the records arrive, 3 at the end when one was red, 0 when none.
TEST(LimitsCli, KissTcpSessionChecksTheRecordsAsTheyArrive) {
  for (const bool red : {true, false}) {
    test::KissServer server;
    ASSERT_TRUE(server.Listening());
    Bytes frames = Record(1, 40);
    const Bytes second = Record(2, red ? 50 : 47);
    frames.insert(frames.end(), second.begin(), second.end());
    test::ServeAndHangUp(server, frames);
    CliStation station;
    CliStation::Write(station / "limits.ini", Limits);
    StationTool tool(station, {"--kiss-tcp", "127.0.0.1:" + server.PortText(), "--check-limits",
                               "--limits", station / "limits.ini"});
    ASSERT_TRUE(tool.WaitForOut("\tSYSTEM_OS_PRCT\t")) << tool.Err();
    EXPECT_EQ(tool.Process().Stop(SIGTERM), red ? 3 : 0) << tool.Err();
    const std::string line = tool.Out();
    EXPECT_EQ(line.substr(0, 2), "2\t");
    EXPECT_EQ(line.substr(line.find("\tSYSTEM")),
              red ? "\tSYSTEM_OS_PRCT\t50\tred\tred_high=49\n"
                  : "\tSYSTEM_OS_PRCT\t47\tyellow\tyellow_high=46\n");
  }
}

// A session that brought no record checked nothing: as an export without a record, status 1.
TEST(LimitsCli, SessionWithoutARecordChecksNothing) {
  const std::uint16_t port = test::UnservedPort();
  ASSERT_NE(port, 0);
  CliStation station;
  CliStation::Write(station / "limits.ini", Limits);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  StationTool tool(station,
                   {"--kiss-tcp", address, "--check-limits", "--limits", station / "limits.ini"});
  ASSERT_TRUE(tool.WaitForErr("no connection to " + address)) << tool.Err();
  EXPECT_EQ(tool.Process().Stop(SIGINT), 1) << tool.Err();
  EXPECT_EQ(tool.Out(), "");
  EXPECT_NE(tool.Err().find("kelvaron-decode: no value out of limits in 0 records\n"
                            "kelvaron-decode: no record received from " +
                            address + "\n"),
            std::string::npos)
      << tool.Err();
}

// The program's limits (the build's share/kelvaron/limits.ini, the example) and the user's,
// whose sections replace the program's channel by channel; a bad line of the user's file is
// named with its path and stops the run.
TEST(LimitsCli, UsersFileWinsChannelByChannel) {
  CliStation station;
  const std::string samples = std::string(KELVARON_SAMPLES) + "/pass1.kss";
  const StationRun program = RunTool(station, {"--check-limits", samples});
  EXPECT_EQ(program.Status, 3) << program.Err;
  EXPECT_NE(program.Out.find("\tSYSTEM_OS_PRCT\t50\tred\tred_high=49\n"), std::string::npos);

  // Processor load: only yellow above 49; the battery: yellow below 8.
  station.WriteLimits("[SYSTEM_OS_PRCT]\nyellow_high = 49\n\n[TIGER_BVMON_BATT]\nyellow_low = 8\n");
  const StationRun user = RunTool(station, {"--check-limits", samples});
  EXPECT_EQ(user.Status, 0) << user.Err;
  EXPECT_NE(user.Out.find("\tSYSTEM_OS_PRCT\t50\tyellow\tyellow_high=49\n"), std::string::npos);
  EXPECT_EQ(user.Out.find("\tSYSTEM_OS_PRCT\t47\t"), std::string::npos);
  EXPECT_NE(user.Out.find("\tTIGER_BVMON_BATT\t7."), std::string::npos);

  // An empty section switches the channel's limits off; the other channels keep the program's.
  station.WriteLimits("[SYSTEM_OS_PRCT]\n");
  const StationRun off = RunTool(station, {"--check-limits", samples});
  EXPECT_EQ(off.Out.find("\tSYSTEM_OS_PRCT\t"), std::string::npos);
  EXPECT_EQ(off.Status, 0) << off.Err;

  station.WriteLimits("[SYSTEM_OS_PRCT]\nred_high = high\n");
  const StationRun bad = RunTool(station, {"--check-limits", "--csv", samples});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_EQ(bad.Out, "");
  EXPECT_EQ(bad.Err.substr(0, bad.Err.find('\n')),
            (station.Config() / "kelvaron/limits.ini").string() +
                ":2: red_high: \"high\" is not a number");
}

}  // namespace
}  // namespace kelvaron
