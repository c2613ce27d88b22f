/*
 * Follows a growing log the way the header describes, through one Service() state machine:
 * BeginOpen() resets the run and the counters, ReadEarlier() feeds the logs before the last one
 * through LogFileFeed in slices, and then the followed log is opened and read in blocks by
 * ReadNew(). While following, Poll() runs every interval and TakeNotifications() drains inotify on
 * every Service() call, so a truncation can be caught between polls. The head and tail bytes kept
 * by KeepReadBytes() are what ChangeOfReadBytes() compares against the file to decide on
 * StartOver(), which begins the whole Open again.
 */
#include "live/log_follower.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/errno_text.h"
#include "loader/log_files.h"

namespace kelvaron {

namespace {

// Reads of the followed log use the same block size as LogFileFeed.
constexpr std::size_t ReadBlock = LogFileFeed::BlockSize;

// Nanoseconds since the epoch, so that two writes within the same second still differ; 2 s and 5
// ns give 2000000005.
std::int64_t ModificationNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// What changes the followed file itself, and what changes its entry in the folder.
constexpr std::uint32_t FileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;
// Watched on the folder, so that a log which is created, renamed into place or deleted is noticed
// even when no watch on the file exists.
constexpr std::uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

}  // namespace

LogFollower::LogFollower(LoadRun& run, std::vector<std::string> logs, FollowObserver* observer,
                         std::chrono::milliseconds pollInterval)
    : run_(run), logs_(std::move(logs)), observer_(observer), interval_(pollInterval) {
  // With no logs given, one empty path stands as the followed log, so FollowedPath() always has an
  // element to return.
  if (logs_.empty()) logs_.emplace_back();
  // Without inotify (or without the folder yet) the polls alone notice the changes.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ >= 0) {
    // A bare file name has an empty parent, so the current folder is watched instead.
    const std::filesystem::path folder = std::filesystem::path(FollowedPath()).parent_path();
    ::inotify_add_watch(inotify_, folder.empty() ? "." : folder.c_str(), FolderEvents | IN_ONLYDIR);
  }
}

LogFollower::~LogFollower() {
  CloseFollowed();
  if (inotify_ >= 0) ::close(inotify_);
}

int LogFollower::Descriptor() const {
  // Only while following; during the earlier reads the owner's loop drives progress by the timer
  // alone.
  return phase_ == Phase::Following ? inotify_ : -1;
}

// Reads until the nonblocking descriptor has nothing left, so every pending event is consumed even
// when an early one already proved relevant.
bool LogFollower::TakeNotifications() const {
  if (inotify_ < 0) return false;
  const std::string name = std::filesystem::path(FollowedPath()).filename().string();
  alignas(inotify_event) std::array<char, 4096> buffer;
  bool relevant = false;
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Each record is a fixed header followed by len name bytes; a header cut short at the buffer's
    // end stops the walk.
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event event{};
      // Copied out rather than cast, since records after the first need not be aligned for
      // inotify_event.
      std::memcpy(&event, buffer.data() + at, sizeof event);
      const char* eventName = buffer.data() + at + sizeof(inotify_event);
      // An entry of the folder counts when it is the followed log's.
      if (event.wd == fileWatch_ || event.len == 0 || name == eventName) relevant = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
  return relevant;
}

void LogFollower::WatchFollowed() {
  if (inotify_ < 0) return;
  // For an inode that is already watched, inotify returns the same watch, so the old one is
  // removed only when the file has been replaced.
  const int watch = ::inotify_add_watch(inotify_, FollowedPath().c_str(), FileEvents);
  if (fileWatch_ >= 0 && fileWatch_ != watch) ::inotify_rm_watch(inotify_, fileWatch_);
  fileWatch_ = watch;
}

void LogFollower::Start(LiveClock::time_point now) {
  BeginOpen();
  // The first slice is due at once.
  nextPoll_ = now;
}

void LogFollower::BeginOpen() {
  CloseFollowed();
  earlier_.reset();
  run_.BeginOpen(LoadRun::StoreRule::KeepNewest);
  phase_ = Phase::Earlier;
  nextEarlier_ = 0;
  bytesDone_ = 0;
  bytesInFeed_ = 0;
  bytesTotal_ = 0;
  // Sizes that cannot be read, such as a log not yet created, add nothing to the progress total.
  for (const std::string& log : logs_) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(log, ec);
    if (!ec) bytesTotal_ += size;
  }
}

void LogFollower::CatchUp() {
  // The same time is passed on every call; the Earlier and CatchingUp cases set nextPoll_ to it,
  // so the clock check never holds the loop back.
  const LiveClock::time_point now = nextPoll_.value_or(LiveClock::now());
  while (phase_ == Phase::Earlier || phase_ == Phase::CatchingUp) Service(now);
}

LoadResult LogFollower::Stop() {
  if (phase_ == Phase::Stopped) return run_.SourceResult();
  // Only once the followed log is a source of the run is there a source to finish; before that,
  // the run's current result is returned as it stands.
  const bool reading = phase_ == Phase::CatchingUp || phase_ == Phase::Following;
  phase_ = Phase::Stopped;
  nextPoll_.reset();
  earlier_.reset();
  CloseFollowed();
  if (!reading) return run_.SourceResult();
  return run_.FinishSource();
}

void LogFollower::Service(LiveClock::time_point now) {
  const bool notified = TakeNotifications();
  // Unset before Start() and after Stop(), so a stopped follower only drains its notifications.
  if (!nextPoll_) return;
  if (notified && phase_ == Phase::Following && fd_ >= 0) {
    // Checked at once: a log truncated now may be filled again before the next poll.
    if (const std::string reason = ChangeOfReadBytes(); !reason.empty()) {
      StartOver(reason);
      nextPoll_ = now;
      return;
    }
  }
  if (now < *nextPoll_) return;
  switch (phase_) {
    case Phase::Idle:
    case Phase::Stopped:
      return;
    case Phase::Earlier:
      // Set before ReadEarlier(), which moves it on from this value when the followed log cannot
      // be opened.
      nextPoll_ = now;  // the next slice at once
      ReadEarlier();
      return;
    case Phase::CatchingUp:
      nextPoll_ = now;
      // After a start over the records are announced as news; at the first catch-up they are not.
      if (ReadNew(SliceBytes, announceCatchUp_)) {
        phase_ = Phase::Following;
        nextPoll_ = now + interval_;
        if (observer_ != nullptr) observer_->OnCaughtUp();
      }
      return;
    case Phase::Following:
      nextPoll_ = now + interval_;
      Poll(now);
      return;
  }
}

void LogFollower::ReadEarlier() {
  std::size_t budget = SliceBytes;
  // Every log but the last is read here; the last is the followed one.
  while (nextEarlier_ + 1 < logs_.size()) {
    if (!earlier_) {
      earlier_ = std::make_unique<LogFileFeed>(run_, logs_[nextEarlier_]);
    }
    const std::uint64_t before = earlier_->BytesRead();
    const bool more = earlier_->Step(budget);
    const std::uint64_t read = earlier_->BytesRead() - before;
    bytesInFeed_ = earlier_->BytesRead();
    // A step can read past the budget, so the budget stops at zero instead of wrapping.
    budget -= std::min<std::size_t>(budget, read);
    if (more) return;
    const LoadResult result = earlier_->Finish();
    earlier_.reset();
    bytesDone_ += bytesInFeed_;
    bytesInFeed_ = 0;
    ++nextEarlier_;
    if (observer_ != nullptr) observer_->OnEarlierLogDone(result);
    // A finished log that used up the budget leaves the next one for the next call.
    if (budget == 0) return;
  }
  // The followed log, from its start.
  phase_ = Phase::CatchingUp;
  run_.BeginSource(FollowedPath());
  // An unreadable followed log does not hold the Open back: the follower moves on to following,
  // and Poll() retries the open each interval.
  if (!OpenFollowed()) {
    phase_ = Phase::Following;
    nextPoll_ = *nextPoll_ + interval_;
    if (observer_ != nullptr) observer_->OnCaughtUp();
  }
}

void LogFollower::Poll(LiveClock::time_point now) {
  struct stat named {};
  // A log that vanished is reported but not dropped; the open descriptor and the bytes read are
  // kept until the name comes back.
  if (::stat(FollowedPath().c_str(), &named) != 0) {
    Fail("cannot read " + FollowedPath() + ": " + ErrnoText(errno));
    return;
  }
  if (fd_ < 0) {
    // It could not be read before; now it can: it is read from its start.
    if (OpenFollowed() && !ReadNew(SliceBytes, true)) nextPoll_ = now;
    return;
  }
  if (const std::string reason = ChangeOfReadBytes(); !reason.empty()) {
    StartOver(reason);
    nextPoll_ = now;
    return;
  }
  // A changed modification time alone also triggers a read, since the log may have been rewritten
  // at the same size.
  if (static_cast<std::uint64_t>(named.st_size) > offset_ || ModificationNs(named) != mtimeNs_) {
    mtimeNs_ = ModificationNs(named);
    if (!ReadNew(SliceBytes, true)) nextPoll_ = now;  // more at once
  }
}

bool LogFollower::OpenFollowed() {
  CloseFollowed();
  const int fd = ::open(FollowedPath().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  // A descriptor that opened on something other than a regular file is closed and reported as a
  // failure, like one that did not open.
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = errno;
    if (fd >= 0) ::close(fd);
    Fail("cannot read " + FollowedPath() + ": " +
         (fd >= 0 && code == 0 ? std::string("not a regular file") : ErrnoText(code)));
    return false;
  }
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  mtimeNs_ = ModificationNs(info);
  // A newly opened log is read from its start, so the kept head and tail bytes are emptied with
  // it.
  offset_ = 0;
  headLength_ = 0;
  tailLength_ = 0;
  WatchFollowed();
  // A successful open ends a failure reported earlier, so a later failure will be reported again.
  if (failing_) {
    failing_ = false;
    if (observer_ != nullptr) observer_->OnFollowResumed();
  }
  return true;
}

bool LogFollower::ReadNew(std::size_t budget, bool announce) {
  block_.resize(ReadBlock);
  const int before = run_.RecordCount();
  bool atEnd = false;
  std::size_t taken = 0;
  // The budget is checked before each read, so up to one block more than the budget may be taken.
  while (taken < budget) {
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail("cannot read " + FollowedPath() + ": " + ErrnoText(errno));
      // A read error ends this pass as if the end were reached, so the caller does not ask for
      // more at once.
      atEnd = true;
      break;
    }
    if (n == 0) {
      atEnd = true;
      break;
    }
    offset_ += static_cast<std::uint64_t>(n);
    taken += static_cast<std::size_t>(n);
    KeepReadBytes({block_.data(), static_cast<std::size_t>(n)});
    run_.Feed({block_.data(), static_cast<std::size_t>(n)});
  }
  bytesInFeed_ = offset_;
  if (announce && observer_ != nullptr) {
    // Announces each record number the run gained during this read, from the first new one to the
    // last.
    for (int r = before + 1; r <= run_.RecordCount(); ++r) observer_->OnRecordAdded(r);
  }
  return atEnd;
}

void LogFollower::KeepReadBytes(std::span<const std::uint8_t> bytes) {
  // The head fills with the first CheckBytes bytes ever read and is never touched again until the
  // log is reopened.
  if (headLength_ < CheckBytes) {
    const std::size_t take = std::min(CheckBytes - headLength_, bytes.size());
    std::memcpy(head_.data() + headLength_, bytes.data(), take);
    headLength_ += take;
  }
  if (bytes.size() >= CheckBytes) {
    std::memcpy(tail_.data(), bytes.data() + bytes.size() - CheckBytes, CheckBytes);
    tailLength_ = CheckBytes;
    return;
  }
  // A short block shifts the tail: with 64 bytes kept and 10 new ones, the last 54 old bytes move
  // to the front and the 10 new bytes follow, leaving 64.
  const std::size_t keep = std::min(tailLength_, CheckBytes - bytes.size());
  std::memmove(tail_.data(), tail_.data() + tailLength_ - keep, keep);
  std::memcpy(tail_.data() + keep, bytes.data(), bytes.size());
  tailLength_ = keep + bytes.size();
}

std::string LogFollower::ChangeOfReadBytes() const {
  struct stat named {};
  // A log that is gone is said by the poll; the bytes read stay as they were meanwhile.
  if (fd_ < 0 || ::stat(FollowedPath().c_str(), &named) != 0) return {};
  if (named.st_dev != device_ || named.st_ino != inode_) return "replaced";
  if (static_cast<std::uint64_t>(named.st_size) < offset_) return "truncated";
  std::array<std::uint8_t, CheckBytes> now{};
  const auto differs = [&](const std::array<std::uint8_t, CheckBytes>& kept, std::size_t length,
                           std::uint64_t at) {
    return length > 0 && (::pread(fd_, now.data(), length, static_cast<off_t>(at)) !=
                              static_cast<ssize_t>(length) ||
                          std::memcmp(now.data(), kept.data(), length) != 0);
  };
  // The tail is compared where it was read: with offset_ 1000 and 64 tail bytes, it is read back
  // from byte 936.
  if (differs(head_, headLength_, 0) || differs(tail_, tailLength_, offset_ - tailLength_)) {
    return "rewritten";
  }
  return {};
}

void LogFollower::StartOver(const std::string& reason) {
  if (observer_ != nullptr) observer_->OnStartedOver(reason);
  // The run's partial frame belongs to the old content and must not join the first bytes read
  // again.
  run_.DiscardPartialFrame();
  BeginOpen();
  // What the log holds after the change is news.
  announceCatchUp_ = true;
}

void LogFollower::Fail(const std::string& message) {
  // Reported once until OpenFollowed() succeeds again.
  if (failing_) return;
  failing_ = true;
  if (observer_ != nullptr) observer_->OnFollowFailed(message);
}

void LogFollower::CloseFollowed() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace kelvaron
