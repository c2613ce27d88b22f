#pragma once

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) as a descriptor that
// the run's poll() watches, so that a stop is a clean end at any point (reading a log, waiting
// for a server or a name, writing to a slow reader) rather than a death without exports. The
// signals are blocked while the object lives; the previous mask comes back at the end, after
// the signals that came have been taken, so none of them acts afterwards.

#include <signal.h>

#include <string_view>

namespace kelvaron {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable while a stop signal waits to be taken.
  int Descriptor() const { return fd_; }
  // Takes a waiting stop signal, without waiting; true when one came (now or before).
  bool Take();
  // The first stop signal taken, 0 before one came.
  int Signal() const { return signal_; }
  // "SIGINT", "SIGTERM", "SIGHUP".
  static std::string_view NameOf(int signal);

 private:
  sigset_t previous_{};
  int fd_ = -1;
  int signal_ = 0;
};

}  // namespace kelvaron
