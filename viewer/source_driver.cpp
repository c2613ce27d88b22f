/*
 * Bridges an EventSource to the Qt loop. After each Service() of the source, Rearm asks it again
 * for its descriptor, the directions it wants and its next deadline, and rebuilds the notifiers
 * and the single-shot timer to match. Stop clears running_, so Rearm drops both notifiers and the
 * timer, and a late activation returns without calling the source.
 */
#include "viewer/source_driver.h"

#include <algorithm>
#include <chrono>

#include <QSocketNotifier>

namespace kelvaron {

SourceDriver::SourceDriver(EventSource& source, QObject* parent)
    : QObject(parent), source_(source) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &SourceDriver::Service);
}

SourceDriver::~SourceDriver() {
  Stop();
}

void SourceDriver::Start() {
  running_ = true;
  Rearm();
}

void SourceDriver::Stop() {
  running_ = false;
  Rearm();
}

void SourceDriver::Service() {
  if (!running_) return;
  source_.Service(LiveClock::now());
  Rearm();
  emit Serviced();
}

void SourceDriver::Rearm() {
  const int fd = running_ ? source_.Descriptor() : -1;
  // A notifier is not deleted from within its own signal: it is disabled and goes later.
  auto watch = [this, fd](QSocketNotifier*& notifier, bool wanted, QSocketNotifier::Type type) {
    // A notifier is dropped when its direction is no longer wanted, when there is no descriptor,
    // or when the descriptor changed.
    if (notifier != nullptr && (!wanted || fd < 0 || notifier->socket() != fd)) {
      notifier->setEnabled(false);
      notifier->deleteLater();
      notifier = nullptr;
    }
    if (!wanted || fd < 0 || notifier != nullptr) return;
    notifier = new QSocketNotifier(fd, type, this);
    connect(notifier, &QSocketNotifier::activated, this, &SourceDriver::Service);
  };
  watch(readNotifier_, running_ && source_.WantsRead(), QSocketNotifier::Read);
  watch(writeNotifier_, running_ && source_.WantsWrite(), QSocketNotifier::Write);
  const std::optional<LiveClock::time_point> next =
      running_ ? source_.NextTimer() : std::optional<LiveClock::time_point>();
  if (!next) {
    timer_.stop();
    return;
  }
  // Rounding up keeps the timer from firing before the deadline: 1.2 ms left gives 2 ms.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - LiveClock::now());
  // A past deadline gives 0, so the source runs on the next loop pass; a deadline more than 60 s
  // away fires Service after 60 s, which rearms from the source's deadline.
  timer_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000)));
}

}  // namespace kelvaron
