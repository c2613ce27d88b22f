#pragma once

// Shares the mission frames a program takes with a telemetry server over the Simple Downlink
// Share Convention (see sids_request.h for the requests, share_spool.h for the spool,
// share_delivery.h for the order, the pauses and what each reply does).
//
// The owner (the window, kelvaron-decode) calls Offer() for every mission frame it takes, with
// the AX.25 bytes from the destination address to the end of the information field and the
// frame's reception time. Offer() appends the frame to the spool on disk (unless a frame of
// the same bytes was taken before) and returns at once; it never waits for the network. A
// worker thread of the forwarder sends the spool's head, one request at a time, and hands the
// outcomes back: Poll() gives the counts, the state and the events since the last Poll(), and
// Descriptor() (an eventfd) becomes readable when Poll() has news, for the owner's loop to
// watch (a socket notifier in the window, poll() in kelvaron-decode). Nothing of the owner's
// is called from the worker.
//
// Threads: every call is the owner's, made from one thread. The spool and the delivery state
// are shared with the worker under one mutex, which neither side holds while it waits for the
// network. Stop() (or the destructor) ends the request under way at once; a frame whose reply
// had not come stays in the spool for the next run.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "config/product.h"
#include "sharing/http_sender.h"
#include "sharing/share_config.h"
#include "sharing/share_delivery.h"
#include "sharing/share_spool.h"
#include "sharing/sids_request.h"

namespace kelvaron {

struct ShareOptions {
  std::filesystem::path SpoolFolder;    // ShareSpoolFolder() in the programs
  std::string Version{ProgramVersion};  // the requests' "version"
  ShareTiming Timing;                   // 10 s per request; pauses 1 s .. 10 min
  SpoolLimits Limits;
};

// What Poll() reports.
struct ShareStatus {
  ShareCounts Counts;
  ShareState State = ShareState::Idle;
  std::string LastFailure;         // why the last try failed, while the server fails
  std::string LastRefusal;         // the status and reply of the last frame set aside (a tooltip)
  std::string SpoolProblem;        // "" while the spool is on disk; otherwise the path and cause
  std::vector<ShareEvent> Events;  // since the last Poll(), oldest first
};

class ShareForwarder {
 public:
  // Opens the spool of config.Url in options.SpoolFolder (what earlier runs left waits first)
  // and starts the worker; libcurl sends.
  ShareForwarder(ShareConfig config, const ShareOptions& options);
  // The same with another sender.
  ShareForwarder(ShareConfig config, ShareOptions options, std::unique_ptr<HttpSender> sender);
  ~ShareForwarder();
  ShareForwarder(const ShareForwarder&) = delete;
  ShareForwarder& operator=(const ShareForwarder&) = delete;

  // One mission frame taken; a frame without a reception time is only counted.
  OfferOutcome Offer(std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time);

  // Readable when Poll() has news; -1 if no eventfd could be made (then Poll() now and then).
  int Descriptor() const { return eventFd_; }
  // Empties the descriptor and reports.
  ShareStatus Poll();

  // Waits until nothing waits in the spool, or limit has passed, or Stop(); true when nothing
  // waits. For a run that ends when its frames are delivered (kelvaron-decode over logs).
  bool WaitUntilDelivered(std::chrono::milliseconds limit);

  // Ends the request under way and the worker; frames still waiting stay in the spool.
  void Stop();

 private:
  void Work();
  void Notify() const;

  const std::chrono::milliseconds requestTimeout_;
  std::unique_ptr<HttpSender> sender_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the worker: a frame to send, or stop
  std::condition_variable progress_;  // WaitUntilDelivered: an outcome, or stop
  ShareDelivery delivery_;            // guarded by mutex_
  bool stopping_ = false;             // guarded by mutex_
  int eventFd_ = -1;
  std::thread worker_;
};

}  // namespace kelvaron
