#pragma once

// Drives one of the core's event sources on the window's own loop, with no thread and no lock:
// a socket notifier watches the source's descriptor (read again after every Service(), since a
// new connection brings a new socket) and a single-shot timer stands for its NextTimer(). A
// source that wants to run again at once (an Open read in slices, a follow catching up) gets a
// zero-interval timer, so the loop handles its events between two slices. Service() is only
// ever called from the loop, never from inside another Service().

#include <QObject>
#include <QTimer>

#include "live/event_source.h"

class QSocketNotifier;

namespace kelvaron {

class SourceDriver : public QObject {
  Q_OBJECT

 public:
  explicit SourceDriver(EventSource& source, QObject* parent = nullptr);
  ~SourceDriver() override;
  SourceDriver(const SourceDriver&) = delete;
  SourceDriver& operator=(const SourceDriver&) = delete;

  // Begins watching the source, or stops for good (the source is not called again).
  void Start();
  void Stop();

 signals:
  // After every Service() of the source.
  void Serviced();

 private:
  void Service();
  void Rearm();

  EventSource& source_;
  bool running_ = false;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  QTimer timer_;
};

}  // namespace kelvaron
