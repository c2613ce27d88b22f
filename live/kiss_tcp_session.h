#pragma once

// A live session with a KISS TCP server (a sound-card modem or TNC program such as Dire Wolf,
// which serves port 8001). Single-threaded and non-blocking: the owner's loop watches
// Descriptor() and NextTimer() and calls Service(); a host name is looked up on a thread of
// its own, so that no call waits for a DNS server.
//
// Every frame received is timed with the system clock in UTC ("yyyy/mm/dd hh:mm:ss.fff UTC"),
// appended to the record log whole, as it came, after a reception-time frame with that text,
// and treated by the load run like a frame of a log, so opening the record log later gives the
// same records. The session is one Open of the run: it starts with the records a record log
// already holds (read a slice per Service() call before the first connection, and not
// announced as news), so that the run describes the whole log; duplicates are told within it,
// and the store keeps the newest 10000 records.
//
// A server that is missing or goes away is tried again after a pause that starts at
// FirstRetryPause and doubles up to MaxRetryPause; a connection that brought a frame starts the
// pause afresh, one that brought none (a server that accepts and hangs up) does not. The
// partial frame of a dead connection is dropped. Each change of state is reported once, not
// once per attempt.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/event_source.h"
#include "live/name_resolver.h"
#include "live/record_log.h"
#include "loader/load_run.h"

namespace kelvaron {

class LogFileFeed;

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
  std::int64_t FramesTooLong = 0;  // longer than a frame is recorded (counted among not recorded)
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
  // The records the record log held at the start have been read (or the log could not be).
  virtual void OnRecordLogRead(const LoadResult& /*result*/) {}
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
  // How host names are looked up; the system's resolver unless a test sets one.
  LookupFunction Lookup = SystemLookup;
  // Sees every frame received after the session has timed and recorded it, so the run's time
  // text is already the frame's (a forwarder that shares frames); nullptr for none.
  FrameTap* NextTap = nullptr;
};

// "HOST:PORT", with the host in brackets for an IPv6 address ("[::1]:8001"); the host not
// empty and the port a number from 1 to 65535. False when the text is not of that form.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);
// The address as it is written back: "[::1]:8001" for an IPv6 host.
std::string JoinHostPort(const std::string& host, const std::string& port);

class KissTcpSession : public EventSource, private FrameTap {
 public:
  KissTcpSession(LoadRun& run, LiveOptions options, LiveObserver* observer);
  ~KissTcpSession() override;
  KissTcpSession(const KissTcpSession&) = delete;
  KissTcpSession& operator=(const KissTcpSession&) = delete;

  // Bytes of an existing record log read per Service() call before the first attempt.
  static constexpr std::size_t LogSliceBytes = std::size_t{1} << 20;

  // Begins a new Open of the run, named after the record log, and opens the record log. The
  // records it holds are read by the Service() calls that follow, then comes the first
  // attempt (at once when the log is new or empty). "" on success; otherwise why the record
  // log cannot be opened, and the session does not start.
  std::string Start(LiveClock::time_point now = LiveClock::now());
  // Closes the connection; a partial frame is dropped. The record log is complete.
  void Stop();

  int Descriptor() const override;
  bool WantsRead() const override;
  bool WantsWrite() const override { return phase_ == Phase::Connecting; }
  std::optional<LiveClock::time_point> NextTimer() const override;
  void Service(LiveClock::time_point now) override;

  LinkState State() const { return reported_; }
  const LiveCounts& Counts() const { return counts_; }
  std::string Address() const { return JoinHostPort(options_.Host, options_.Port); }
  // Whether the records of an existing record log are still being read.
  bool ReadingRecordLog() const { return phase_ == Phase::ReadingLog; }

 private:
  enum class Phase : std::uint8_t {
    Idle,
    ReadingLog,
    Resolving,
    Connecting,
    Connected,
    Waiting,
    Stopped
  };

  void OnFrame(const KissReader& reader, FrameEnd end, FrameKind kind) override;
  void Record(const KissReader& reader, const std::string& timeText);
  void ReadRecordLog(LiveClock::time_point now);
  void BeginReceiving(LiveClock::time_point now);
  void Attempt(LiveClock::time_point now);
  void Resolved(Resolution resolution, LiveClock::time_point now);
  bool TryNextAddress(LiveClock::time_point now);
  void FinishConnect();
  void ReadAvailable(LiveClock::time_point now);
  void ConnectionFailed(const std::string& cause, LiveClock::time_point now);
  void ConnectionLost(const std::string& cause, LiveClock::time_point now);
  void CloseSocket();
  void Report(LinkState state, const std::string& detail, int retrySeconds);

  LoadRun& run_;
  LiveOptions options_;
  LiveObserver* observer_;
  NameResolver resolver_;
  std::unique_ptr<RecordLog> recordLog_;
  std::unique_ptr<LogFileFeed> logFeed_;  // the record log's records, while they are read
  bool recordLogFailing_ = false;
  std::vector<std::uint8_t> frameBytes_;
  std::vector<std::uint8_t> readBuffer_;

  Phase phase_ = Phase::Idle;
  LinkState reported_ = LinkState::Stopped;
  bool reportedOnce_ = false;
  int fd_ = -1;
  std::vector<ResolvedAddress> addresses_;  // of the current attempt
  std::size_t nextAddress_ = 0;
  std::string lastCause_;
  LiveClock::time_point deadline_{};  // of a connect in progress, or of the pause
  std::chrono::milliseconds pause_{0};
  std::int64_t framesAtConnect_ = 0;  // frames received before the current connection
  LiveCounts counts_;
};

}  // namespace kelvaron
