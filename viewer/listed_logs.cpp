#include "viewer/listed_logs.h"

#include <filesystem>

namespace kelvaron {

ListedLogs::ListedLogs(LoadRun& run, std::vector<std::string> paths, ListedLogsObserver* observer)
    : run_(run), paths_(std::move(paths)), observer_(observer) {
  for (const std::string& path : paths_) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) bytesTotal_ += size;
  }
  results_.reserve(paths_.size());
  done_ = paths_.empty();
}

ListedLogs::~ListedLogs() = default;

std::optional<LiveClock::time_point> ListedLogs::NextTimer() const {
  if (done_) return std::nullopt;
  return LiveClock::time_point{};
}

std::uint64_t ListedLogs::BytesRead() const {
  return bytesDone_ + (feed_ ? feed_->BytesRead() : 0);
}

void ListedLogs::RequestStop() {
  run_.RequestStop();
  if (!feed_) done_ = true;  // no log is being read: none is started
}

void ListedLogs::Service(LiveClock::time_point /*now*/) {
  if (done_) return;
  if (!feed_) {
    if (next_ >= paths_.size() || run_.StopRequested()) {
      done_ = true;
      return;
    }
    const std::string& path = paths_[next_];
    run_.SetCurrentFile(path);
    // The feed works on its own copy, so nothing a front end does to CurrentFile reaches it.
    feed_ = std::make_unique<LogFileFeed>(run_, std::string(path));
    if (observer_ != nullptr) observer_->OnFileStarting(path);
    return;
  }
  // Block by block until the slice is full or its time is up, whichever comes first.
  const auto deadline = std::chrono::steady_clock::now() + SliceTime;
  const std::uint64_t start = feed_->BytesRead();
  bool more = true;
  while (more && feed_->BytesRead() - start < SliceBytes &&
         std::chrono::steady_clock::now() < deadline) {
    more = feed_->Step(LogFileFeed::BlockSize);
  }
  if (observer_ != nullptr) observer_->OnSliceRead();
  if (more) return;
  bytesDone_ += feed_->BytesRead();
  const LoadResult result = feed_->Finish();
  feed_.reset();
  ++next_;
  results_.push_back(result);
  if (next_ >= paths_.size() || run_.StopRequested()) done_ = true;
  if (observer_ != nullptr) observer_->OnFileDone(result);
}

}  // namespace kelvaron
