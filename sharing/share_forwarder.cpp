#include "sharing/share_forwarder.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kelvaron {

ShareForwarder::ShareForwarder(ShareConfig config, ShareOptions options)
    : ShareForwarder(std::move(config), options, MakeCurlSender("kelvaron/" + options.Version)) {}

ShareForwarder::ShareForwarder(ShareConfig config, ShareOptions options,
                               std::unique_ptr<HttpSender> sender)
    : requestTimeout_(options.Timing.RequestTimeout),
      sender_(std::move(sender)),
      delivery_(std::move(config), std::move(options.Version), options.SpoolFolder, options.Limits,
                options.Timing),
      eventFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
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
    stopping_ = true;
  }
  wake_.notify_all();
  progress_.notify_all();
  sender_->Stop();
  if (worker_.joinable()) worker_.join();
}

void ShareForwarder::Notify() {
  if (eventFd_ < 0) return;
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
  if (outcome == OfferOutcome::Queued) wake_.notify_one();
  if (news) Notify();
  return outcome;
}

ShareStatus ShareForwarder::Poll() {
  if (eventFd_ >= 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(eventFd_, &count, sizeof count);
  }
  ShareStatus status;
  const std::lock_guard lock(mutex_);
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
        wake_.wait_until(lock, std::max(*at, now));
      } else {
        wake_.wait(lock);
      }
      continue;
    }
    lock.unlock();
    const HttpOutcome outcome = sender_->Post(attempt->Request, requestTimeout_);
    lock.lock();
    delivery_.OnOutcome(outcome, ShareClock::now());
    progress_.notify_all();
    Notify();
  }
}

}  // namespace kelvaron
