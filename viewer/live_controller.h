#pragma once

// The window's live sources: a session with a KISS TCP server and the follow of a growing log.
// Both are the core's event sources, driven on the window's own thread with no lock: a socket
// notifier watches the source's descriptor (read again after every Service(), since a new
// connection brings a new socket) and a single-shot timer stands for its NextTimer(). Records
// reach the screen through one repaint timer of about 30 Hz, whatever the frame rate: the
// counter, the navigator's range, the chart and the grid follow the new records, the view
// moves on only while it shows the last record, and the selected channel, overlay and zoom
// stay as they are.

#include <chrono>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "viewer/viewer_dialogs.h"

namespace kelvaron {

class MainWindow;

// The record log offered by "Connect...": live-YYYY-MM-DD.kss (the UTC date) in the user's
// data folder (~/.local/share/kelvaron unless XDG_DATA_HOME says otherwise).
QString DefaultRecordLogFolder();
QString DefaultRecordLogPath();

struct LiveTimings {
  std::chrono::milliseconds FirstRetryPause{1000};
  std::chrono::milliseconds MaxRetryPause{30000};
  std::chrono::milliseconds FollowPollInterval = LogFollower::DefaultPollInterval;
};

class LiveController : public QObject, private LiveObserver, private FollowObserver {
  Q_OBJECT

 public:
  static constexpr int RepaintIntervalMs = 30;  // about 30 repaints a second at most
  // The status line's counts and retry countdown between repaints.
  static constexpr int StatusIntervalMs = 250;

  LiveController(MainWindow& window, LiveTimings timings);
  ~LiveController() override;
  LiveController(const LiveController&) = delete;
  LiveController& operator=(const LiveController&) = delete;

  // Host and port as the user typed them; the record log is appended to. "" when the session
  // started, otherwise what kept it from starting.
  QString Connect(const ConnectionRequest& request);
  void Disconnect();
  // Follows the last of the logs as it grows, the others loaded before it as one Open.
  void Follow(const QStringList& logs);
  void StopFollowing();
  // Ends whichever source runs; the record log is complete.
  void StopAll();

  bool Connected() const { return session_ != nullptr; }
  bool Following() const { return follower_ != nullptr; }
  // The record log of the session, or the followed log; empty without a source.
  QString SourceFile() const;
  // What the Connect dialog offers next: the last answer of this run, or the defaults.
  ConnectionRequest NextConnectionRequest() const;
  // The status line's text for the running source, as the repaint timer shows it.
  QString StatusText() const;

  // Brings the window up to the records read so far (the repaint timer calls it).
  void RepaintNow();

 signals:
  // After a repaint that showed new records, with the number of records on screen.
  void RecordsShown(int count);

 private:
  // LiveObserver
  void OnLinkStateChanged(LinkState state, const std::string& detail, int retrySeconds) override;
  void OnRecordLogFailed(const std::string& message) override;
  void OnRecordLogResumed() override;
  void OnCountsChanged(const LiveCounts& counts) override;
  void OnRecordAdded(int n) override;
  // FollowObserver
  void OnStartedOver(const std::string& reason) override;
  void OnFollowFailed(const std::string& message) override;
  void OnFollowResumed() override;
  void OnEarlierLogDone(const LoadResult& result) override;

  void ServiceSource();
  void Rearm();
  void ScheduleRepaint();
  void BeginSource(EventSource* source);
  void EndSource();
  // Puts the live status into the status line; a message of another command stays a while
  // unless the news is urgent (a change of state, a failure).
  void ShowStatus(bool urgent);

  MainWindow& window_;
  LiveTimings timings_;
  std::unique_ptr<KissTcpSession> session_;
  std::unique_ptr<LogFollower> follower_;
  EventSource* source_ = nullptr;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  QTimer serviceTimer_;
  QTimer repaintTimer_;  // single-shot, started by news
  QTimer statusTimer_;
  QElapsedTimer lastRepaint_;
  bool servicing_ = false;
  bool dirty_ = false;
  bool startedOver_ = false;

  std::optional<ConnectionRequest> lastRequest_;
  QString recordLogPath_;
  QString address_;
  LinkState linkState_ = LinkState::Stopped;
  QString linkDetail_;
  bool everConnected_ = false;
  QString recordLogProblem_;
  QString followNote_;
  QString followProblem_;
  QStringList earlierProblems_;  // of the logs before the followed one
  QString lastStatus_;
  QElapsedTimer holdSince_;
};

}  // namespace kelvaron
