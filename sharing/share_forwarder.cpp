/*
 * Runs a ShareDelivery on a worker thread while the owner offers frames and reads the status from
 * its own thread. One mutex guards the delivery, and the worker lets it go only while Post is on
 * the network. One condition variable wakes the worker when a frame arrives; another wakes
 * WaitUntilDelivered after each outcome. An eventfd tells the owner's loop that Poll has news.
 */
#include "sharing/share_forwarder.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kelvaron {

ShareForwarder::ShareForwarder(ShareConfig config, const ShareOptions& options)
    : ShareForwarder(std::move(config), options, MakeCurlSender("kelvaron/" + options.Version)) {}

ShareForwarder::ShareForwarder(ShareConfig config, ShareOptions options,
                               std::unique_ptr<HttpSender> sender)
    : requestTimeout_(options.Timing.RequestTimeout),
      sender_(std::move(sender)),
      delivery_(std::move(config), std::move(options.Version), options.SpoolFolder, options.Limits,
                options.Timing),
      eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // With no sender given, libcurl is used under the program's own version string.
  if (!sender_) sender_ = MakeCurlSender("kelvaron/" + std::string(ProgramVersion));
  // The worker starts last, once every member it reads is set.
  worker_ = std::thread([this] { Work(); });
  // What the spool said on opening (a folder that cannot be written) is news already.
  Notify();
}

ShareForwarder::~ShareForwarder() {
  Stop();
  if (eventFd_ >= 0) ::close(eventFd_);
}

void ShareForwarder::Stop() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the worker, between its test and its wait, cannot miss it.
    stopping_ = true;
  }
  wake_.notify_all();
  progress_.notify_all();
  // The worker may be in Post without the lock. Stopping the sender ends that Post, so the join
  // does not wait out a timeout.
  sender_->Stop();
  // A second Stop, as from the destructor, finds nothing to join.
  if (worker_.joinable()) worker_.join();
}

void ShareForwarder::Notify() const {
  if (eventFd_ < 0) return;
  // Each write adds one to the eventfd counter, and the descriptor stays readable until Poll reads
  // it.
  const std::uint64_t one = 1;
  // A full counter (never in practice) is readable already.
  [[maybe_unused]] const ssize_t n = ::write(eventFd_, &one, sizeof one);
}

OfferOutcome ShareForwarder::Offer(std::span<const std::uint8_t> frame,
                                   std::optional<ReceptionTime> time) {
  OfferOutcome outcome;
  bool news = false;
  {
    const std::lock_guard lock(mutex_);
    outcome = delivery_.Offer(frame, time);
    news = delivery_.HasEvents();
  }
  // The worker is woken only when a frame joined the spool.
  if (outcome == OfferOutcome::Queued) wake_.notify_one();
  if (news) Notify();
  return outcome;
}

ShareStatus ShareForwarder::Poll() {
  ShareStatus status;
  const std::lock_guard lock(mutex_);
  // Emptied under the lock: the worker tells of an outcome while it holds it, so what the
  // descriptor said is in what is read here.
  if (eventFd_ >= 0) {
    std::uint64_t count = 0;
    // The read sets the counter back to zero; on a zero counter the non-blocking read just fails.
    [[maybe_unused]] const ssize_t n = ::read(eventFd_, &count, sizeof count);
  }
  status.Counts = delivery_.Counts();
  status.State = delivery_.State();
  status.LastFailure = delivery_.LastFailure();
  status.LastRefusal = delivery_.LastRefusal();
  status.SpoolProblem = delivery_.SpoolProblem();
  status.Events = delivery_.TakeEvents();
  return status;
}

bool ShareForwarder::WaitUntilDelivered(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Returns true only when the spool is empty; a timeout or a Stop with frames still waiting gives
  // false.
  progress_.wait_for(lock, limit, [this] { return stopping_ || delivery_.Spool().Empty(); });
  return delivery_.Spool().Empty();
}

void ShareForwarder::Work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = ShareClock::now();
    std::optional<ShareDelivery::Attempt> attempt = delivery_.NextAttempt(now);
    if (!attempt) {
      if (const auto at = delivery_.NextAttemptAt()) {
        // A pause is due: sleep until it ends, or wake early on a new frame or Stop. Every wake
        // goes back round to ask the delivery again.
        wake_.wait_until(lock, std::max(*at, now));
      } else {
        // Nothing waits: sleep until Offer or Stop notifies.
        wake_.wait(lock);
      }
      continue;
    }
    // The lock is released for the request, so Offer and Poll do not wait on the network.
    lock.unlock();
    const HttpOutcome outcome = sender_->Post(attempt->Request, requestTimeout_);
    lock.lock();
    delivery_.OnOutcome(outcome, ShareClock::now());
    // After each outcome, waiters for an empty spool are woken and the owner's descriptor is
    // marked.
    progress_.notify_all();
    Notify();
  }
}

}  // namespace kelvaron
