#pragma once

// Follows a log that another program is still writing, like tail -f: the logs load as one
// Open, and the last one is read on as it grows. What the logs hold at the start is read in
// slices, a bounded number of bytes per Service() call, so that the owner's loop stays free;
// its records are not announced as news. Then the followed log's size, modification time and
// identity are polled every PollInterval; a partial frame at its end waits for the rest of its
// bytes. A log that is truncated, replaced or rewritten is read again from the start (the
// whole Open starts over), and the observer is told why.
//
// A log rewritten in place and grown past the point read between two polls keeps its name,
// identity and a size beyond that point; it is told by the bytes already read, which are no
// longer there: the first and the last 64 of them are kept and compared with the file's at
// every poll. Where the system has inotify, Descriptor() becomes readable as soon as the log
// or its folder's entry changes, and the change is checked at once (a truncation is seen
// before the log is filled again); new bytes are still read at the poll.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "live/event_source.h"
#include "loader/load_run.h"

namespace kelvaron {

class LogFileFeed;

class FollowObserver {
 public:
  virtual ~FollowObserver() = default;
  virtual void OnRecordAdded(int /*n*/) {}
  // A log before the followed one has been read (or could not be).
  virtual void OnEarlierLogDone(const LoadResult& /*result*/) {}
  // What the logs held at the start has been read; from now on records are news.
  virtual void OnCaughtUp() {}
  // The Open starts over: "truncated", "replaced".
  virtual void OnStartedOver(const std::string& /*reason*/) {}
  // The followed log cannot be read (said once until it can be read again), or can be again.
  virtual void OnFollowFailed(const std::string& /*message*/) {}
  virtual void OnFollowResumed() {}
};

class LogFollower : public EventSource {
 public:
  static constexpr std::chrono::milliseconds DefaultPollInterval{200};
  // Bytes read per Service() call while the logs are read up to where they end.
  static constexpr std::size_t SliceBytes = std::size_t{1} << 20;

  LogFollower(LoadRun& run, std::vector<std::string> logs, FollowObserver* observer,
              std::chrono::milliseconds pollInterval = DefaultPollInterval);
  ~LogFollower() override;
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // Begins the Open; the logs are read by the Service() calls that follow.
  void Start(LiveClock::time_point now = LiveClock::now());
  // Services until what the logs hold now has been read, without waiting for the clock (tests,
  // and callers that need the whole log before they go on).
  void CatchUp();
  bool CaughtUp() const { return phase_ == Phase::Following; }
  // Ends the follow: a frame cut at the log's end is treated as at the end of a file. Returns
  // what the followed log gave.
  LoadResult Stop();

  // The inotify descriptor while the followed log is watched; -1 when only polling is left.
  int Descriptor() const override;
  bool WantsRead() const override { return Descriptor() >= 0; }
  bool WantsWrite() const override { return false; }
  std::optional<LiveClock::time_point> NextTimer() const override { return nextPoll_; }
  void Service(LiveClock::time_point now) override;

  const std::string& FollowedPath() const { return logs_.back(); }
  // Bytes read of the logs so far, and their sizes when the reading began (for a progress
  // bar while the logs are read up to where they end).
  std::uint64_t BytesRead() const { return bytesDone_ + bytesInFeed_; }
  std::uint64_t BytesTotal() const { return bytesTotal_; }

 private:
  enum class Phase : std::uint8_t { Idle, Earlier, CatchingUp, Following, Stopped };

  void BeginOpen();
  void ReadEarlier();
  void StartOver(const std::string& reason);
  bool OpenFollowed();
  // Reads up to budget bytes of the followed log; true when its end was reached.
  bool ReadNew(std::size_t budget, bool announce);
  void Poll(LiveClock::time_point now);
  // Why the followed log must be read again from the start ("replaced", "truncated",
  // "rewritten"), or "" when what was read of it is still there.
  std::string ChangeOfReadBytes() const;
  void KeepReadBytes(std::span<const std::uint8_t> bytes);
  // Takes the pending inotify events (the descriptor's, not the object's state); true when one
  // concerned the followed log.
  bool TakeNotifications() const;
  void WatchFollowed();
  void Fail(const std::string& message);
  void CloseFollowed();

  LoadRun& run_;
  std::vector<std::string> logs_;
  FollowObserver* observer_;
  std::chrono::milliseconds interval_;
  std::optional<LiveClock::time_point> nextPoll_;
  Phase phase_ = Phase::Idle;
  bool failing_ = false;
  bool announceCatchUp_ = false;  // after a start over, the log's records are news

  // The logs before the followed one, read in slices.
  std::size_t nextEarlier_ = 0;
  std::unique_ptr<LogFileFeed> earlier_;
  std::uint64_t bytesDone_ = 0;
  std::uint64_t bytesInFeed_ = 0;
  std::uint64_t bytesTotal_ = 0;

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::int64_t mtimeNs_ = 0;
  std::vector<std::uint8_t> block_;

  // The first and the last bytes read of the followed log (up to CheckBytes each).
  static constexpr std::size_t CheckBytes = 64;
  std::array<std::uint8_t, CheckBytes> head_{};
  std::size_t headLength_ = 0;
  std::array<std::uint8_t, CheckBytes> tail_{};
  std::size_t tailLength_ = 0;

  int inotify_ = -1;
  int fileWatch_ = -1;
};

}  // namespace kelvaron
