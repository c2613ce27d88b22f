/*
 * Turns a host and a port into stream socket addresses without blocking the owner's loop. Numeric
 * addresses are answered at once by Start(); for a name, a detached thread runs the lookup
 * function, stores the answer in a shared Pending and writes its eventfd. The owner watches
 * Descriptor() and calls Take(), which returns nothing while the lookup is still running. Cancel()
 * or a new Start() only drop the owner's reference, so a late thread writes into state that nobody
 * reads any more.
 */
#include "live/name_resolver.h"

#include <netdb.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "base/errno_text.h"

namespace kelvaron {

namespace {

Resolution Lookup(const std::string& host, const std::string& port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  Resolution result;
  const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM means the cause is in errno rather than in the return code.
    result.Error = rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc);
    return result;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    // The raw socket address bytes are copied with their family, so the answer outlives
    // freeaddrinfo().
    result.Addresses.push_back({a->ai_family, {bytes, bytes + a->ai_addrlen}});
  }
  ::freeaddrinfo(found);
  return result;
}

}  // namespace

Resolution SystemLookup(const std::string& host, const std::string& port) {
  return Lookup(host, port, 0);
}

// Shared by the owner and the lookup's thread, so that either may be gone first.
struct NameResolver::Pending {
  std::mutex Lock;
  std::optional<Resolution> Answer;
  int Event = -1;  // an eventfd, written once the answer is there

  Pending() : Event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Pending() {
    if (Event >= 0) ::close(Event);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
};

NameResolver::NameResolver(LookupFunction lookup) : lookup_(std::move(lookup)) {}

NameResolver::~NameResolver() = default;

void NameResolver::Start(const std::string& host, const std::string& port) {
  Cancel();
  // Addresses written as numbers need no server.
  Resolution numeric = Lookup(host, port, AI_NUMERICHOST | AI_NUMERICSERV);
  if (!numeric.Addresses.empty()) {
    ready_ = std::move(numeric);
    return;
  }
  auto pending = std::make_shared<Pending>();
  if (pending->Event < 0) {
    // Without an eventfd there is no way to be told of the answer, so the failure itself becomes
    // the ready answer.
    ready_ = Resolution{{}, ErrnoText(errno)};
    return;
  }
  pending_ = pending;
  // Detached: a lookup that hangs must not hold up the program's end; it only ever touches its
  // own shared state.
  std::thread([pending, lookup = lookup_, host, port] {
    Resolution answer = lookup(host, port);
    const std::lock_guard<std::mutex> hold(pending->Lock);
    pending->Answer = std::move(answer);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(pending->Event, &one, sizeof one);
  }).detach();
}

int NameResolver::Descriptor() const {
  return pending_ ? pending_->Event : -1;
}

std::optional<Resolution> NameResolver::Take() {
  if (ready_) {
    std::optional<Resolution> answer = std::move(ready_);
    ready_.reset();
    return answer;
  }
  if (!pending_) return std::nullopt;
  std::optional<Resolution> answer;
  {
    const std::lock_guard<std::mutex> hold(pending_->Lock);
    // Empty while the thread is still looking up; pending_ is then kept so that a later call can
    // take the answer.
    answer = std::move(pending_->Answer);
  }
  if (answer) pending_.reset();
  return answer;
}

void NameResolver::Cancel() {
  pending_.reset();
  ready_.reset();
}

}  // namespace kelvaron
