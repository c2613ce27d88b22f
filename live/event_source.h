#pragma once

// What a live source asks of the loop that drives it. The command line runs its own poll()
// loop; the window watches Descriptor() with a socket notifier and runs a timer for
// NextTimer(). Either way Service() is called when the descriptor is ready or the timer is
// due (calling it more often does no harm); it never blocks and does all the work pending.

#include <chrono>
#include <optional>

namespace kelvaron {

using LiveClock = std::chrono::steady_clock;

class EventSource {
 public:
  virtual ~EventSource() = default;
  // The descriptor to watch, or -1 when there is none right now. It may change with every
  // Service() call (a new connection has a new socket), so it is read again after each.
  virtual int Descriptor() const = 0;
  virtual bool WantsRead() const = 0;
  virtual bool WantsWrite() const = 0;
  // When Service() must run next even if the descriptor stays quiet.
  virtual std::optional<LiveClock::time_point> NextTimer() const = 0;
  virtual void Service(LiveClock::time_point now) = 0;
};

}  // namespace kelvaron
