#pragma once

// A small HTTP/1.1 server for the sharing tests: it listens on 127.0.0.1 on a port the system
// chooses (or a given one), records every request and answers each as the test's script
// says: a status and body, after a delay, or never (it then holds the connection until the
// client gives up). One connection at a time, each closed after its reply. Every wait is
// bounded, and the destructor stops the server, so no server outlives its test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvaron::test {

struct HttpRequest {
  std::string Method;
  std::string Target;                                        // path and query
  std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
  std::string Body;

  std::string Header(std::string_view name) const {
    for (const auto& [key, value] : Headers) {
      if (key == name) return value;
    }
    return {};
  }
  std::string Path() const { return Target.substr(0, Target.find('?')); }
  std::string Query() const {
    const auto mark = Target.find('?');
    return mark == std::string::npos ? std::string() : Target.substr(mark + 1);
  }
};

struct HttpReply {
  int Status = 200;
  std::string Body = "OK";
  std::chrono::milliseconds Delay{0};
  bool Silent = false;  // never answers
};

class HttpServer {
 public:
  using Script = std::function<HttpReply(std::size_t index, const HttpRequest& request)>;

  explicit HttpServer(Script script, std::uint16_t port = 0) : script_(std::move(script)) {
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HttpServer() {
    Stop();
    for (const int fd : stopPipe_) {
      if (fd >= 0) ::close(fd);
    }
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Listening() const { return fd_ >= 0; }
  std::uint16_t Port() const { return port_; }
  std::string Url(std::string_view path = "/api/telemetry/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  std::vector<HttpRequest> Requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t RequestCount() const {
    const std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // True when count requests have come within limit.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

  // Closes the listener and ends the connection under way; the port refuses from then on.
  void Stop() {
    if (stopPipe_[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static constexpr auto Lifetime = std::chrono::seconds(30);

  // Waits for fd to be ready for events; false when the server stops or limit passes.
  bool Ready(int fd, short events, std::chrono::milliseconds limit) const {
    pollfd p[2] = {{fd, events, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(limit.count())) <= 0) return false;
    return p[1].revents == 0;
  }

  void Serve() {
    const auto end = std::chrono::steady_clock::now() + Lifetime;
    while (std::chrono::steady_clock::now() < end) {
      if (!Ready(fd_, POLLIN, std::chrono::milliseconds(200))) {
        if (Stopped()) return;
        continue;
      }
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Handle(client);
      ::close(client);
    }
  }

  bool Stopped() const {
    pollfd p{stopPipe_[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  void Handle(int client) {
    HttpRequest request;
    if (!Read(client, request)) return;
    std::size_t index = 0;
    {
      const std::lock_guard lock(mutex_);
      index = requests_.size();
      requests_.push_back(request);
    }
    arrived_.notify_all();
    const HttpReply reply = script_(index, request);
    if (reply.Silent) {
      // Held until the client closes its end (a read gives 0) or the server stops.
      char byte = 0;
      while (Ready(client, POLLIN, std::chrono::seconds(10)) && ::recv(client, &byte, 1, 0) > 0) {
      }
      return;
    }
    if (reply.Delay.count() > 0) {
      pollfd p{stopPipe_[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(reply.Delay.count())) != 0) return;
    }
    const std::string text = "HTTP/1.1 " + std::to_string(reply.Status) +
                             " Scripted\r\nContent-Type: text/plain\r\nContent-Length: " +
                             std::to_string(reply.Body.size()) + "\r\nConnection: close\r\n\r\n" +
                             reply.Body;
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  // One request: the head up to an empty line, then Content-Length bytes of body.
  bool Read(int client, HttpRequest& request) const {
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t bodyLength = 0;
    char block[4096];
    while (headEnd == std::string::npos || data.size() < headEnd + 4 + bodyLength) {
      if (data.size() > (1 << 20) || !Ready(client, POLLIN, std::chrono::seconds(5))) return false;
      const ssize_t n = ::recv(client, block, sizeof block, 0);
      if (n <= 0) return false;
      data.append(block, static_cast<std::size_t>(n));
      if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
        if (!ParseHead(std::string_view(data).substr(0, headEnd), request)) return false;
        // Appended, not "0" + text: GCC 12 warns wrongly about the latter (-Wrestrict).
        std::string length(1, '0');
        length += request.Header("content-length");
        bodyLength = std::stoul(length);
      }
    }
    request.Body = data.substr(headEnd + 4, bodyLength);
    return true;
  }

  static bool ParseHead(std::string_view head, HttpRequest& request) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    const auto second = first.find(' ', space + 1);
    if (space == std::string_view::npos || second == std::string_view::npos) return false;
    request.Method = first.substr(0, space);
    request.Target = first.substr(space + 1, second - space - 1);
    while (lineEnd != std::string_view::npos) {
      const std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string_view line = head.substr(start, lineEnd - start);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name(line.substr(0, colon));
      std::transform(name.begin(), name.end(), name.begin(),
                     [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.Headers.emplace_back(std::move(name), std::string(value));
    }
    return true;
  }

  Script script_;
  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<HttpRequest> requests_;
};

// A loopback port that nobody serves right now (bound, then let go).
inline std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

}  // namespace kelvaron::test
