/*
 * Implements the two standard outputs. StreamOutput writes into an ostream for as long as the
 * stream is good. DescriptorOutput appends text to a pending string and writes its unsent tail,
 * from start_, only while a zero-timeout poll() reports the descriptor writable, so Put and Pump
 * never block. Drain is the only place that blocks: it polls the descriptor together with up to
 * two stop descriptors until the backlog falls to a limit. A hard write error, or a backlog over
 * MaxWaiting, marks the output failed, drops the backlog and ends all writing.
 */
#include "cli/data_output.h"

#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/errno_text.h"

namespace kelvaron {

void StreamOutput::Put(std::string_view text) {
  if (out_.good()) out_.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Until fstat runs, chunk_ is 1 MiB per write, which files, terminals and sockets keep. If fstat
// fails, the object is failed from the start.
DescriptorOutput::DescriptorOutput(int fd) : fd_(fd), chunk_(std::size_t{1} << 20) {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    Fail(errno);
    return;
  }
  socket_ = S_ISSOCK(info.st_mode);
  // A pipe reported writable takes PIPE_BUF bytes without waiting; a socket is written with
  // MSG_DONTWAIT; files and terminals take what they get.
  if (S_ISFIFO(info.st_mode)) chunk_ = PIPE_BUF;
}

void DescriptorOutput::Fail(int error) {
  failed_ = true;
  problem_ = error == EPIPE ? "standard output is closed"
                            : "cannot write to standard output: " + ErrnoText(error);
  pending_.clear();
  start_ = 0;
}

void DescriptorOutput::Put(std::string_view text) {
  if (failed_ || text.empty()) return;
  if (Waiting() + text.size() > MaxWaiting) {
    failed_ = true;
    problem_ = "standard output is not read (more than 64 MiB wait to be written)";
    pending_.clear();
    start_ = 0;
    return;
  }
  // Bytes already sent are erased only once they make up half the buffer or more. With 1000 bytes
  // held and 600 sent, the 600 go. With 300 sent, they stay, so a slow reader does not cause a
  // full copy on every Put.
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    start_ = 0;
  }
  pending_.append(text);
  Pump();
}

void DescriptorOutput::Pump() {
  while (!failed_ && Waiting() > 0) {
    pollfd p{fd_, POLLOUT, 0};
    // A timeout of 0 only asks whether the descriptor is writable now. Not ready (0) or a poll
    // error other than EINTR leaves the bytes waiting for a later Pump.
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const std::size_t size = std::min(chunk_, Waiting());
    const char* from = pending_.data() + start_;
    const ssize_t n =
        socket_ ? ::send(fd_, from, size, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd_, from, size);
    if (n > 0) {
      start_ += static_cast<std::size_t>(n);
      if (start_ == pending_.size()) {
        pending_.clear();
        start_ = 0;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // A write that returns 0 bytes is treated as an I/O error, so the loop cannot spin on it.
    Fail(n < 0 ? errno : EIO);
  }
}

bool DescriptorOutput::Drain(std::size_t limit, int stopFd, int extraStopFd) {
  Pump();
  while (!failed_ && Waiting() > limit) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    fds[count++] = {fd_, POLLOUT, 0};
    for (const int fd : {stopFd, extraStopFd}) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    // The timeout of -1 blocks until the output or a stop descriptor is ready. EINTR loops back
    // into the wait.
    if (::poll(fds.data(), count, -1) < 0 && errno != EINTR) {
      Fail(errno);
      break;
    }
    // Entry 0 is the output itself. Any event on a later entry, readable or hung up, ends the wait
    // with false.
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].revents != 0) return false;
    }
    Pump();
  }
  return true;
}

}  // namespace kelvaron
