#pragma once

// A live session with a KISS TCP server (a sound-card modem or TNC program such as Dire Wolf,
// which serves port 8001). Single-threaded and non-blocking: the owner's loop watches
// Descriptor() and NextTimer() and calls Service().
//
// Every frame received is timed with the system clock in UTC ("yyyy/mm/dd hh:mm:ss.fff UTC"),
// appended to the record log after a reception-time frame with that text, and treated by the
// loader like a frame of a log, so opening the record log later gives the same records. The
// session is one Open of the loader: duplicates are told within it, and a full store still
// records and counts frames.
//
// A server that is missing or goes away is tried again after a pause that starts at
// FirstRetryPause and doubles up to MaxRetryPause; the partial frame of a dead connection is
// dropped. Each change of state is reported once, not once per attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/event_source.h"
#include "live/record_log.h"
#include "loader/log_loader.h"

namespace kelvaron {

enum class LinkState : std::uint8_t {
  Connecting,  // the first attempt
  Connected,
  Disconnected,  // no connection; attempts go on after a pause
  Stopped,
};

struct LiveCounts {
  std::int64_t FramesReceived = 0;  // complete frames from the server, of any kind
  std::int64_t FramesRecorded = 0;  // appended to the record log
  std::int64_t FramesNotRecorded = 0;
  std::int64_t PartialFramesDropped = 0;  // cut off by a lost connection
  std::int64_t Connections = 0;
  std::int64_t Attempts = 0;  // connection attempts, the first one included
};

class LiveObserver {
 public:
  virtual ~LiveObserver() = default;
  virtual void OnRecordAdded(int /*n*/) {}
  // detail: the address for Connecting and Connected, the cause for Disconnected.
  // retrySeconds: the pause before the next attempt (Disconnected only).
  virtual void OnLinkStateChanged(LinkState /*state*/, const std::string& /*detail*/,
                                  int /*retrySeconds*/) {}
  // Writing the record log failed (said once until it works again) or works again.
  virtual void OnRecordLogFailed(const std::string& /*message*/) {}
  virtual void OnRecordLogResumed() {}
  // After every block of frames received.
  virtual void OnCountsChanged(const LiveCounts& /*counts*/) {}
};

struct LiveOptions {
  std::string Host;
  std::string Port;
  std::string RecordLogPath;  // empty: frames are not recorded
  std::chrono::milliseconds FirstRetryPause{1000};
  std::chrono::milliseconds MaxRetryPause{30000};
  std::chrono::milliseconds ConnectTimeout{10000};
  // The reception time of a frame; the system clock unless a test sets it.
  std::function<std::chrono::sys_time<std::chrono::milliseconds>()> WallClock;
};

// "HOST:PORT", with the host in brackets for an IPv6 address ("[::1]:8001"). False when the
// text is not of that form.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);

class KissTcpSession : public EventSource, private FrameTap {
 public:
  KissTcpSession(LogLoader& loader, LiveOptions options, LiveObserver* observer);
  ~KissTcpSession() override;
  KissTcpSession(const KissTcpSession&) = delete;
  KissTcpSession& operator=(const KissTcpSession&) = delete;

  // Begins a new Open of the loader, named after the record log, opens the record log and makes
  // the first attempt. "" on success; otherwise why the record log cannot be opened, and the
  // session does not start.
  std::string Start(LiveClock::time_point now = LiveClock::now());
  // Closes the connection; a partial frame is dropped. The record log is complete.
  void Stop();

  int Descriptor() const override { return fd_; }
  bool WantsRead() const override { return phase_ == Phase::Connected; }
  bool WantsWrite() const override { return phase_ == Phase::Connecting; }
  std::optional<LiveClock::time_point> NextTimer() const override;
  void Service(LiveClock::time_point now) override;

  LinkState State() const { return reported_; }
  const LiveCounts& Counts() const { return counts_; }
  std::string Address() const { return options_.Host + ":" + options_.Port; }

 private:
  enum class Phase : std::uint8_t { Idle, Connecting, Connected, Waiting, Stopped };

  void OnFrameReceived(const KissReader& reader, FrameEnd end) override;
  void Attempt(LiveClock::time_point now);
  bool TryNextAddress(LiveClock::time_point now);
  void FinishConnect(LiveClock::time_point now);
  void ReadAvailable(LiveClock::time_point now);
  void ConnectionFailed(const std::string& cause, LiveClock::time_point now);
  void ConnectionLost(const std::string& cause, LiveClock::time_point now);
  void CloseSocket();
  void Report(LinkState state, const std::string& detail, int retrySeconds);

  LogLoader& loader_;
  LiveOptions options_;
  LiveObserver* observer_;
  std::unique_ptr<RecordLog> recordLog_;
  bool recordLogFailing_ = false;
  std::vector<std::uint8_t> frameBytes_;
  std::vector<std::uint8_t> readBuffer_;

  Phase phase_ = Phase::Idle;
  LinkState reported_ = LinkState::Stopped;
  bool reportedOnce_ = false;
  int fd_ = -1;
  std::vector<std::vector<std::uint8_t>> addresses_;  // sockaddr bytes of the current attempt
  std::vector<int> families_;
  std::size_t nextAddress_ = 0;
  std::string lastCause_;
  LiveClock::time_point deadline_{};  // of a connect in progress, or of the pause
  std::chrono::milliseconds pause_{0};
  LiveCounts counts_;
};

}  // namespace kelvaron
