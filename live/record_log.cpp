#include "live/record_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/errno_text.h"

namespace kelvaron {

RecordLog::~RecordLog() {
  Close();
}

void RecordLog::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string RecordLog::Open() {
  Close();
  // A FIFO would hold the open until a reader comes, and a device would take the frames
  // elsewhere: a record log is a regular file, refused otherwise before it is opened, and
  // opened without waiting in case it became something else meanwhile.
  struct stat named {};
  if (::stat(path_.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
    return S_ISDIR(named.st_mode) ? ErrnoText(EISDIR) : "not a regular file";
  }
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  // ENXIO: a FIFO without a reader appeared under the name since it was looked at.
  if (fd < 0) return errno == ENXIO ? "not a regular file" : ErrnoText(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    ::close(fd);
    return S_ISREG(info.st_mode) ? ErrnoText(code) : "not a regular file";
  }
  // Writes to a regular file never wait anyway; the flag goes so that nothing depends on it.
  ::fcntl(fd, F_SETFL, O_APPEND);
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return {};
}

std::string RecordLog::Append(std::span<const std::uint8_t> bytes) {
  // The file the name stands for now: a removed or replaced log is opened again.
  struct stat named {};
  if (fd_ < 0 || ::stat(path_.c_str(), &named) != 0 || named.st_dev != device_ ||
      named.st_ino != inode_) {
    if (std::string error = Open(); !error.empty()) return error;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const int code = n < 0 ? errno : ENOSPC;
    // Take back the part of the frame that was written, so the log holds whole frames only.
    struct stat info {};
    if (written > 0 && ::fstat(fd_, &info) == 0) {
      if (::ftruncate(fd_, info.st_size - static_cast<off_t>(written)) != 0) {
        return ErrnoText(code) + " (and half a frame stays in the log: " + ErrnoText(errno) + ")";
      }
    }
    return ErrnoText(code);
  }
  return {};
}

}  // namespace kelvaron
