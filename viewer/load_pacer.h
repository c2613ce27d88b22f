#pragma once

// How often the window handles its events while a load runs: at the start of every file,
// and between frames at most every IntervalMs, so the window stays responsive without
// spending the load's time on event processing after every frame.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kelvaron {

class LoadPacer {
 public:
  static constexpr qint64 IntervalMs = 15;

  // A load begins: the first interval starts now.
  void Start() { timer_.start(); }

  // Handles pending events now and starts the next interval.
  void YieldNow() {
    QCoreApplication::processEvents();
    timer_.restart();
  }

  // Handles pending events when the interval has passed.
  void YieldIfDue() {
    if (timer_.elapsed() < IntervalMs) return;
    YieldNow();
  }

 private:
  QElapsedTimer timer_;
};

}  // namespace kelvaron
