/*
 * Keeps the viewer's sources in at most two SourceSlots: current_, which always exists, and
 * pending_, a load in progress that is on view while it lasts. Open makes a pending slot and shows
 * its run. FinishLoad, on that slot's LoadDone, moves it into current_ and drops the old slot,
 * while CancelLoad drops the pending slot and restores the old view. Connect swaps current_ at
 * once. Watch routes slot signals, filtered by Shown, into a repaint throttled by a single-shot
 * timer and a status line refreshed by a repeating timer. Runs of dropped slots are reused through
 * spare_.
 */
#include "viewer/viewer_session.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "viewer/qt_text.h"
#include "viewer/source_slot.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("ViewerSession", text);
}

}  // namespace

QString DefaultRecordLogFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/kelvaron");
}

// The UTC date is read on each call, so a request made after the UTC date changes names a new log.
QString DefaultRecordLogPath() {
  return DefaultRecordLogFolder() + QStringLiteral("/live-") +
         QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) + QStringLiteral(".kss");
}

// view_ may use current_ here only because current_ is declared before it. The first slot has an
// empty run, no base run, no duplicate dropping and no recycle callback, so current_ is never
// null.
ViewerSession::ViewerSession(LiveTimings timings, QObject* parent)
    : QObject(parent),
      timings_(std::move(timings)),
      current_(new SourceSlot(std::make_unique<LoadRun>(), nullptr, false, {}, this)),
      view_(current_->Run()) {
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setTimerType(Qt::PreciseTimer);
  connect(&repaintTimer_, &QTimer::timeout, this, &ViewerSession::RepaintNow);
  // Repeating: it refreshes a live source's counts and countdown between repaints, as non-urgent
  // status.
  statusTimer_.setInterval(StatusIntervalMs);
  connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowStatus(false); });
  progressTimer_.setSingleShot(true);
  progressTimer_.setInterval(static_cast<int>(timings_.ProgressDelay.count()));
  // Fires only when a load outlasts ProgressDelay. It records progressShown_ so EndLoad knows to
  // hide the progress, and reports the bytes so far at once.
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    progressShown_ = true;
    emit ProgressShown(true);
    emit LoadProgress(static_cast<qint64>(BytesRead()), static_cast<qint64>(BytesTotal()));
  });
}

// closing_ goes first so the recycle callback stops keeping runs. Deleting pending_ and current_
// removes them from this object's children, so qDeleteAll then meets only slots handed to Drop
// whose deleteLater has not run.
ViewerSession::~ViewerSession() {
  // Every source ends here, record logs complete, before the runs go; so do the slots dropped
  // and not yet gone.
  closing_ = true;
  delete pending_;
  delete current_;
  qDeleteAll(findChildren<SourceSlot*>(Qt::FindDirectChildrenOnly));
}

const LoadRun& ViewerSession::Run() const {
  return view_.Run();
}

// Takes the spare run if there is one. The recycle callback keeps at most one spare run and none
// while closing.
SourceSlot* ViewerSession::NewSlot() {
  std::unique_ptr<LoadRun> run = std::move(spare_);
  if (!run) run = std::make_unique<LoadRun>();
  auto* slot = new SourceSlot(
      std::move(run), &current_->Run(), dropDuplicates_,
      [this](std::unique_ptr<LoadRun> used) {
        if (!closing_ && !spare_) spare_ = std::move(used);
      },
      this);
  Watch(slot);
  return slot;
}

bool ViewerSession::Shown(const SourceSlot* slot) const {
  return slot == (pending_ != nullptr ? pending_ : current_);
}

// startedOver_ is OR-ed so that a start-over among several news items between repaints survives
// until RepaintNow consumes it.
void ViewerSession::Watch(SourceSlot* slot) {
  connect(slot, &SourceSlot::News, this, [this, slot](bool startedOver) {
    if (!Shown(slot)) return;  // behind a load: shown when the load is cancelled
    startedOver_ = startedOver_ || startedOver;
    ScheduleRepaint();
  });
  connect(slot, &SourceSlot::StatusNews, this, [this, slot](bool urgent) {
    if (Shown(slot)) ShowStatus(urgent);
  });
  connect(slot, &SourceSlot::FileStarting, this, &ViewerSession::FileStarting);
  connect(slot, &SourceSlot::SliceRead, this, [this] {
    emit LoadProgress(static_cast<qint64>(BytesRead()), static_cast<qint64>(BytesTotal()));
  });
  connect(slot, &SourceSlot::FileDone, this, [this](const LoadResult& result) {
    view_.Refresh();
    emit FileLoaded(result);
  });
  connect(slot, &SourceSlot::LoadDone, this, &ViewerSession::FinishLoad);
}

// Disconnecting first keeps the slot's last signals, sent while it stops, from reaching the
// session.
void ViewerSession::Drop(SourceSlot* slot) {
  if (slot == nullptr) return;
  disconnect(slot, nullptr, this, nullptr);
  slot->Stop();
  // It may have called us from its own loop's turn: it goes once that turn is over.
  slot->deleteLater();
}

// ---- Loads ----------------------------------------------------------------------------------

bool ViewerSession::Open(const QStringList& logs, bool follow) {
  if (Busy() || logs.isEmpty()) return false;
  SourceSlot* slot = NewSlot();
  // Saves the old run's view state before the switch: CancelLoad restores it, FinishLoad discards
  // it.
  view_.Save();
  pending_ = slot;
  view_.Show(slot->Run());
  view_.Clear();
  // A repaint or status tick already scheduled for the old source must not land on the run now
  // shown.
  repaintTimer_.stop();
  statusTimer_.stop();
  if (follow) {
    slot->StartFollow(logs, timings_.FollowPollInterval);
  } else {
    slot->StartOpen(logs);
  }
  progressTimer_.start();
  emit BusyChanged(true);
  emit SourceChanged();
  return true;
}

void ViewerSession::FinishLoad() {
  SourceSlot* loaded = pending_;
  // Only the LoadDone of the slot still pending counts.
  if (loaded == nullptr || loaded != sender()) return;
  pending_ = nullptr;
  // The source behind the load ends now, with its record log complete, and its run goes.
  Drop(std::exchange(current_, loaded));
  view_.DiscardSaved();
  chosenFiles_ = loaded->Logs();
  if (!chosenFiles_.isEmpty()) lastLogFolder_ = QFileInfo(chosenFiles_.last()).absolutePath();
  QString problems;
  if (loaded->Source() == SourceSlot::Kind::Follow) {
    // The logs so far are read: the view starts on the last record, to follow the new ones.
    view_.Refresh();
    view_.MoveToLast();
    statusTimer_.start();
  } else {
    problems = loaded->OpenProblemsText();
  }
  // EndLoad comes before LoadEnded so listeners already see the session as not busy.
  EndLoad();
  emit LoadEnded(problems);
  if (loaded->Source() == SourceSlot::Kind::Follow) ShowStatus(true);
}

void ViewerSession::EndLoad() {
  progressTimer_.stop();
  if (std::exchange(progressShown_, false)) emit ProgressShown(false);
  emit BusyChanged(false);
  emit SourceChanged();
}

// Open stopped the status timer; if the source behind the load still runs, it restarts and its
// status shows at once.
void ViewerSession::CancelLoad() {
  if (pending_ == nullptr) return;
  Drop(std::exchange(pending_, nullptr));
  view_.Restore(current_->Run());
  EndLoad();
  emit LoadCancelled();
  if (current_->Running()) {
    statusTimer_.start();
    ShowStatus(true);
  }
}

// ---- Live sources ---------------------------------------------------------------------------

QString ViewerSession::Connect(const ConnectionRequest& request) {
  // Each check returns its message before anything changes: an empty host, then the port ("0" or
  // "abc" fails, " 8001 " passes as 8001), then a load under way.
  const QString host = request.Host.trimmed();
  bool portOk = false;
  const int port = request.Port.trimmed().toInt(&portOk);
  if (host.isEmpty()) return Tr("no host to connect to");
  if (!portOk || port < 1 || port > 65535)
    return Tr("port %1 is not a number from 1 to 65535").arg(request.Port);
  if (Busy()) return Tr("logs are loading; connect when they are read");
  const QString log =
      request.RecordLog.trimmed().isEmpty() ? DefaultRecordLogPath() : request.RecordLog.trimmed();
  // Remembered before the start is tried, so the next dialog offers this answer even when the
  // start fails.
  lastRequest_ = ConnectionRequest{host, QString::number(port), log};
  // Only the default folder is made: a typing error elsewhere should not create folders.
  if (QFileInfo(log).absolutePath() == DefaultRecordLogFolder())
    QDir().mkpath(DefaultRecordLogFolder());

  LiveOptions options;
  options.Host = ToPath(host);
  options.Port = std::to_string(port);
  options.RecordLogPath = ToPath(QFileInfo(log).absoluteFilePath());
  options.FirstRetryPause = timings_.FirstRetryPause;
  options.MaxRetryPause = timings_.MaxRetryPause;
  options.Lookup = timings_.Lookup;
  // A host with a colon is an IPv6 literal and gets brackets: "::1" and 8001 give "[::1]:8001",
  // "localhost" gives "localhost:8001".
  const QString address = host.contains(QLatin1Char(':'))
                              ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                              : QStringLiteral("%1:%2").arg(host).arg(port);
  SourceSlot* slot = NewSlot();
  // On failure only the new slot is dropped; current_ and the view stay as they were.
  if (QString problem = slot->StartLive(options, address); !problem.isEmpty()) {
    Drop(slot);
    return problem;
  }
  Drop(std::exchange(current_, slot));
  view_.Show(slot->Run());
  view_.Clear();
  view_.Refresh();
  statusTimer_.start();
  ShowStatus(true);
  emit SourceChanged();
  return {};
}

void ViewerSession::Disconnect() {
  if (!Connected()) return;
  // While a load is pending the session is behind it, so it only stops; the repaint and last words
  // are for a source on view. RepaintNow flushes the last records before SourceEnded.
  const bool shown = Shown(current_);
  const QString final = current_->Stop();
  if (shown) {
    statusTimer_.stop();
    repaintTimer_.stop();
    RepaintNow();
    emit SourceEnded(final);
  }
  emit SourceChanged();
}

void ViewerSession::StopFollowing() {
  // A follow still reading its logs is pending and is cancelled like any load; otherwise a running
  // current follow stops as Disconnect stops a session.
  if (pending_ != nullptr && pending_->Source() == SourceSlot::Kind::Follow) {
    CancelLoad();
    return;
  }
  if (current_->Source() != SourceSlot::Kind::Follow || !current_->Running()) return;
  const bool shown = Shown(current_);
  const QString final = current_->Stop();
  if (shown) {
    statusTimer_.stop();
    repaintTimer_.stop();
    RepaintNow();
    emit SourceEnded(final);
  }
  emit SourceChanged();
}

void ViewerSession::StopAll() {
  if (pending_ != nullptr) {
    // An Open stays pending until its current step ends; a follow's start is cancelled at once.
    // Disconnect and StopFollowing then check for themselves whether anything runs.
    if (pending_->Source() == SourceSlot::Kind::Open) {
      pending_->RequestStop();  // done after its current step
    } else {
      CancelLoad();
    }
  }
  Disconnect();
  StopFollowing();
}

void ViewerSession::SetDropDuplicates(bool drop) {
  // Kept for slots created later, and applied to both runs now.
  dropDuplicates_ = drop;
  current_->Run().SetDropDuplicates(drop);
  if (pending_ != nullptr) pending_->Run().SetDropDuplicates(drop);
}

// ---- The repaint and the status -------------------------------------------------------------

void ViewerSession::ScheduleRepaint() {
  if (repaintTimer_.isActive()) return;
  // The first news after a quiet spell is shown at once; then at most every interval.
  const qint64 since = lastRepaint_.isValid() ? lastRepaint_.elapsed() : RepaintIntervalMs;
  repaintTimer_.start(static_cast<int>(std::max<qint64>(0, RepaintIntervalMs - since)));
}

void ViewerSession::RepaintNow() {
  lastRepaint_.start();
  // Hands over and clears the start-over flag, so each start-over is followed once.
  view_.FollowRecords(std::exchange(startedOver_, false));
  emit RecordsArrived(view_.Run().RecordCount());
  ShowStatus(false);
}

void ViewerSession::ShowStatus(bool urgent) {
  const SourceSlot* shown = pending_ != nullptr ? pending_ : current_;
  // An Open's status comes through its own progress signals, and a stopped source has nothing live
  // to report.
  if (!shown->Running() || shown->Source() == SourceSlot::Kind::Open) return;
  emit StatusChanged(shown->StatusText(), urgent);
}

QString ViewerSession::StatusText() const {
  return (pending_ != nullptr ? pending_ : current_)->StatusText();
}

// ---- State ----------------------------------------------------------------------------------

bool ViewerSession::Connected() const {
  return current_->Source() == SourceSlot::Kind::Live && current_->Running();
}

bool ViewerSession::Following() const {
  if (pending_ != nullptr && pending_->Source() == SourceSlot::Kind::Follow) return true;
  return current_->Source() == SourceSlot::Kind::Follow && current_->Running();
}

QString ViewerSession::SourceFile() const {
  const SourceSlot* shown = pending_ != nullptr ? pending_ : current_;
  return shown->Running() ? shown->SourceFile() : QString();
}

// The last finished load's logs, plus the shown slot's logs not already listed, plus its record
// log or followed log, if any.
QStringList ViewerSession::ProtectedFiles() const {
  const SourceSlot* shown = pending_ != nullptr ? pending_ : current_;
  QStringList files = chosenFiles_;
  for (const QString& log : shown->Logs()) {
    if (!files.contains(log)) files.append(log);
  }
  if (!shown->SourceFile().isEmpty()) files.append(shown->SourceFile());
  return files;
}

InputFiles ViewerSession::Inputs() const {
  InputFiles inputs;
  for (const QString& file : ProtectedFiles()) inputs.Add(ToPath(file));
  return inputs;
}

ConnectionRequest ViewerSession::NextConnectionRequest() const {
  ConnectionRequest request{QStringLiteral("127.0.0.1"), QStringLiteral("8001"),
                            DefaultRecordLogPath()};
  if (lastRequest_) {
    request.Host = lastRequest_->Host;
    request.Port = lastRequest_->Port;
    // A log of the user's own choice is offered again; the default follows the date.
    if (QFileInfo(lastRequest_->RecordLog).absolutePath() != DefaultRecordLogFolder())
      request.RecordLog = lastRequest_->RecordLog;
  }
  return request;
}

std::uint64_t ViewerSession::BytesRead() const {
  // Counts exist only during a load; otherwise both are 0.
  return pending_ != nullptr ? pending_->BytesRead() : 0;
}

std::uint64_t ViewerSession::BytesTotal() const {
  return pending_ != nullptr ? pending_->BytesTotal() : 0;
}

}  // namespace kelvaron
