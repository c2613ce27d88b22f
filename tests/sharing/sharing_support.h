#pragma once

// Helpers of the sharing tests: distinct frames, a setting, quick timings, reading the spool's
// files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sharing/share_config.h"
#include "sharing/share_forwarder.h"
#include "tests/support/test_logs.h"

namespace kelvaron::test {

using namespace std::chrono_literals;

// Mission frame number i (AX.25 bytes): its fill tells it apart. Its information field holds
// 0xC0 and 0xDB, the bytes a KISS log escapes.
inline Bytes ShareFrame(int i) {
  Telemetry t;
  t.Slot(19) = 0;
  t.Slot(46) = static_cast<std::uint8_t>(i % 256);
  t.Slot(47) = static_cast<std::uint8_t>(i / 256);
  t.Slot(50) = 0xC0;
  t.Slot(51) = 0xDB;
  return MissionAx25(t);
}

// 2014-05-10T08:58:14.108Z plus i seconds.
inline ReceptionTime ShareTime(int i = 0) {
  return ReceptionTime(std::chrono::milliseconds(1399712294108LL + 1000LL * i));
}

inline ShareConfig TestConfig(std::string url) {
  ShareConfig config;
  config.Url = std::move(url);
  config.NoradId = 99999;
  config.Callsign = "DL1ABC/P";
  config.Latitude = "48.1372N";
  config.Longitude = "11.575E";
  return config;
}

// Pauses and timeouts of milliseconds, so that every test stays short.
inline ShareOptions QuickOptions(const std::filesystem::path& folder) {
  ShareOptions options;
  options.SpoolFolder = folder;
  options.Version = "test-1.0";
  options.Timing.RequestTimeout = 500ms;
  options.Timing.FirstPause = 10ms;
  options.Timing.LongestPause = 80ms;
  return options;
}

// The lines of a file, without their line ends.
inline std::vector<std::string> FileLines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(path);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The "frame" parameter of a request's body.
inline std::string FrameOf(const std::string& body) {
  const auto at = body.find("frame=");
  if (at == std::string::npos) return {};
  return body.substr(at + 6, body.find('&', at) - at - 6);
}

}  // namespace kelvaron::test
