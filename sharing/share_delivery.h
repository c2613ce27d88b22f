#pragma once

// The delivery of one server's spool, without threads or network: which frame to try next and
// when, and what an outcome does to the spool. Frames go in order, the spool's head first.
//   2xx                         the frame is sent: it leaves the spool, its hash is kept
//   4xx (but 408 and 429)       the frame is set aside with the reply, counted; the next one
//                               goes at once
//   anything else (5xx, 408,    the head is tried again after a pause that starts at
//   429, 3xx, network errors,   FirstPause and doubles up to LongestPause; a 2xx or a 4xx
//   timeouts)                   resets it
// The times come from the caller, so a test can run it on a clock of its own.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sharing/http_sender.h"
#include "sharing/share_config.h"
#include "sharing/share_spool.h"
#include "sharing/sids_request.h"

namespace kelvaron {

using ShareClock = std::chrono::steady_clock;

struct ShareTiming {
  std::chrono::milliseconds RequestTimeout{std::chrono::seconds(10)};  // a whole request
  std::chrono::milliseconds FirstPause{std::chrono::seconds(1)};
  std::chrono::milliseconds LongestPause{std::chrono::minutes(10)};
};

struct ShareCounts {
  std::int64_t Sent = 0;             // frames the server took (2xx) in this run
  std::int64_t Waiting = 0;          // frames in the spool, earlier runs' included
  std::int64_t SetAside = 0;         // frames the server refused (4xx) in this run
  std::int64_t WithoutTime = 0;      // frames offered without a reception time: not sent
  std::int64_t Duplicates = 0;       // frames offered again (waiting, sent or set aside before)
  std::int64_t SpoolFull = 0;        // frames not taken because the spool was full
  std::int64_t FailedTries = 0;      // network errors, timeouts, 5xx..., each before a pause
  std::int64_t FromEarlierRuns = 0;  // frames that were waiting when the spool was opened
};

enum class ShareState : std::uint8_t {
  Idle,     // nothing waits
  Sending,  // a request is under way or due
  Pausing,  // the last try failed; the next comes after a pause
};

enum class ShareEventKind : std::uint8_t {
  ServerFailing,  // a try failed after the server had answered (or at the start): Cause
  ServerBack,     // the server answers again after failures
  FrameSetAside,  // the server refused a frame: HttpStatus and its reply in Cause; said again
                  // only when the reply changes or frames went through in between
  SpoolProblem,   // the spool is kept in memory for this run: Cause (a path and why)
  SpoolFull,      // the spool holds its most frames; newer ones are not shared
};

struct ShareEvent {
  ShareEventKind Kind = ShareEventKind::ServerFailing;
  int HttpStatus = 0;
  std::string Cause;
};

class ShareDelivery {
 public:
  ShareDelivery(ShareConfig config, std::string version, const std::filesystem::path& spoolFolder,
                SpoolLimits limits, ShareTiming timing);

  OfferOutcome Offer(std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time);

  struct Attempt {
    SidsRequest Request;
    std::uint64_t Hash = 0;
  };
  // The head's request when it is due at now and no try is under way; the try is then under
  // way until OnOutcome.
  std::optional<Attempt> NextAttempt(ShareClock::time_point now);
  // When NextAttempt will give a request: nothing while a try is under way or nothing waits.
  std::optional<ShareClock::time_point> NextAttemptAt() const;
  // The outcome of the try under way (Stopped only ends it).
  void OnOutcome(const HttpOutcome& outcome, ShareClock::time_point now);

  ShareCounts Counts() const;
  ShareState State() const;
  // Why the last try failed, while pausing; the last refusal (status and reply).
  const std::string& LastFailure() const { return lastFailure_; }
  const std::string& LastRefusal() const { return lastRefusal_; }
  const std::string& SpoolProblem() const { return spool_.Problem(); }
  std::chrono::milliseconds Pause() const { return pause_; }
  // The events since the last call, oldest first.
  std::vector<ShareEvent> TakeEvents();
  bool HasEvents() const { return !events_.empty(); }

  const ShareSpool& Spool() const { return spool_; }
  const ShareTiming& Timing() const { return timing_; }

 private:
  void Event(ShareEventKind kind, int status, std::string cause);
  void NoteSpoolProblem();

  ShareConfig config_;
  std::string version_;
  ShareTiming timing_;
  ShareSpool spool_;
  ShareCounts counts_;
  bool underWay_ = false;
  bool failing_ = false;
  bool full_ = false;
  bool spoolProblemSaid_ = false;
  bool sentSinceRefusal_ = false;
  std::chrono::milliseconds pause_{0};
  std::optional<ShareClock::time_point> nextTry_;  // nothing: at once
  std::string lastFailure_;
  std::string lastRefusal_;
  std::vector<ShareEvent> events_;
};

// "HTTP 503" and the first line of the reply, or the transfer's error.
std::string DescribeOutcome(const HttpOutcome& outcome);

}  // namespace kelvaron
