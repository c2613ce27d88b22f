#pragma once

// One load run and the source that feeds it: the logs of an Open, a session with a KISS TCP
// server, or the follow of a growing log (or no source: the run before any, or after its
// source ended). The source is driven on the window's loop by a SourceDriver. The slot keeps
// what its source told (the link's state, a record log that cannot be written, a follow's
// notes) and words it for the status line; it tells its session what happened by signals.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "viewer/listed_logs.h"

namespace kelvaron {

class SourceDriver;

class SourceSlot : public QObject,
                   private LiveObserver,
                   private FollowObserver,
                   private ListedLogsObserver {
  Q_OBJECT

 public:
  enum class Kind { None, Open, Live, Follow };

  // Where the slot's run goes when the slot does: a session keeps one for its next source, so
  // that an Open need not make and clear a store of 10000 records every time.
  using Recycler = std::function<void(std::unique_ptr<LoadRun> run)>;

  // A run of its own (a new one, or one a slot before it left), going on with the time text
  // and unit of `from` (none for the first).
  SourceSlot(std::unique_ptr<LoadRun> run, const LoadRun* from, bool dropDuplicates,
             Recycler recycler, QObject* parent = nullptr);
  ~SourceSlot() override;
  SourceSlot(const SourceSlot&) = delete;
  SourceSlot& operator=(const SourceSlot&) = delete;

  LoadRun& Run() { return *run_; }
  const LoadRun& Run() const { return *run_; }
  Kind Source() const { return kind_; }
  // The source is running (an Open not yet done counts).
  bool Running() const { return running_; }
  // An Open not yet done, or a follow not yet caught up with what its logs held.
  bool Loading() const { return loading_; }

  // The logs load as one Open, in this order.
  void StartOpen(const QStringList& logs);
  // "" when the session started (it begins a new set of records), otherwise why not: nothing
  // has changed then.
  QString StartLive(const LiveOptions& options, const QString& address);
  // The logs load as one set and the last one is read on as it grows.
  void StartFollow(const QStringList& logs, std::chrono::milliseconds pollInterval);
  // Ends the source: the record log is complete, a frame cut off by the end is dropped.
  // Returns the status line's last words on it (empty for an Open).
  QString Stop();
  // An Open ends after its current step; the log being read ends there.
  void RequestStop();

  // The logs of an Open or a follow.
  const QStringList& Logs() const { return logs_; }
  // The record log of a session, or the followed log; empty for the others.
  QString SourceFile() const;
  // What the status line says of a running session or follow.
  QString StatusText() const;
  // The logs' results of an Open, and its problems as the status line says them.
  QString OpenProblemsText() const;
  // Bytes read of an Open or of a follow's start, and their total.
  std::uint64_t BytesRead() const;
  std::uint64_t BytesTotal() const;

 signals:
  // Records or counts changed (a live source); started over: the records are all new.
  void News(bool startedOver);
  // The status text changed; urgent news (a change of state, a failure) is shown at once.
  void StatusNews(bool urgent);
  void FileStarting(const QString& path);
  // After every slice of an Open or of a follow's start.
  void SliceRead();
  void FileDone(const kelvaron::LoadResult& result);
  // An Open is done, or a follow has read what its logs held.
  void LoadDone();

 private:
  // LiveObserver
  void OnLinkStateChanged(LinkState state, const std::string& detail, int retrySeconds) override;
  void OnRecordLogFailed(const std::string& message) override;
  void OnRecordLogResumed() override;
  void OnCountsChanged(const LiveCounts& counts) override;
  void OnRecordAdded(int n) override;
  void OnRecordLogRead(const LoadResult& result) override;
  // FollowObserver
  void OnStartedOver(const std::string& reason) override;
  void OnFollowFailed(const std::string& message) override;
  void OnFollowResumed() override;
  void OnEarlierLogDone(const LoadResult& result) override;
  void OnCaughtUp() override;
  // ListedLogsObserver
  void OnFileStarting(const std::string& path) override;
  void OnSliceRead() override;
  void OnFileDone(const LoadResult& result) override;

  void Drive(EventSource& source);
  void AfterService();
  QString LiveStatusText() const;
  QString FollowStatusText() const;

  std::unique_ptr<LoadRun> run_;
  Recycler recycler_;
  Kind kind_ = Kind::None;
  bool running_ = false;
  bool loading_ = false;
  bool loadDone_ = false;
  bool news_ = false;
  bool startedOver_ = false;
  QStringList logs_;
  std::unique_ptr<ListedLogs> open_;
  std::unique_ptr<KissTcpSession> live_;
  std::unique_ptr<LogFollower> follower_;
  std::unique_ptr<SourceDriver> driver_;

  // What the session told.
  QString address_;
  QString recordLogPath_;
  LinkState linkState_ = LinkState::Stopped;
  QString linkDetail_;
  bool everConnected_ = false;
  QString recordLogProblem_;
  QString recordLogNote_;  // the records the record log held could not be read
  // What the follow told.
  QString followedPath_;
  QString followNote_;
  QString followProblem_;
};

}  // namespace kelvaron
