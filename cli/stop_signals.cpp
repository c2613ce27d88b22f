/*
 * Turns SIGINT, SIGTERM and SIGHUP into a readable descriptor. The constructor blocks them for the
 * calling thread and opens a nonblocking signalfd for the same set. Take reads at most one pending
 * signal per call and remembers only the first. The destructor reads away what is left before it
 * restores the old mask.
 */
#include "cli/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kelvaron {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  // Threads started later (name lookups) inherit the mask, so the signals reach the descriptor.
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  // If signalfd fails, fd_ stays negative: poll ignores it and Take never reports a signal, while
  // the signals stay blocked.
  fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals() {
  if (fd_ >= 0) {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    ::close(fd_);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::Take() {
  signalfd_siginfo info{};
  if (fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
      signal_ == 0) {
    signal_ = static_cast<int>(info.ssi_signo);
  }
  return signal_ != 0;
}

std::string_view StopSignals::NameOf(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      break;
  }
  return "a signal";
}

}  // namespace kelvaron
