#include "live/log_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kelvaron {

namespace {

constexpr std::size_t ReadBlock = std::size_t{1} << 20;
// Reads per Service() call are bounded, so that a log growing by gigabytes cannot hold the
// owner's loop; the rest is read on the next call, which comes at once.
constexpr int MaxReadsPerService = 16;

std::int64_t ModificationNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

}  // namespace

LogFollower::LogFollower(LogLoader& loader, std::vector<std::string> logs, FollowObserver* observer,
                         std::chrono::milliseconds pollInterval)
    : loader_(loader), logs_(std::move(logs)), observer_(observer), interval_(pollInterval) {
  if (logs_.empty()) logs_.emplace_back();
}

LogFollower::~LogFollower() {
  CloseFollowed();
}

std::vector<LoadResult> LogFollower::Start(LiveClock::time_point now) {
  loader_.BeginOpen();
  const std::vector<std::string> earlier(logs_.begin(), logs_.end() - 1);
  std::vector<LoadResult> results = loader_.LoadListedFiles(earlier);
  loader_.SetCurrentFile(FollowedPath());
  loader_.StartSource(FollowedPath());
  // What the log holds already is read, not announced as news.
  if (OpenFollowed()) ReadNew(false);
  nextPoll_ = now + interval_;
  return results;
}

LoadResult LogFollower::Stop() {
  if (stopped_) return loader_.SourceResult();
  stopped_ = true;
  nextPoll_.reset();
  CloseFollowed();
  return loader_.FinishSource();
}

void LogFollower::Service(LiveClock::time_point now) {
  if (stopped_ || !nextPoll_ || now < *nextPoll_) return;
  nextPoll_ = now + interval_;

  struct stat named {};
  if (::stat(FollowedPath().c_str(), &named) != 0) {
    Fail("cannot read " + FollowedPath() + ": " + std::generic_category().message(errno));
    return;
  }
  if (fd_ < 0) {
    // It could not be read before; now it can: it is read from its start.
    if (OpenFollowed()) ReadNew();
    return;
  }
  if (named.st_dev != device_ || named.st_ino != inode_) {
    StartOver("replaced");
    return;
  }
  if (static_cast<std::uint64_t>(named.st_size) < offset_) {
    StartOver("truncated");
    return;
  }
  if (static_cast<std::uint64_t>(named.st_size) > offset_ || ModificationNs(named) != mtimeNs_) {
    mtimeNs_ = ModificationNs(named);
    ReadNew();
  }
}

bool LogFollower::OpenFollowed() {
  CloseFollowed();
  const int fd = ::open(FollowedPath().c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    Fail("cannot read " + FollowedPath() + ": " +
         (fd >= 0 && code == 0 ? std::string("not a regular file")
                               : std::generic_category().message(code)));
    return false;
  }
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  mtimeNs_ = ModificationNs(info);
  offset_ = 0;
  if (failing_) {
    failing_ = false;
    if (observer_ != nullptr) observer_->OnFollowResumed();
  }
  return true;
}

void LogFollower::ReadNew(bool announce) {
  block_.resize(ReadBlock);
  const int before = loader_.RecordCount();
  for (int reads = 0; reads < MaxReadsPerService; ++reads) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail("cannot read " + FollowedPath() + ": " + std::generic_category().message(errno));
      break;
    }
    if (n == 0) break;
    offset_ += static_cast<std::uint64_t>(n);
    loader_.FeedSource({block_.data(), static_cast<std::size_t>(n)});
    if (reads + 1 == MaxReadsPerService) nextPoll_ = LiveClock::time_point{};  // more at once
  }
  if (announce && observer_ != nullptr) {
    for (int r = before + 1; r <= loader_.RecordCount(); ++r) observer_->OnRecordAdded(r);
  }
}

void LogFollower::StartOver(const std::string& reason) {
  if (observer_ != nullptr) observer_->OnStartedOver(reason);
  loader_.DiscardPartialFrame();
  CloseFollowed();
  loader_.BeginOpen();
  const std::vector<std::string> earlier(logs_.begin(), logs_.end() - 1);
  loader_.LoadListedFiles(earlier);
  loader_.SetCurrentFile(FollowedPath());
  loader_.StartSource(FollowedPath());
  if (OpenFollowed()) ReadNew();
}

void LogFollower::Fail(const std::string& message) {
  if (failing_) return;
  failing_ = true;
  if (observer_ != nullptr) observer_->OnFollowFailed(message);
}

void LogFollower::CloseFollowed() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kelvaron
