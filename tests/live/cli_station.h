#pragma once

// A station's folders for kelvaron-decode run by a test: a configuration folder of its own
// (XDG_CONFIG_HOME: conf.ini, limits.ini) and a data folder (XDG_DATA_HOME: the share spool),
// so that no test reads or writes the user's, and the tool run as a child process in them.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_logs.h"

namespace kelvaron::test {

inline const std::string DecoderProgram = KELVARON_DECODE;

class CliStation {
 public:
  CliStation() {
    std::filesystem::create_directories(Config() / "kelvaron");
    std::filesystem::create_directories(Data());
  }

  std::filesystem::path Config() const { return Dir.Path() / "config"; }
  std::filesystem::path Data() const { return Dir.Path() / "data"; }
  std::filesystem::path Spool() const { return Data() / "kelvaron" / "share-spool"; }
  std::string operator/(std::string_view name) const { return Dir / name; }

  void WriteConf(std::string_view text) const { Write(Config() / "kelvaron" / "conf.ini", text); }
  void WriteLimits(std::string_view text) const {
    Write(Config() / "kelvaron" / "limits.ini", text);
  }
  // conf.ini of a station that shares with url.
  void ShareWith(const std::string& url) const {
    WriteConf("SHARE_URL=" + url +
              "\nSHARE_NORAD_ID=99999\nSHARE_CALLSIGN=DL1ABC/P\nSHARE_LATITUDE=48.1372\n"
              "SHARE_LONGITUDE=-0.1278\n");
  }
  static void Write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  // The environment of the tool: the test's, with the station's folders.
  std::vector<std::string> Environment() const {
    return ChildProcess::Environment({"XDG_CONFIG_HOME=" + Config().string(),
                                      "XDG_DATA_HOME=" + (DataHome ? *DataHome : Data().string()),
                                      "HOME=" + Dir.Path().string()});
  }

  TempDir Dir;
  std::optional<std::string> DataHome;  // another XDG_DATA_HOME (one that cannot serve)
};

// The tool as a child process in a station, standard output and error going to files.
class StationTool {
 public:
  StationTool(const CliStation& station, const std::vector<std::string>& args, int run = 0)
      : outPath_(station / ("tool" + std::to_string(run) + ".out")),
        errPath_(station / ("tool" + std::to_string(run) + ".err")),
        process_(DecoderProgram, args, {{-1, "/dev/null"}, {-1, outPath_}, {-1, errPath_}},
                 station.Environment()) {}

  std::string Out() const { return ReadFile(outPath_); }
  std::string Err() const { return ReadFile(errPath_); }
  bool WaitForOut(std::string_view piece,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    return WaitFor([&] { return Out().find(piece) != std::string::npos; }, limit);
  }
  bool WaitForErr(std::string_view piece,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    return WaitFor([&] { return Err().find(piece) != std::string::npos; }, limit);
  }
  ChildProcess& Process() { return process_; }
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return process_.Wait(limit);
  }

 private:
  std::string outPath_;
  std::string errPath_;
  ChildProcess process_;
};

// A run to its end: the status, standard output and standard error.
struct StationRun {
  int Status;
  std::string Out;
  std::string Err;
};

inline StationRun RunTool(const CliStation& station, const std::vector<std::string>& args,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  static int runs = 0;
  StationTool tool(station, args, ++runs);
  const int status = tool.Wait(limit);
  return {status, tool.Out(), tool.Err()};
}

}  // namespace kelvaron::test
