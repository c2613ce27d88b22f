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
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return ErrnoText(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    ::close(fd);
    return S_ISREG(info.st_mode) ? ErrnoText(code) : "not a regular file";
  }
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
