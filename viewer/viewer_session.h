#pragma once

// The window's session, without a widget: the run on view and the source that feeds it, the
// logs chosen last, whether a load is under way, and what the status line should say. Every
// source is a SourceSlot driven on the window's own loop: the logs of an Open (read a slice per
// turn of the loop), a session with a KISS TCP server and the follow of a growing log. Nothing
// calls processEvents and nothing is re-entered.
//
// An Open (and the start of a follow) loads into a run of its own, which the view shows at
// once; the run shown before and its source (a session, a follow) go on untouched behind it
// until the load is done, and only then does the old source stop (its record log complete) and
// the old run go. Cancelling the load drops the new run and shows the old one again as it was,
// with what its source received meanwhile. Connect replaces the source at once.
//
// Records of a live source reach the view through one repaint of about 30 Hz, whatever the
// frame rate; the first news after a quiet spell is shown at once.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "export/output_file.h"
#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "viewer/record_view.h"
#include "viewer/viewer_dialogs.h"

namespace kelvaron {

class SourceSlot;

// The record log offered by "Connect...": live-YYYY-MM-DD.kss (the UTC date) in the user's
// data folder (~/.local/share/kelvaron unless XDG_DATA_HOME says otherwise).
QString DefaultRecordLogFolder();
QString DefaultRecordLogPath();

struct LiveTimings {
  std::chrono::milliseconds FirstRetryPause{1000};
  std::chrono::milliseconds MaxRetryPause{30000};
  std::chrono::milliseconds FollowPollInterval = LogFollower::DefaultPollInterval;
  // How host names are looked up; the system's resolver unless a test sets one.
  LookupFunction Lookup = SystemLookup;
  // A load (an Open, a follow's start) that takes longer than this shows its progress.
  std::chrono::milliseconds ProgressDelay{300};
};

class ViewerSession : public QObject {
  Q_OBJECT

 public:
  static constexpr int RepaintIntervalMs = 30;  // about 30 repaints a second at most
  // The status line's counts and retry countdown between repaints.
  static constexpr int StatusIntervalMs = 250;

  explicit ViewerSession(LiveTimings timings, QObject* parent = nullptr);
  ~ViewerSession() override;
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  RecordView& View() { return view_; }
  const RecordView& View() const { return view_; }
  // The run on view: the one loading while a load is under way.
  const LoadRun& Run() const;

  // ---- Commands ----
  // Loads the logs as one Open into a run of its own; with follow, the last one is then read
  // on as it grows. Refused (false) while a load is under way.
  bool Open(const QStringList& logs, bool follow);
  // Connects to the KISS TCP server and records to the record log (the default one when
  // empty). "" when the session started, otherwise why not; then nothing has changed.
  QString Connect(const ConnectionRequest& request);
  void Disconnect();
  // Ends a follow; one still reading its logs is cancelled.
  void StopFollowing();
  // Drops the load under way and shows what was shown before it.
  void CancelLoad();
  // The window closes: every source ends at once (record logs complete) and a load ends after
  // its current step.
  void StopAll();
  void SetDropDuplicates(bool drop);

  // ---- State ----
  bool Busy() const { return pending_ != nullptr; }
  bool Connected() const;
  bool Following() const;
  // The record log of the session, or the followed log; empty without such a source.
  QString SourceFile() const;
  // The logs of the last Open (or follow) that was done: what Follow Last Log follows.
  const QStringList& ChosenFiles() const { return chosenFiles_; }
  // The folder the open dialog starts in: that of the last log opened.
  const QString& LastLogFolder() const { return lastLogFolder_; }
  // The files of the run on view that no export or picture may replace: its logs, the
  // followed log, the record log.
  QStringList ProtectedFiles() const;
  InputFiles Inputs() const;
  // What the Connect dialog offers next: the last answer of this run, or the defaults.
  ConnectionRequest NextConnectionRequest() const;
  // The status line's text for the source on view, as the repaint shows it.
  QString StatusText() const;
  std::uint64_t BytesRead() const;
  std::uint64_t BytesTotal() const;

 signals:
  void BusyChanged(bool busy);
  // A log of an Open is about to be read; it is named in the status line.
  void FileStarting(const QString& path);
  // After every slice of a load, and when the progress begins to show.
  void LoadProgress(qint64 done, qint64 total);
  // The load has taken longer than the progress delay (shown), or has ended (not shown).
  void ProgressShown(bool shown);
  // A log of an Open has been read and the view refreshed.
  void FileLoaded(const kelvaron::LoadResult& result);
  // An Open (or a follow's start) is done; problems: what the status line must say.
  void LoadEnded(const QString& problems);
  void LoadCancelled();
  // The live status of the source on view; urgent news is shown at once.
  void StatusChanged(const QString& text, bool urgent);
  // A session or follow ended: its last words.
  void SourceEnded(const QString& text);
  void SourceChanged();
  // The view followed the records of a live source; count: the newest record's number.
  void RecordsArrived(int count);

 private:
  SourceSlot* NewSlot();
  void Watch(SourceSlot* slot);
  void BeginLoad(SourceSlot* slot);
  void FinishLoad();
  void EndLoad();
  void Drop(SourceSlot* slot);
  bool Shown(const SourceSlot* slot) const;
  void ScheduleRepaint();
  void RepaintNow();
  void ShowStatus(bool urgent);

  LiveTimings timings_;
  // Both are children of the session. current_ always holds a run (an empty one at first).
  SourceSlot* current_ = nullptr;   // its source, if any, runs; on view unless a load is pending
  SourceSlot* pending_ = nullptr;   // an Open or a follow's start, on view while it loads
  std::unique_ptr<LoadRun> spare_;  // the run of a slot that went, for the next one
  bool closing_ = false;
  RecordView view_;
  bool dropDuplicates_ = false;
  QStringList chosenFiles_;
  QString lastLogFolder_;
  std::optional<ConnectionRequest> lastRequest_;

  QTimer repaintTimer_;  // single-shot, started by news
  QTimer statusTimer_;
  QTimer progressTimer_;  // single-shot: the progress shows after the progress delay
  QElapsedTimer lastRepaint_;
  bool startedOver_ = false;
  bool progressShown_ = false;
};

}  // namespace kelvaron
