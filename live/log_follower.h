#pragma once

// Follows a log that another program is still writing, like tail -f: the logs load as one
// Open, and the last one is read on as it grows. Its size, modification time and identity are
// polled every PollInterval; a partial frame at its end waits for the rest of its bytes. A log
// that is truncated or replaced is read again from the start (the whole Open starts over), and
// the observer is told why.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "live/event_source.h"
#include "loader/log_loader.h"

namespace kelvaron {

class FollowObserver {
 public:
  virtual ~FollowObserver() = default;
  virtual void OnRecordAdded(int /*n*/) {}
  // The Open starts over: "truncated", "replaced".
  virtual void OnStartedOver(const std::string& /*reason*/) {}
  // The followed log cannot be read (said once until it can be read again), or can be again.
  virtual void OnFollowFailed(const std::string& /*message*/) {}
  virtual void OnFollowResumed() {}
};

class LogFollower : public EventSource {
 public:
  static constexpr std::chrono::milliseconds DefaultPollInterval{200};

  LogFollower(LogLoader& loader, std::vector<std::string> logs, FollowObserver* observer,
              std::chrono::milliseconds pollInterval = DefaultPollInterval);
  ~LogFollower() override;
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  // Loads the logs as one Open, the last one as far as it has been written (its records are
  // not announced). Returns the results of the logs before the last.
  std::vector<LoadResult> Start(LiveClock::time_point now = LiveClock::now());
  // Ends the follow: a frame cut at the log's end is treated as at the end of a file. Returns
  // what the followed log gave.
  LoadResult Stop();

  int Descriptor() const override { return -1; }
  bool WantsRead() const override { return false; }
  bool WantsWrite() const override { return false; }
  std::optional<LiveClock::time_point> NextTimer() const override { return nextPoll_; }
  void Service(LiveClock::time_point now) override;

  const std::string& FollowedPath() const { return logs_.back(); }

 private:
  void StartOver(const std::string& reason);
  bool OpenFollowed();
  void ReadNew(bool announce = true);
  void Fail(const std::string& message);
  void CloseFollowed();

  LogLoader& loader_;
  std::vector<std::string> logs_;
  FollowObserver* observer_;
  std::chrono::milliseconds interval_;
  std::optional<LiveClock::time_point> nextPoll_;
  bool failing_ = false;
  bool stopped_ = false;

  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t offset_ = 0;
  std::int64_t mtimeNs_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace kelvaron
