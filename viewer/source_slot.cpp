/*
 * Owns a LoadRun and at most one source feeding it, and turns the source's observer callbacks into
 * Qt signals and status texts. Each Start method builds a source over the run and hands it to
 * Drive, whose SourceDriver calls AfterService after every service. Record and count callbacks
 * only set flags, which AfterService turns into one News and at most one LoadDone per service.
 * State changes and failures emit StatusNews at once. When the slot is destroyed, its run goes
 * back through the recycler.
 */
#include "viewer/source_slot.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>

#include "viewer/qt_text.h"
#include "viewer/source_driver.h"
#include "viewer/status_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("SourceSlot", text);
}

std::vector<std::string> Paths(const QStringList& logs) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(logs.size()));
  for (const QString& log : logs) paths.push_back(ToPath(log));
  return paths;
}

}  // namespace

SourceSlot::SourceSlot(std::unique_ptr<LoadRun> run, const LoadRun* from, bool dropDuplicates,
                       Recycler recycler, QObject* parent)
    : QObject(parent), run_(std::move(run)), recycler_(std::move(recycler)) {
  // A run that served another source keeps nothing of it but its slots.
  run_->SetObserver(nullptr);
  run_->SetFrameTap(nullptr);
  run_->KeepRawFrames(false);
  run_->SetCurrentFile({});
  // BeginOpen resets the run before CarryOverFrom takes over what `from` holds; the duplicate
  // setting comes last, so it overrides whatever the earlier source left.
  run_->BeginOpen();
  if (from != nullptr) run_->CarryOverFrom(*from);
  run_->SetDropDuplicates(dropDuplicates);
}

SourceSlot::~SourceSlot() {
  Stop();
  // The driver before the source it drives, the sources before the run they feed.
  driver_.reset();
  follower_.reset();
  live_.reset();
  open_.reset();
  // Without a recycler, the run is freed with the slot.
  if (recycler_) recycler_(std::move(run_));
}

void SourceSlot::Drive(EventSource& source) {
  // The driver has no Qt parent and is owned by driver_, so the destructor alone decides when it
  // goes, ahead of the source.
  driver_ = std::make_unique<SourceDriver>(source);
  connect(driver_.get(), &SourceDriver::Serviced, this, &SourceSlot::AfterService);
  running_ = true;
  driver_->Start();
}

void SourceSlot::StartOpen(const QStringList& logs) {
  kind_ = Kind::Open;
  logs_ = logs;
  run_->BeginOpen();
  // The cast picks which private observer base the source reports to, since the slot is all three
  // observers.
  open_ = std::make_unique<ListedLogs>(*run_, Paths(logs), static_cast<ListedLogsObserver*>(this));
  loading_ = true;
  Drive(*open_);
}

QString SourceSlot::StartLive(const LiveOptions& options, const QString& address) {
  auto session = std::make_unique<KissTcpSession>(*run_, options, static_cast<LiveObserver*>(this));
  recordLogPath_ = FromPath(options.RecordLogPath);
  address_ = address;
  linkState_ = LinkState::Connecting;
  // On failure, the session is destroyed at the end of this function and kind_, live_ and the
  // driver stay as they were; the error names the record log path.
  if (const std::string error = session->Start(); !error.empty())
    return Tr("cannot write %1: %2").arg(recordLogPath_, FromPath(error));
  kind_ = Kind::Live;
  live_ = std::move(session);
  Drive(*live_);
  return {};
}

void SourceSlot::StartFollow(const QStringList& logs, std::chrono::milliseconds pollInterval) {
  kind_ = Kind::Follow;
  logs_.clear();
  // The paths are made absolute before the follower gets them, so followedPath_ and SourceFile()
  // name the file whatever the working directory is.
  for (const QString& log : logs) logs_.append(QFileInfo(log).absoluteFilePath());
  follower_ = std::make_unique<LogFollower>(*run_, Paths(logs_), static_cast<FollowObserver*>(this),
                                            pollInterval);
  followedPath_ = FromPath(follower_->FollowedPath());
  follower_->Start();
  loading_ = true;
  Drive(*follower_);
}

QString SourceSlot::Stop() {
  // Only the first call acts. Later calls return empty, as does a call after a finished Open,
  // whose running_ AfterService has already cleared.
  if (!running_) return {};
  running_ = false;
  loading_ = false;
  if (driver_) driver_->Stop();
  switch (kind_) {
    case Kind::None:
    case Kind::Open:
      // The log being read is closed with the slot; it may be amid a slice now.
      return {};
    case Kind::Live:
      live_->Stop();
      linkState_ = LinkState::Stopped;
      return LiveStatusText();
    case Kind::Follow: {
      // The follower's final result decides whether the last words add that no frames were found;
      // -1 leaves the frames received out of the counts.
      const LoadResult last = follower_->Stop();
      QString final = Tr("stopped following %1; ").arg(followedPath_) +
                      LiveCountsText(-1, run_->RecordCount(), run_->Duplicates(),
                                     run_->DropDuplicates(), run_->DroppedFrames());
      if (last.NoFramesFound()) final += QStringLiteral("; ") + NoFramesFoundText(last.Path);
      return final;
    }
  }
  return {};
}

void SourceSlot::RequestStop() {
  // Only an Open can be asked to stop this way; the other sources ignore the request.
  if (open_) open_->RequestStop();
}

QString SourceSlot::SourceFile() const {
  if (kind_ == Kind::Live) return recordLogPath_;
  if (kind_ == Kind::Follow) return followedPath_;
  return {};
}

std::uint64_t SourceSlot::BytesRead() const {
  // A live session has neither, so both byte counts are 0 for it.
  if (open_) return open_->BytesRead();
  if (follower_) return follower_->BytesRead();
  return 0;
}

std::uint64_t SourceSlot::BytesTotal() const {
  if (open_) return open_->BytesTotal();
  if (follower_) return follower_->BytesTotal();
  return 0;
}

void SourceSlot::AfterService() {
  // An Open tells its slices itself, before a log that ended is refreshed.
  if (loading_ && kind_ == Kind::Follow) emit SliceRead();
  if (news_) {
    // std::exchange reads and clears the restart flag in one step, so a restart is reported once,
    // in the News that carries it.
    const bool over = std::exchange(startedOver_, false);
    news_ = false;
    emit News(over);
  }
  // loadDone_ comes from a follow's OnCaughtUp and open_->Done() from an Open; clearing loading_
  // first keeps LoadDone to a single emission per load.
  if (loading_ && (loadDone_ || (open_ && open_->Done()))) {
    loading_ = false;
    // Only an Open stops its driver here; a follow goes on reading the growing log after catching
    // up.
    if (kind_ == Kind::Open) {
      running_ = false;
      driver_->Stop();
    }
    emit LoadDone();
  }
}

QString SourceSlot::OpenProblemsText() const {
  if (!open_) return {};
  // The status line keeps the last path unless something needs saying.
  QString problems = LoadProblemsText(open_->Results(), run_->DroppedFrames());
  // The note is not added after a requested stop. With two logs and no record it reads "no record
  // found in a.log, b.log".
  if (run_->RecordCount() == 0 && !logs_.isEmpty() && !run_->StopRequested()) {
    if (!problems.isEmpty()) problems += QStringLiteral("; ");
    problems += NoRecordFoundText(logs_);
  }
  for (const LoadResult& result : open_->Results()) {
    if (!result.NoFramesFound()) continue;
    if (!problems.isEmpty()) problems += QStringLiteral("; ");
    problems += NoFramesFoundText(result.Path);
  }
  return problems;
}

QString SourceSlot::StatusText() const {
  if (kind_ == Kind::Live) return LiveStatusText();
  // A follow that has ended adds nothing here; its last words came from Stop().
  if (kind_ == Kind::Follow && running_) return FollowStatusText();
  return {};
}

QString SourceSlot::LiveStatusText() const {
  QStringList parts;
  switch (linkState_) {
    case LinkState::Connecting:
      parts.append(Tr("connecting to %1").arg(address_));
      break;
    case LinkState::Connected:
      parts.append(Tr("connected to %1").arg(address_));
      break;
    case LinkState::Disconnected: {
      QString retry = Tr("retrying now");
      // While the session wants to write, "retrying now" stays. Otherwise the wait is shown in
      // whole seconds, rounded up and at least 1: 0.3 s left shows "retrying in 1 s".
      if (!live_->WantsWrite()) {
        if (const auto next = live_->NextTimer()) {
          const auto left = std::chrono::ceil<std::chrono::seconds>(*next - LiveClock::now());
          retry = Tr("retrying in %1 s").arg(std::max<long long>(left.count(), 1));
        }
      }
      // everConnected_ chooses "lost" once a connection has existed, "no connection" before the
      // first.
      parts.append(
          (everConnected_ ? Tr("connection to %1 lost: %2") : Tr("no connection to %1: %2"))
              .arg(address_, linkDetail_) +
          QStringLiteral(", ") + retry);
      break;
    }
    case LinkState::Stopped:
      parts.append(Tr("disconnected from %1").arg(address_));
      break;
  }
  parts.append(LiveCountsText(live_->Counts().FramesReceived, run_->RecordCount(),
                              run_->Duplicates(), run_->DropDuplicates(), run_->DroppedFrames()));
  parts.append(Tr("record log %1").arg(recordLogPath_));
  if (!recordLogNote_.isEmpty()) parts.append(recordLogNote_);
  if (!recordLogProblem_.isEmpty())
    parts.append(recordLogProblem_ + Tr(" (frames are not recorded until it works again)"));
  return parts.join(QStringLiteral("; "));
}

QString SourceSlot::FollowStatusText() const {
  QStringList parts;
  parts.append(Tr("following %1").arg(followedPath_));
  parts.append(LiveCountsText(-1, run_->RecordCount(), run_->Duplicates(), run_->DropDuplicates(),
                              run_->DroppedFrames()));
  const LoadResult& source = run_->SourceResult();
  // Bytes but no frame (the run may still hold a few, to tell the format by them).
  if (source.FramesRead == 0 && (source.BytesRead > 0 || QFileInfo(followedPath_).size() > 0))
    parts.append(NoFramesFoundText(source.Path));
  if (!followNote_.isEmpty()) parts.append(followNote_);
  if (!followProblem_.isEmpty()) parts.append(followProblem_);
  return parts.join(QStringLiteral("; "));
}

void SourceSlot::OnLinkStateChanged(LinkState state, const std::string& detail,
                                    int /*retrySeconds*/) {
  // everConnected_ is never cleared, so after the first connection every drop reads as lost.
  if (state == LinkState::Connected) everConnected_ = true;
  if (state == LinkState::Disconnected) linkDetail_ = FromPath(detail);
  linkState_ = state;
  // Stop() clears running_ before stopping the session, so the Stopped state it causes emits
  // nothing here; Stop() returns that text itself.
  if (running_) emit StatusNews(true);
}

void SourceSlot::OnRecordLogFailed(const std::string& message) {
  recordLogProblem_ = FromPath(message);
  emit StatusNews(true);
}

void SourceSlot::OnRecordLogResumed() {
  recordLogProblem_.clear();
  emit StatusNews(true);
}

void SourceSlot::OnCountsChanged(const LiveCounts& /*counts*/) {
  // Only a flag: AfterService sends one News per service however many counts changed.
  news_ = true;
}

void SourceSlot::OnRecordAdded(int /*n*/) {
  // Many records in one service still give a single News.
  news_ = true;
}

void SourceSlot::OnRecordLogRead(const LoadResult& result) {
  news_ = true;  // the records the log held are shown as the session's first
  // A failed read and an empty log each leave a note that stays in every later status text.
  if (!result.Opened || result.ReadFailed) {
    recordLogNote_ = Tr("cannot read the records of %1: %2; the session goes on without them")
                         .arg(FromPath(result.Path), FromPath(result.Error));
  } else if (result.NoFramesFound()) {
    recordLogNote_ = NoFramesFoundText(result.Path);
  }
  // The status line is told only when there is a note to show.
  if (!recordLogNote_.isEmpty()) emit StatusNews(true);
}

void SourceSlot::OnStartedOver(const std::string& reason) {
  news_ = true;
  startedOver_ = true;
  // The reason is worded by the follower and put in as it comes, after the path.
  followNote_ = Tr("%1 was %2; read again from the start").arg(followedPath_, FromPath(reason));
  emit StatusNews(true);
}

void SourceSlot::OnFollowFailed(const std::string& message) {
  // The problem stays in the follow's status until OnFollowResumed clears it.
  followProblem_ = FromPath(message) + Tr("; waiting for it");
  emit StatusNews(true);
}

void SourceSlot::OnFollowResumed() {
  followProblem_.clear();
  emit StatusNews(true);
}

void SourceSlot::OnEarlierLogDone(const LoadResult& result) {
  QString problem;
  if (!result.Opened) {
    problem = Tr("cannot read %1: %2").arg(FromPath(result.Path), FromPath(result.Error));
  } else if (result.NoFramesFound()) {
    problem = NoFramesFoundText(result.Path);
  }
  // A log read without trouble adds nothing.
  if (problem.isEmpty()) return;
  // Notes pile up joined by "; "; no StatusNews is sent, so they show at the next status update.
  followNote_ = followNote_.isEmpty() ? problem : followNote_ + QStringLiteral("; ") + problem;
}

void SourceSlot::OnCaughtUp() {
  // The flag is not cleared here; AfterService ends the loading once, because it clears loading_.
  loadDone_ = true;
}

void SourceSlot::OnFileStarting(const std::string& path) {
  emit FileStarting(FromPath(path));
}

void SourceSlot::OnSliceRead() {
  emit SliceRead();
}

void SourceSlot::OnFileDone(const LoadResult& result) {
  emit FileDone(result);
}

}  // namespace kelvaron
