#pragma once

// Log files as sources of a load run. The command-line tool reads a file to its end at once;
// the window reads it a slice per turn of its event loop through the same feed, so both give
// the same records, counts and notices.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "loader/load_run.h"
#include "loader/read_ahead.h"

namespace kelvaron {

class LogFileFeed {
 public:
  // Blocks small enough to stay in the processor's cache between the read and the framing.
  static constexpr std::size_t BlockSize = std::size_t{64} * 1024;
  // A file at least this large is read ahead on a thread of its own (ReadAhead).
  static constexpr std::uint64_t ReadAheadSize = std::uint64_t{8} << 20;

  // Opens the log at path and begins its source in run. Only regular files are read (a FIFO
  // would block, a directory is no log); one that cannot be opened is a failed source at once.
  LogFileFeed(LoadRun& run, std::string path);
  // An open descriptor (standard input), read to its end under the given name; it stays the
  // caller's.
  LogFileFeed(LoadRun& run, int fd, std::string name);
  ~LogFileFeed();
  LogFileFeed(const LogFileFeed&) = delete;
  LogFileFeed& operator=(const LogFileFeed&) = delete;

  // Reads up to maxBytes (at least one block); false once the source has ended, failed or the
  // run asked to stop.
  bool Step(std::size_t maxBytes = SIZE_MAX);
  // Hands over the end of the source and returns what it gave, with the cause of a read error
  // or of a file that changed while it was read.
  LoadResult Finish();

  bool Opened() const { return fd_ >= 0; }
  std::uint64_t BytesRead() const { return bytesRead_; }
  // The file's size when it was opened; none for a pipe.
  std::optional<std::uint64_t> Size() const { return size_; }

 private:
  LoadRun& run_;
  std::string path_;
  int fd_ = -1;
  bool ownsFd_ = false;
  bool ended_ = false;
  std::string openError_;
  int readError_ = 0;
  std::uint64_t bytesRead_ = 0;
  std::optional<std::uint64_t> size_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::unique_ptr<ReadAhead> ahead_;
};

// Loads one log, appending its records. Failures are absorbed: a file that cannot be opened
// adds nothing, and the observer hears OnFileDone in every case.
LoadResult LoadLogFile(LoadRun& run, const std::string& path);

// Makes each entry in turn CurrentFile and loads it; a stop request skips the rest.
std::vector<LoadResult> LoadListedFiles(LoadRun& run, const std::vector<std::string>& list);

// The same over one log file's contents in memory.
LoadResult LoadLogBytes(LoadRun& run, std::span<const std::uint8_t> bytes);

}  // namespace kelvaron
