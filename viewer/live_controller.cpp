/*
 * Drives the live sources on the window's thread. Connect or Follow builds a KissTcpSession or a
 * LogFollower and hands it to BeginSource. Rearm then keeps a read or write socket notifier and
 * the single-shot service timer in step with what the source asks for, and every wake-up runs
 * ServiceSource. Observer callbacks only set dirty_ or store state and texts. After Service
 * returns, a throttled repaint runs RepaintNow, which extends the chart and navigator before
 * ShowStatus rebuilds the status line from StatusText. Stopping goes through EndSource before the
 * source is stopped and destroyed, so no timer or notifier fires into a source that is gone.
 */
#include "viewer/live_controller.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardPaths>

#include "viewer/channel_chart.h"
#include "viewer/main_window.h"
#include "viewer/qt_text.h"
#include "viewer/status_text.h"

namespace kelvaron {
namespace {

// How long a message of another command (an export, say) stays before the live status
// takes the status line back.
constexpr qint64 MessageHoldMs = 4000;

// Translation for the free functions and lambdas in this file, under the fixed context
// "LiveController".
QString Tr(const char* text) {
  return QCoreApplication::translate("LiveController", text);
}

// The state comes first and stays in view; the tooltip holds all of a long text.
void PutStatus(QLineEdit* line, const QString& text) {
  line->setText(text);
  // Cursor at 0, so a text longer than the box shows its start rather than its end.
  line->setCursorPosition(0);
  // The tooltip equal to the text marks the line as holding live status; the textChanged handler
  // set up in the constructor compares against it.
  line->setToolTip(text);
}

}  // namespace

// Qt's writable GenericDataLocation plus "/kelvaron". Connect and NextConnectionRequest compare a
// log's absolute folder with this exact string.
QString DefaultRecordLogFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/kelvaron");
}

// The date is taken at each call, so a session started after midnight UTC gets a new file name;
// ISODate gives the zero-padded year-month-day form.
QString DefaultRecordLogPath() {
  return DefaultRecordLogFolder() + QStringLiteral("/live-") +
         QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate) + QStringLiteral(".kss");
}

LiveController::LiveController(MainWindow& window, LiveTimings timings)
    : window_(window), timings_(timings) {
  // The service and repaint timers are single-shot, and Rearm and ScheduleRepaint restart them
  // with a computed delay each time. The status timer repeats every StatusIntervalMs once
  // BeginSource starts it, to refresh counts and the retry countdown.
  serviceTimer_.setSingleShot(true);
  serviceTimer_.setTimerType(Qt::PreciseTimer);
  connect(&serviceTimer_, &QTimer::timeout, this, &LiveController::ServiceSource);
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setTimerType(Qt::PreciseTimer);
  connect(&repaintTimer_, &QTimer::timeout, this, &LiveController::RepaintNow);
  statusTimer_.setInterval(StatusIntervalMs);
  connect(&statusTimer_, &QTimer::timeout, this, [this] { ShowStatus(false); });
  // Another command's message takes the live tooltip away with the live text.
  QLineEdit* line = window_.statusLine;
  connect(line, &QLineEdit::textChanged, this, [line](const QString& text) {
    // PutStatus's own setText also passes through here, still with the previous tooltip; that
    // tooltip is cleared and then set again at once by PutStatus.
    if (line->toolTip() != text) line->setToolTip(QString());
  });
}

LiveController::~LiveController() {
  StopAll();
}

ConnectionRequest LiveController::NextConnectionRequest() const {
  // Defaults are the local address, port 8001 and today's default log; a previous Connect of this
  // run supplies the host and port.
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

QString LiveController::Connect(const ConnectionRequest& request) {
  const QString host = request.Host.trimmed();
  bool portOk = false;
  const int port = request.Port.trimmed().toInt(&portOk);
  // Checked before anything is stopped, so a bad host or port returns its problem and leaves a
  // running source alone. For example, " 8001 " trims to 8001, while 0 or 70000 fail the range
  // check.
  if (host.isEmpty()) return Tr("no host to connect to");
  if (!portOk || port < 1 || port > 65535)
    return Tr("port %1 is not a number from 1 to 65535").arg(request.Port);
  const QString log =
      request.RecordLog.trimmed().isEmpty() ? DefaultRecordLogPath() : request.RecordLog.trimmed();
  // Remembered before the session starts, so the dialog offers this answer again even if the
  // record log cannot be written.
  lastRequest_ = ConnectionRequest{host, QString::number(port), log};

  // Any running session or follow ends first, with its record log complete, so the new session
  // does not run beside another source.
  StopAll();
  // Only the default folder is made: a typing error elsewhere should not create folders.
  if (QFileInfo(log).absolutePath() == DefaultRecordLogFolder())
    QDir().mkpath(DefaultRecordLogFolder());

  LiveOptions options;
  options.Host = ToPath(host);
  options.Port = std::to_string(port);
  options.RecordLogPath = ToPath(QFileInfo(log).absoluteFilePath());
  options.FirstRetryPause = timings_.FirstRetryPause;
  options.MaxRetryPause = timings_.MaxRetryPause;
  linkState_ = LinkState::Connecting;
  linkDetail_.clear();
  everConnected_ = false;
  recordLogProblem_.clear();
  // A host with colons, such as ::1, is shown as [::1]:8001 so that the port stays apart from the
  // address.
  address_ = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                             : QStringLiteral("%1:%2").arg(host).arg(port);
  recordLogPath_ = FromPath(options.RecordLogPath);
  auto session =
      std::make_unique<KissTcpSession>(window_.Loader(), options, static_cast<LiveObserver*>(this));
  // SetLiveReading(true) brackets every call into a source that may add to the loader. An error
  // text from Start is reported as a record log that cannot be written.
  window_.SetLiveReading(true);
  const std::string error = session->Start();
  window_.SetLiveReading(false);
  // On failure the session dies with the local unique_ptr and session_ stays null after StopAll,
  // so no source is begun.
  if (!error.empty()) {
    QString problem = Tr("cannot write %1: %2").arg(recordLogPath_, FromPath(error));
    PutStatus(window_.statusLine, problem);
    return problem;
  }
  // Captions and RefreshAfterLoad bring the window up to the loader's state before BeginSource
  // starts servicing the session.
  session_ = std::move(session);
  window_.ApplyChannelCaptions();
  window_.RefreshAfterLoad();
  BeginSource(session_.get());
  return {};
}

void LiveController::Disconnect() {
  if (!session_) return;
  // EndSource comes first, so nothing services the session while it stops.
  EndSource();
  window_.SetLiveReading(true);
  session_->Stop();
  window_.SetLiveReading(false);
  dirty_ = true;
  // The final repaint shows records the stop may have added. lastStatus_ is cleared so the final
  // text is taken fresh.
  RepaintNow();
  lastStatus_.clear();
  // Taken before session_ is reset, because StatusText describes a session only while session_
  // exists.
  const QString final = StatusText();
  session_.reset();
  PutStatus(window_.statusLine, final);
  window_.SourceChanged();
}

void LiveController::Follow(const QStringList& logs) {
  // An empty list does nothing and keeps the current source.
  if (logs.isEmpty()) return;
  StopAll();
  std::vector<std::string> list;
  list.reserve(static_cast<std::size_t>(logs.size()));
  for (const QString& log : logs) list.push_back(ToPath(QFileInfo(log).absoluteFilePath()));
  followNote_.clear();
  followProblem_.clear();
  auto follower = std::make_unique<LogFollower>(window_.Loader(), std::move(list),
                                                static_cast<FollowObserver*>(this),
                                                timings_.FollowPollInterval);
  // Stored before Start, so OnStartedOver can already name the followed path through follower_.
  follower_ = std::move(follower);
  // OnEarlierLogDone fills this while Start and CatchUp run. Its texts then become followNote_.
  earlierProblems_.clear();
  window_.SetLiveReading(true);
  follower_->Start();
  follower_->CatchUp();
  window_.SetLiveReading(false);
  const QStringList problems = earlierProblems_;
  followNote_ = problems.join(QStringLiteral("; "));
  window_.ApplyChannelCaptions();
  window_.RefreshAfterLoad();
  // The log so far is read: the view starts on its last record, to follow the new ones.
  window_.recordScroll->setValue(window_.recordScroll->maximum());
  BeginSource(follower_.get());
}

void LiveController::StopFollowing() {
  if (!follower_) return;
  EndSource();
  window_.SetLiveReading(true);
  const LoadResult last = follower_->Stop();
  window_.SetLiveReading(false);
  dirty_ = true;
  RepaintNow();
  // -1 stands in the frames-received slot, as in StatusText's follow branch. A last result with no
  // frames adds that notice.
  QString final =
      Tr("stopped following %1; ").arg(SourceFile()) +
      LiveCountsText(-1, window_.Loader().RecordCount(), window_.Loader().Duplicates(),
                     window_.Loader().DropDuplicates(), window_.Loader().DroppedFrames());
  if (last.NoFramesFound()) final += QStringLiteral("; ") + NoFramesFoundText(last.Path);
  follower_.reset();
  PutStatus(window_.statusLine, final);
  window_.SourceChanged();
}

void LiveController::StopAll() {
  // Each of these returns at once when its source is absent, so calling StopAll with no source
  // does nothing.
  Disconnect();
  StopFollowing();
}

QString LiveController::SourceFile() const {
  if (session_) return recordLogPath_;
  if (follower_) return FromPath(follower_->FollowedPath());
  return {};
}

void LiveController::BeginSource(EventSource* source) {
  source_ = source;
  // Resets the repaint and status bookkeeping. ShowStatus(true) then puts the new source's status
  // in at once, over any other message.
  dirty_ = false;
  startedOver_ = false;
  lastStatus_.clear();
  holdSince_.invalidate();
  Rearm();
  statusTimer_.start();
  ShowStatus(true);
  window_.SourceChanged();
}

void LiveController::EndSource() {
  source_ = nullptr;
  serviceTimer_.stop();
  repaintTimer_.stop();
  statusTimer_.stop();
  // With source_ null, Rearm disables and schedules deletion of both notifiers and stops the
  // service timer.
  Rearm();
}

void LiveController::ServiceSource() {
  // servicing_ keeps a second Service from starting while one runs, as could happen if events are
  // handled during it. Rearm afterwards picks up a changed descriptor or timer.
  if (servicing_ || source_ == nullptr) return;
  servicing_ = true;
  window_.SetLiveReading(true);
  source_->Service(LiveClock::now());
  window_.SetLiveReading(false);
  servicing_ = false;
  Rearm();
  if (dirty_) ScheduleRepaint();
}

void LiveController::ScheduleRepaint() {
  if (repaintTimer_.isActive()) return;
  // The first news after a quiet spell is shown at once; then at most every interval.
  const qint64 since = lastRepaint_.isValid() ? lastRepaint_.elapsed() : RepaintIntervalMs;
  repaintTimer_.start(static_cast<int>(std::max<qint64>(0, RepaintIntervalMs - since)));
}

void LiveController::Rearm() {
  const int fd = source_ != nullptr ? source_->Descriptor() : -1;
  // A notifier is not deleted from within its own signal: it is disabled and goes later.
  auto watch = [this, fd](QSocketNotifier*& notifier, bool wanted, QSocketNotifier::Type type) {
    // A notifier is replaced when it is no longer wanted, when there is no descriptor, or when the
    // descriptor has changed, as with a reconnect's new socket.
    if (notifier != nullptr && (!wanted || fd < 0 || notifier->socket() != fd)) {
      notifier->setEnabled(false);
      notifier->deleteLater();
      notifier = nullptr;
    }
    if (!wanted || fd < 0 || notifier != nullptr) return;
    notifier = new QSocketNotifier(fd, type, this);
    connect(notifier, &QSocketNotifier::activated, this, &LiveController::ServiceSource);
  };
  watch(readNotifier_, source_ != nullptr && source_->WantsRead(), QSocketNotifier::Read);
  watch(writeNotifier_, source_ != nullptr && source_->WantsWrite(), QSocketNotifier::Write);
  const std::optional<LiveClock::time_point> next =
      source_ != nullptr ? source_->NextTimer() : std::nullopt;
  if (!next) {
    serviceTimer_.stop();
    return;
  }
  // Rounded up, so the timer never fires before the deadline. The clamp to 0..60 s fires past
  // deadlines at once and keeps the value within int; a later deadline is re-armed after each
  // wake-up.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - LiveClock::now());
  serviceTimer_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
}

void LiveController::RepaintNow() {
  if (dirty_) {
    dirty_ = false;
    lastRepaint_.start();
    const LoadRun& loader = window_.Loader();
    const int count = loader.RecordCount();
    QScrollBar* navigator = window_.recordScroll;
    // Fewer records than chart rows means the store was refilled from the start, as does
    // startedOver_. The chart is then redrawn whole instead of extended.
    if (startedOver_ || count < window_.chart->RowCount()) {
      // The follow started over: the records are all new, the channel and view are kept.
      startedOver_ = false;
      window_.DrawChannelChart(window_.SelectedChannel);
      // The range is 1..RecordStore::Size, so 0 records still give a maximum of 1, and a store
      // past its size is capped.
      navigator->setMaximum(std::clamp(count, 1, RecordStore::Size));
      window_.OnRecordScrolled(navigator->value());
    } else {
      const int shownBefore = window_.chart->RowCount();
      // Taken before the range grows. A view on the last record moves to the new last one: value
      // 40 of 40 with count 45 goes to 45, while value 12 stays.
      const bool onLast = navigator->value() >= navigator->maximum();
      window_.ExtendChannelChart();
      navigator->setEnabled(true);
      navigator->setMaximum(std::clamp(count, 1, RecordStore::Size));
      const int target = onLast ? std::clamp(count, 1, RecordStore::Size) : navigator->value();
      if (target != navigator->value()) {
        navigator->setValue(target);  // shows the record, moves the counter and the mark
      } else if (target > shownBefore) {
        window_.OnRecordScrolled(target);  // the record under the navigator has just come
      } else {
        window_.recordCounter->setText(window_.CounterText(target));
      }
    }
    emit RecordsShown(count);
  }
  // Runs even when nothing was dirty, so a repaint still refreshes the counts; a held message of
  // another command is still respected.
  ShowStatus(false);
}

void LiveController::ShowStatus(bool urgent) {
  if (source_ == nullptr) return;
  const QString text = StatusText();
  QLineEdit* line = window_.statusLine;
  // lastStatus_ is the text this controller last put. A line that differs from it holds another
  // command's message. The hold counts from when the difference is first seen: a tick 250 ms after
  // an export message keeps waiting until MessageHoldMs has passed. A null lastStatus_ means the
  // first show always goes through.
  if (!urgent && !lastStatus_.isNull() && line->text() != lastStatus_) {
    // Another command's message stays a while.
    if (!holdSince_.isValid()) holdSince_.start();
    if (holdSince_.elapsed() < MessageHoldMs) return;
  }
  holdSince_.invalidate();
  // Rewritten only when the text changed, so the cursor and tooltip are not reset on every tick.
  if (line->text() != text) PutStatus(line, text);
  lastStatus_ = text;
}

QString LiveController::StatusText() const {
  const LoadRun& loader = window_.Loader();
  QStringList parts;
  if (session_) {
    switch (linkState_) {
      case LinkState::Connecting:
        parts.append(Tr("connecting to %1").arg(address_));
        break;
      case LinkState::Connected:
        parts.append(Tr("connected to %1").arg(address_));
        break;
      case LinkState::Disconnected: {
        QString retry = Tr("retrying now");
        // Shows "retrying now" when the session wants to write or has no timer. Otherwise it shows
        // the seconds left, rounded up and at least 1: 1.2 s left shows 2 s, and 0.3 s or a past
        // deadline shows 1 s.
        if (!session_->WantsWrite()) {
          if (const auto next = session_->NextTimer()) {
            const auto left = std::chrono::ceil<std::chrono::seconds>(*next - LiveClock::now());
            retry = Tr("retrying in %1 s").arg(std::max<long long>(left.count(), 1));
          }
        }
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
    parts.append(LiveCountsText(session_->Counts().FramesReceived, loader.RecordCount(),
                                loader.Duplicates(), loader.DropDuplicates(),
                                loader.DroppedFrames()));
    parts.append(Tr("record log %1").arg(recordLogPath_));
    if (!recordLogProblem_.isEmpty())
      parts.append(recordLogProblem_ + Tr(" (frames are not recorded until it works again)"));
    return parts.join(QStringLiteral("; "));
  }
  if (follower_) {
    const QString path = FromPath(follower_->FollowedPath());
    parts.append(Tr("following %1").arg(path));
    parts.append(LiveCountsText(-1, loader.RecordCount(), loader.Duplicates(),
                                loader.DropDuplicates(), loader.DroppedFrames()));
    const LoadResult& source = loader.SourceResult();
    // Bytes but no frame (the loader may still hold a few, to tell the format by them).
    if (source.FramesRead == 0 && (source.BytesRead > 0 || QFileInfo(path).size() > 0))
      parts.append(NoFramesFoundText(source.Path));
    if (!followNote_.isEmpty()) parts.append(followNote_);
    if (!followProblem_.isEmpty()) parts.append(followProblem_);
    return parts.join(QStringLiteral("; "));
  }
  return {};
}

void LiveController::OnLinkStateChanged(LinkState state, const std::string& detail,
                                        int /*retrySeconds*/) {
  // The detail is kept only from a disconnect, as the reason shown while Disconnected. Urgent, so
  // a change of state replaces another command's message at once.
  if (state == LinkState::Connected) everConnected_ = true;
  if (state == LinkState::Disconnected) linkDetail_ = FromPath(detail);
  linkState_ = state;
  ShowStatus(true);
}

void LiveController::OnRecordLogFailed(const std::string& message) {
  recordLogProblem_ = FromPath(message);
  ShowStatus(true);
}

void LiveController::OnRecordLogResumed() {
  recordLogProblem_.clear();
  ShowStatus(true);
}

void LiveController::OnCountsChanged(const LiveCounts& /*counts*/) {
  // Only marks news. The repaint is scheduled by ServiceSource after Service returns, so no
  // callback paints during Service.
  dirty_ = true;
}

void LiveController::OnRecordAdded(int /*n*/) {
  dirty_ = true;
}

void LiveController::OnStartedOver(const std::string& reason) {
  // Makes the next RepaintNow redraw the chart and keep the navigator's value, instead of
  // extending the chart.
  startedOver_ = true;
  dirty_ = true;
  followNote_ =
      Tr("%1 was %2; read again from the start")
          .arg(FromPath(follower_ ? follower_->FollowedPath() : std::string()), FromPath(reason));
  ShowStatus(true);
}

void LiveController::OnFollowFailed(const std::string& message) {
  // Stays in the status until OnFollowResumed clears it.
  followProblem_ = FromPath(message) + Tr("; waiting for it");
  ShowStatus(true);
}

void LiveController::OnEarlierLogDone(const LoadResult& result) {
  // An unopened log adds its error and an opened one without frames adds the no-frames notice; any
  // other earlier log adds nothing.
  if (!result.Opened) {
    earlierProblems_.append(
        Tr("cannot read %1: %2").arg(FromPath(result.Path), FromPath(result.Error)));
  } else if (result.NoFramesFound()) {
    earlierProblems_.append(NoFramesFoundText(result.Path));
  }
}

void LiveController::OnFollowResumed() {
  followProblem_.clear();
  ShowStatus(true);
}

}  // namespace kelvaron
