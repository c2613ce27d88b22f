/*
 * Keeps the state of one server's delivery between tries: whether a try is under way, whether the
 * server is failing, the pause before the next try and the counts. Offer adds to the spool.
 * NextAttempt hands out the head's request and marks a try under way. OnOutcome ends that try and
 * sends, sets aside or keeps the head. Events pile up in a bounded list until TakeEvents empties
 * it.
 */
#include "sharing/share_delivery.h"

#include <algorithm>

namespace kelvaron {

namespace {

constexpr std::size_t MaxEvents = 64;

bool Transient(int status) {
  return status == 408 || status == 429;  // request timeout, too many requests
}

}  // namespace

std::string DescribeOutcome(const HttpOutcome& outcome) {
  switch (outcome.What) {
    case HttpOutcome::Kind::Reply: {
      std::string text = "HTTP " + std::to_string(outcome.Status);
      std::string_view body = outcome.Body;
      // The body is cut at its first line end and at 200 bytes; with no line end, find gives npos
      // and the 200 wins.
      body = body.substr(0, std::min<std::size_t>(body.find_first_of("\r\n"), 200));
      const auto first = body.find_first_not_of(" \t");
      // A blank or empty reply gives only "HTTP 404".
      if (first == std::string_view::npos) return text;
      text += ": ";
      for (const char c : body.substr(first)) {
        // Tabs and other control bytes become spaces, so the text stays on one line.
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
      }
      return text;
    }
    case HttpOutcome::Kind::Failed:
    case HttpOutcome::Kind::TimedOut:
      return outcome.Error;
    case HttpOutcome::Kind::Stopped:
      break;
  }
  return "stopped";
}

ShareDelivery::ShareDelivery(ShareConfig config, std::string version,
                             const std::filesystem::path& spoolFolder, SpoolLimits limits,
                             ShareTiming timing)
    : config_(std::move(config)),
      version_(std::move(version)),
      timing_(timing),
      spool_(spoolFolder, config_.Url, limits) {
  // Read once at opening; later frames do not change it.
  counts_.FromEarlierRuns = static_cast<std::int64_t>(spool_.FromEarlierRuns());
  NoteSpoolProblem();
}

void ShareDelivery::Event(ShareEventKind kind, int status, std::string cause) {
  // An owner that never asks does not make the list grow without end.
  if (events_.size() >= MaxEvents) events_.erase(events_.begin());
  events_.push_back({kind, status, std::move(cause)});
}

void ShareDelivery::NoteSpoolProblem() {
  // Told once in a run, the first time the spool is found off disk. The constructor, Offer and
  // OnOutcome each look, since each of them may change the spool.
  if (spoolProblemSaid_ || spool_.OnDisk()) return;
  spoolProblemSaid_ = true;
  Event(ShareEventKind::SpoolProblem, 0, spool_.Problem());
}

OfferOutcome ShareDelivery::Offer(std::span<const std::uint8_t> frame,
                                  std::optional<ReceptionTime> time) {
  // A frame without a time in ISO form is counted but never queued.
  if (!time || !HasIsoForm(*time)) {
    ++counts_.WithoutTime;
    return OfferOutcome::WithoutTime;
  }
  switch (spool_.Add(frame, *time)) {
    case ShareSpool::AddResult::Added:
      // A frame that fits again ends a full spell, so the next Full is told anew.
      full_ = false;
      NoteSpoolProblem();
      return OfferOutcome::Queued;
    case ShareSpool::AddResult::Known:
      ++counts_.Duplicates;
      return OfferOutcome::Duplicate;
    case ShareSpool::AddResult::Full:
      break;
  }
  ++counts_.SpoolFull;
  // Only the first frame turned away in a full spell makes an event.
  if (!full_) Event(ShareEventKind::SpoolFull, 0, {});
  full_ = true;
  return OfferOutcome::SpoolFull;
}

std::optional<ShareDelivery::Attempt> ShareDelivery::NextAttempt(ShareClock::time_point now) {
  // A try under way blocks a second one, so the head is never sent twice at once.
  if (underWay_ || spool_.Empty() || (nextTry_ && now < *nextTry_)) return std::nullopt;
  underWay_ = true;
  const SpoolEntry& head = spool_.Head();
  return Attempt{BuildSidsRequest(config_, head.Frame, head.Time, version_), head.Hash};
}

std::optional<ShareClock::time_point> ShareDelivery::NextAttemptAt() const {
  if (underWay_ || spool_.Empty()) return std::nullopt;
  // min() means at once: no pause is pending.
  return nextTry_.value_or(ShareClock::time_point::min());
}

void ShareDelivery::OnOutcome(const HttpOutcome& outcome, ShareClock::time_point now) {
  // An outcome that comes while no try is under way is dropped.
  if (!underWay_) return;
  underWay_ = false;
  // Stopped leaves the head, the pause and the counts as they were, and so does an emptied spool.
  if (outcome.What == HttpOutcome::Kind::Stopped || spool_.Empty()) return;

  const bool reply = outcome.What == HttpOutcome::Kind::Reply;
  const int status = reply ? outcome.Status : 0;
  const bool taken = reply && status >= 200 && status <= 299;
  // 408 and 429 fall to the failing branch, which retries the head after a pause.
  const bool refused = reply && status >= 400 && status <= 499 && !Transient(status);
  if (taken || refused) {
    // ServerBack is told only on the first answer after failures. Any 2xx or non-transient 4xx
    // ends a failing spell and its pause.
    if (failing_) Event(ShareEventKind::ServerBack, status, {});
    failing_ = false;
    pause_ = std::chrono::milliseconds(0);
    nextTry_.reset();
    lastFailure_.clear();
  }
  if (taken) {
    spool_.HeadSent();
    ++counts_.Sent;
    sentSinceRefusal_ = true;
  } else if (refused) {
    std::string text = DescribeOutcome(outcome);
    spool_.HeadSetAside(status, outcome.Body);
    ++counts_.SetAside;
    // The same refusal text again is told only if a frame went through since the last refusal.
    if (text != lastRefusal_ || sentSinceRefusal_) {
      Event(ShareEventKind::FrameSetAside, status, text);
    }
    lastRefusal_ = std::move(text);
    sentSinceRefusal_ = false;
  } else {
    ++counts_.FailedTries;
    lastFailure_ = DescribeOutcome(outcome);
    if (!failing_) Event(ShareEventKind::ServerFailing, status, lastFailure_);
    failing_ = true;
    // With FirstPause 1 s and LongestPause 10 min, the pauses go 1, 2, 4 ... 512 s and then 600 s
    // each time. The second min also caps a FirstPause above LongestPause.
    pause_ = pause_.count() == 0 ? timing_.FirstPause : std::min(2 * pause_, timing_.LongestPause);
    pause_ = std::min(pause_, timing_.LongestPause);
    nextTry_ = now + pause_;
  }
  NoteSpoolProblem();
}

ShareCounts ShareDelivery::Counts() const {
  ShareCounts counts = counts_;
  counts.Waiting = static_cast<std::int64_t>(spool_.Waiting());
  return counts;
}

ShareState ShareDelivery::State() const {
  if (underWay_) return ShareState::Sending;
  if (spool_.Empty()) return ShareState::Idle;
  // With frames waiting, no try under way and no failure, a try is due.
  return failing_ ? ShareState::Pausing : ShareState::Sending;
}

std::vector<ShareEvent> ShareDelivery::TakeEvents() {
  std::vector<ShareEvent> events;
  // The swap hands over the list and leaves an empty one behind.
  events.swap(events_);
  return events;
}

}  // namespace kelvaron
