#pragma once

// Host name lookups off the caller's thread. getaddrinfo() may wait for a DNS server that never
// answers (a field laptop offline) for many seconds, and it cannot be interrupted; a loop that
// called it would freeze the window or ignore Ctrl-C meanwhile. A numeric address is read at
// once; a name is looked up on a thread of its own, and the answer is handed over through a
// descriptor that the owner's loop watches. A lookup still running when the owner goes away
// finishes on its own and its answer is dropped.

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {

struct ResolvedAddress {
  int Family = AF_UNSPEC;
  std::vector<std::uint8_t> SocketAddress;  // a sockaddr of that family
};

struct Resolution {
  std::vector<ResolvedAddress> Addresses;
  std::string Error;  // the resolver's words when there is no address
};

// A lookup as getaddrinfo() does it for a TCP connection; tests put a resolver of their own in
// its place (one that never answers, say).
using LookupFunction = std::function<Resolution(const std::string& host, const std::string& port)>;
Resolution SystemLookup(const std::string& host, const std::string& port);

class NameResolver {
 public:
  explicit NameResolver(LookupFunction lookup = SystemLookup);
  ~NameResolver();
  NameResolver(const NameResolver&) = delete;
  NameResolver& operator=(const NameResolver&) = delete;

  // Begins a lookup; the answer of an earlier one still running is dropped. A numeric address
  // is answered at once.
  void Start(const std::string& host, const std::string& port);
  // Readable while an answer waits; -1 when no lookup is running.
  int Descriptor() const;
  // The answer, once it has come.
  std::optional<Resolution> Take();
  bool Busy() const { return pending_ != nullptr || ready_.has_value(); }
  void Cancel();

 private:
  struct Pending;

  LookupFunction lookup_;
  std::shared_ptr<Pending> pending_;
  std::optional<Resolution> ready_;
};

}  // namespace kelvaron
