#pragma once

// The network side of sharing, behind an interface: the forwarder's worker thread sends one
// request at a time through it, and the tests can put a script in its place.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "sharing/sids_request.h"

namespace kelvaron {

struct HttpOutcome {
  enum class Kind : std::uint8_t {
    Reply,     // the server answered: Status and Body
    Failed,    // no answer: the name, the connection or the transfer failed (Error says why)
    TimedOut,  // no complete answer within the time
    Stopped,   // Stop() ended the request
  };
  Kind What = Kind::Failed;
  int Status = 0;
  std::string Body;   // the first 4 KiB of the reply
  std::string Error;  // for Failed and TimedOut
};

class HttpSender {
 public:
  virtual ~HttpSender() = default;
  // Sends request as a POST with the form body and waits for its outcome, at most timeout in
  // all. Called from one thread at a time.
  virtual HttpOutcome Post(const SidsRequest& request, std::chrono::milliseconds timeout) = 0;
  // From any thread: the Post under way, and every later one, ends at once with Stopped.
  virtual void Stop() = 0;
};

// libcurl: HTTP and HTTPS only (the system's certificates), no redirects followed, the proxy
// of the environment (http_proxy, https_proxy, no_proxy) as curl reads it, connections kept
// for the next request. userAgent names the program ("kelvaron/0.1").
std::unique_ptr<HttpSender> MakeCurlSender(std::string userAgent);

}  // namespace kelvaron
