/*
 * Fills a ring of four 1 MiB blocks from a file descriptor on a background thread while the caller
 * takes them in order. Three counters under one mutex coordinate the two sides: produced_ counts
 * blocks filled, taken_ blocks handed out, and released_ blocks the reader is done with. The
 * thread may fill at most Blocks blocks that are not yet released. A block handed out is released
 * only by the following Next call. A zero-length or failed read ends the thread, and taking that
 * block ends Next for good.
 */
#include "loader/read_ahead.h"

#include <unistd.h>

#include <cerrno>

namespace kelvaron {

ReadAhead::ReadAhead(int fd) : fd_(fd), lengths_(Blocks, 0) {
  for (std::uint64_t i = 0; i < Blocks; ++i) {
    blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize));
  }
  thread_ = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Run() {
  for (;;) {
    std::uint64_t block = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // The ring is full when Blocks filled blocks are unreleased; for example, produced_ 6 and
      // released_ 2 makes the thread wait.
      changed_.wait(hold, [this] { return stop_ || produced_ - released_ < Blocks; });
      if (stop_) return;
      block = produced_;
    }
    // The block is the thread's alone until it is counted as produced.
    std::uint8_t* to = blocks_[block % Blocks].get();
    ssize_t n = 0;
    do {
      n = ::read(fd_, to, BlockSize);
    } while (n < 0 && errno == EINTR);
    const int error = n < 0 ? errno : 0;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      lengths_[block % Blocks] = n < 0 ? -1 : static_cast<long>(n);
      if (n < 0) threadError_ = error;
      ++produced_;
    }
    changed_.notify_all();
    // End of file or an error stops the thread; the reader sees the length 0 or -1 when it takes
    // this block.
    if (n <= 0) return;
  }
}

std::span<const std::uint8_t> ReadAhead::Next() {
  if (ended_) return {};
  long length = 0;
  std::uint64_t block = 0;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // Releasing only here keeps the span returned by the previous call valid until this call.
    released_ = taken_;  // the block handed out last is done with
    changed_.notify_all();
    changed_.wait(hold, [this] { return produced_ > taken_; });
    block = taken_++;
    length = lengths_[block % Blocks];
    if (length < 0) error_ = threadError_;
  }
  // A length of 0 or -1 latches ended_, so later calls return empty without waiting on a thread
  // that has already returned.
  if (length <= 0) {
    ended_ = true;
    return {};
  }
  return {blocks_[block % Blocks].get(), static_cast<std::size_t>(length)};
}

}  // namespace kelvaron
