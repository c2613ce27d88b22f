#pragma once

// Reads a file ahead of its reader on a thread of its own, a few blocks at a time, so that the
// copying out of the file system and the framing run side by side on two cores. The reader
// takes the blocks in order; the thread never runs more than a few blocks ahead, and it stops
// (and is joined) when the reader goes away.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace kelvaron {

class ReadAhead {
 public:
  static constexpr std::size_t BlockSize = std::size_t{1} << 20;
  static constexpr std::uint64_t Blocks = 4;

  // Reads fd, which stays the caller's and must outlive this object.
  explicit ReadAhead(int fd);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next block, valid until the next call; empty at the end of the file or after a read
  // error (ErrorCode()).
  std::span<const std::uint8_t> Next();
  int ErrorCode() const { return error_; }

 private:
  void Run();

  int fd_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<long> lengths_;  // bytes in each block; 0 at the end, -1 after an error
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t produced_ = 0;  // blocks the thread has filled
  std::uint64_t released_ = 0;  // blocks the reader is done with
  std::uint64_t taken_ = 0;     // blocks handed to the reader
  bool stop_ = false;
  bool ended_ = false;
  int error_ = 0;
  int threadError_ = 0;
  std::thread thread_;
};

}  // namespace kelvaron
