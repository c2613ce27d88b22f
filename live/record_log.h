#pragma once

// The record log of a live session: every frame received is appended to a KISS log, each after
// a reception-time frame. The log is opened for appending and never truncated; each frame goes
// out with one write, so nothing waits in a buffer. A write that fails half way is taken back,
// so the log never holds half a frame. When the log's file is removed or replaced while the
// session runs, it is opened again by its name.

#include <cstdint>
#include <span>
#include <string>

#include <sys/types.h>

namespace kelvaron {

class RecordLog {
 public:
  explicit RecordLog(std::string path) : path_(std::move(path)) {}
  ~RecordLog();
  RecordLog(const RecordLog&) = delete;
  RecordLog& operator=(const RecordLog&) = delete;

  // Opens or creates the log; "" on success, otherwise the cause. Only a regular file (or a
  // new one) is a record log: a FIFO, a device or a folder is refused without waiting.
  std::string Open();
  // Appends bytes whole; "" on success, otherwise the cause ("No space left on device", ...).
  std::string Append(std::span<const std::uint8_t> bytes);

  const std::string& Path() const { return path_; }

 private:
  void Close();

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace kelvaron
