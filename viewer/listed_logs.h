#pragma once

// The logs of an Open as an event source: read through the same LogFileFeed as the command
// line reads them, a slice per Service() (about 1 MiB, and never much longer than a few
// milliseconds), so the loop that drives it handles the window's events between slices. The
// start of each log is a turn of its own, so the status line naming it is painted before the
// log is read. Records, counts and notices come out as LoadListedFiles gives them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "live/event_source.h"
#include "loader/log_files.h"

namespace kelvaron {

class ListedLogsObserver {
 public:
  virtual ~ListedLogsObserver() = default;
  // A log is about to be read; CurrentFile already names it.
  virtual void OnFileStarting(const std::string& /*path*/) {}
  // After every slice read, before a log that ended with it is finished.
  virtual void OnSliceRead() {}
  // At the end of every log, opened or not.
  virtual void OnFileDone(const LoadResult& /*result*/) {}
};

class ListedLogs : public EventSource {
 public:
  static constexpr std::size_t SliceBytes = std::size_t{1} << 20;
  static constexpr std::chrono::milliseconds SliceTime{8};

  // The logs load into run in this order; their sizes are taken now, for the progress.
  ListedLogs(LoadRun& run, std::vector<std::string> paths, ListedLogsObserver* observer);
  ~ListedLogs() override;
  ListedLogs(const ListedLogs&) = delete;
  ListedLogs& operator=(const ListedLogs&) = delete;

  int Descriptor() const override { return -1; }
  bool WantsRead() const override { return false; }
  bool WantsWrite() const override { return false; }
  // At once while logs are left to read.
  std::optional<LiveClock::time_point> NextTimer() const override;
  void Service(LiveClock::time_point now) override;

  // Ends the Open after its current step: the log being read ends where the run stopped it and
  // the logs after it are not started.
  void RequestStop();
  bool Done() const { return done_; }
  const std::vector<LoadResult>& Results() const { return results_; }
  const std::vector<std::string>& Paths() const { return paths_; }
  std::uint64_t BytesRead() const;
  std::uint64_t BytesTotal() const { return bytesTotal_; }

 private:
  LoadRun& run_;
  std::vector<std::string> paths_;
  ListedLogsObserver* observer_;
  std::size_t next_ = 0;
  std::unique_ptr<LogFileFeed> feed_;
  std::vector<LoadResult> results_;
  std::uint64_t bytesDone_ = 0;
  std::uint64_t bytesTotal_ = 0;
  bool done_ = false;
};

}  // namespace kelvaron
