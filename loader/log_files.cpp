#include "loader/log_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/errno_text.h"

namespace kelvaron {

namespace {

// Opens a log for reading, or says why it cannot be read. Directories and other non-regular
// files (FIFOs would block) are refused before they are opened.
int OpenLog(const std::string& path, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) {
    error = ec.message();
    return -1;
  }
  if (std::filesystem::is_directory(status)) {
    error = "is a directory";
    return -1;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = ErrnoText(errno);
  return fd;
}

}  // namespace

LogFileFeed::LogFileFeed(LoadRun& run, std::string path) : run_(run), path_(std::move(path)) {
  fd_ = OpenLog(path_, openError_);
  ownsFd_ = true;
  if (fd_ < 0) {
    ended_ = true;
    return;
  }
  struct stat info {};
  if (::fstat(fd_, &info) == 0) size_ = static_cast<std::uint64_t>(info.st_size);
  if (size_ && *size_ >= ReadAheadSize) ahead_ = std::make_unique<ReadAhead>(fd_);
  run_.BeginSource(path_);
}

LogFileFeed::LogFileFeed(LoadRun& run, int fd, std::string name)
    : run_(run), path_(std::move(name)), fd_(fd) {
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    size_ = static_cast<std::uint64_t>(info.st_size - std::max<off_t>(at, 0));
  }
  run_.BeginSource(path_);
}

LogFileFeed::~LogFileFeed() {
  ahead_.reset();  // its thread stops before the descriptor goes
  if (ownsFd_ && fd_ >= 0) ::close(fd_);
}

bool LogFileFeed::Step(std::size_t maxBytes) {
  if (ended_) return false;
  if (ahead_) {
    std::size_t taken = 0;
    do {
      const std::span<const std::uint8_t> block = ahead_->Next();
      if (block.empty()) {
        readError_ = ahead_->ErrorCode();
        ended_ = true;
        return false;
      }
      bytesRead_ += block.size();
      taken += block.size();
      if (!run_.Feed(block)) {
        ended_ = true;
        return false;
      }
    } while (taken < maxBytes);
    return true;
  }
  if (!block_) block_ = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
  std::size_t taken = 0;
  do {
    const ssize_t got = ::read(fd_, block_.get(), BlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) readError_ = errno;
      ended_ = true;
      return false;
    }
    bytesRead_ += static_cast<std::uint64_t>(got);
    taken += static_cast<std::size_t>(got);
    if (!run_.Feed({block_.get(), static_cast<std::size_t>(got)})) {
      ended_ = true;
      return false;
    }
  } while (taken < maxBytes);
  return true;
}

LoadResult LogFileFeed::Finish() {
  if (fd_ < 0) return run_.FailSource(path_, openError_);
  LoadResult result = run_.FinishSource();
  if (readError_ != 0) {
    result.Error = "read error: " + ErrnoText(readError_);
    result.ReadFailed = true;
  } else if (ownsFd_ && !run_.StopRequested()) {
    // A log still being written or cut short by another program loses or adds frames
    // unseen; say so rather than pass a partial load off as the whole file. A log cut below
    // its size at the open before the reader got there reads to its new end: that is a change
    // too.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec || size != result.BytesRead || (size_ && *size_ > result.BytesRead)) {
      result.Error = "changed while it was read: " + std::to_string(result.BytesRead) +
                     " bytes read, " + (ec ? ec.message() : std::to_string(size) + " bytes now");
    }
  }
  ahead_.reset();
  if (ownsFd_) ::close(fd_);
  fd_ = -1;
  ended_ = true;
  return result;
}

LoadResult LoadLogFile(LoadRun& run, const std::string& path) {
  LoadObserver* observer = run.Observer();
  if (observer != nullptr) observer->OnLoadStarted();
  LogFileFeed feed(run, path);
  while (feed.Step()) {
  }
  LoadResult result = feed.Finish();
  if (observer != nullptr) observer->OnFileDone(result);
  return result;
}

std::vector<LoadResult> LoadListedFiles(LoadRun& run, const std::vector<std::string>& list) {
  std::vector<LoadResult> results;
  results.reserve(list.size());
  for (const std::string& entry : list) {
    if (run.StopRequested()) break;
    run.SetCurrentFile(entry);
    if (run.Observer() != nullptr) run.Observer()->OnFileStarting(entry);
    // The load works on its own copy, so nothing a front end does to CurrentFile reaches it.
    const std::string path = run.CurrentFile();
    results.push_back(LoadLogFile(run, path));
  }
  return results;
}

LoadResult LoadLogBytes(LoadRun& run, std::span<const std::uint8_t> bytes) {
  LoadObserver* observer = run.Observer();
  if (observer != nullptr) observer->OnLoadStarted();
  run.BeginSource({});
  run.Feed(bytes);
  LoadResult result = run.FinishSource();
  if (observer != nullptr) observer->OnFileDone(result);
  return result;
}

}  // namespace kelvaron
