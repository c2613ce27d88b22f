#pragma once

// Helpers of the live tests: distinct mission frames, a loopback server that sends them once,
// a port nobody serves, a loop that drives a live source the way the command line does, and
// an observer that keeps what it heard.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "loader/log_files.h"
#include "tests/support/kiss_server.h"
#include "tests/support/test_logs.h"

namespace kelvaron::test {

// Mission frame number i: its fill (slots 46 and 47) tells it apart.
inline Bytes MissionFrame(int i, std::uint8_t unitMark = 0) {
  Telemetry t;
  t.Slot(19) = unitMark;
  t.Slot(46) = static_cast<std::uint8_t>(i % 256);
  t.Slot(47) = static_cast<std::uint8_t>(i / 256);
  return KissLog().Mission(t).Data();
}

inline int FrameNumber(const TelemetryRecord& record) {
  return static_cast<int>(record.Values[19]) + 256 * static_cast<int>(record.Values[20]);
}

inline Bytes Frames(int first, int count) {
  Bytes out;
  for (int i = first; i < first + count; ++i) {
    const Bytes f = MissionFrame(i);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// Runs source until done() holds or the time is up; false when the time ran out.
inline bool Drive(EventSource& source, const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = LiveClock::now() + limit;
  while (!done()) {
    const auto now = LiveClock::now();
    if (now >= end) return false;
    auto wait = std::chrono::milliseconds(20);
    if (const auto timer = source.NextTimer()) {
      wait = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(*timer - now),
                        std::chrono::milliseconds(0), wait);
    }
    pollfd p{
        source.Descriptor(),
        static_cast<short>((source.WantsRead() ? POLLIN : 0) | (source.WantsWrite() ? POLLOUT : 0)),
        0};
    ::poll(&p, p.fd >= 0 ? 1 : 0, static_cast<int>(wait.count()));
    source.Service(LiveClock::now());
  }
  return true;
}

// The server's client gets bytes, and a moment later the server hangs up.
inline void ServeAndHangUp(KissServer& server, Bytes bytes) {
  server.Run([bytes = std::move(bytes)](KissServer& s) {
    const int client = s.Accept();
    if (client < 0) return;
    KissServer::Send(client, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(client);
  });
}

// A loopback port that nobody serves once the probe that took it is gone; 0 when no port
// could be had.
inline std::uint16_t UnservedPort() {
  const KissServer probe;
  return probe.Listening() ? probe.Port() : 0;
}

struct Heard : LiveObserver, FollowObserver {
  std::vector<int> Records;
  std::vector<LinkState> States;
  std::vector<std::string> Details;
  std::vector<std::string> LogErrors;
  int LogResumed = 0;
  std::vector<std::string> StartedOver;
  std::vector<std::string> FollowErrors;
  void OnRecordAdded(int n) override { Records.push_back(n); }
  void OnLinkStateChanged(LinkState state, const std::string& detail, int) override {
    States.push_back(state);
    Details.push_back(detail);
  }
  void OnRecordLogFailed(const std::string& message) override { LogErrors.push_back(message); }
  void OnRecordLogResumed() override { ++LogResumed; }
  void OnStartedOver(const std::string& reason) override { StartedOver.push_back(reason); }
  void OnFollowFailed(const std::string& message) override { FollowErrors.push_back(message); }
};

}  // namespace kelvaron::test
