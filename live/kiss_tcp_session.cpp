#include "live/kiss_tcp_session.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "loader/kiss_writer.h"

namespace kelvaron {

namespace {

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

// Reads per Service() call are bounded, so that a flood cannot hold the owner's loop.
constexpr std::size_t ReadBlock = std::size_t{64} * 1024;
constexpr int MaxReadsPerService = 64;

// A dead peer (cable pulled, modem host gone) is noticed after about a minute of silence.
void KeepAlive(int fd) {
  const int on = 1;
  const int idle = 30;
  const int interval = 10;
  const int count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

int Seconds(std::chrono::milliseconds pause) {
  return static_cast<int>((pause.count() + 999) / 1000);
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  std::size_t colon = 0;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    if (host.find(':') != std::string::npos) return false;  // IPv6 needs brackets
  }
  port = text.substr(colon + 1);
  return !host.empty() && !port.empty();
}

KissTcpSession::KissTcpSession(LogLoader& loader, LiveOptions options, LiveObserver* observer)
    : loader_(loader), options_(std::move(options)), observer_(observer) {}

KissTcpSession::~KissTcpSession() {
  CloseSocket();
  if (phase_ != Phase::Idle && phase_ != Phase::Stopped) loader_.SetFrameTap(nullptr);
}

std::string KissTcpSession::Start(LiveClock::time_point now) {
  if (!options_.RecordLogPath.empty()) {
    recordLog_ = std::make_unique<RecordLog>(options_.RecordLogPath);
    if (std::string error = recordLog_->Open(); !error.empty()) {
      recordLog_.reset();
      return error;
    }
  }
  loader_.BeginOpen();
  loader_.SetCurrentFile(options_.RecordLogPath.empty() ? Address() : options_.RecordLogPath);
  loader_.StartSource(loader_.CurrentFile(), SourceFormat::Kiss);
  loader_.SetFrameTap(this);
  counts_ = LiveCounts{};
  pause_ = options_.FirstRetryPause;
  readBuffer_.resize(ReadBlock);
  Report(LinkState::Connecting, Address(), 0);
  Attempt(now);
  return {};
}

void KissTcpSession::Stop() {
  if (phase_ == Phase::Idle || phase_ == Phase::Stopped) return;
  if (loader_.DiscardPartialFrame()) ++counts_.PartialFramesDropped;
  CloseSocket();
  phase_ = Phase::Stopped;
  loader_.SetFrameTap(nullptr);
  recordLog_.reset();
  Report(LinkState::Stopped, {}, 0);
}

std::optional<LiveClock::time_point> KissTcpSession::NextTimer() const {
  if (phase_ == Phase::Connecting || phase_ == Phase::Waiting) return deadline_;
  return std::nullopt;
}

void KissTcpSession::Service(LiveClock::time_point now) {
  switch (phase_) {
    case Phase::Connecting: {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) {
          FinishConnect(now);
          ReadAvailable(now);
          return;
        }
        lastCause_ = ErrnoText(error);
      } else if (now >= deadline_) {
        lastCause_ = "no answer within " + std::to_string(Seconds(options_.ConnectTimeout)) + " s";
      } else {
        return;
      }
      CloseSocket();
      ++nextAddress_;
      if (!TryNextAddress(now)) ConnectionFailed(lastCause_, now);
      return;
    }
    case Phase::Connected:
      ReadAvailable(now);
      return;
    case Phase::Waiting:
      if (now >= deadline_) Attempt(now);
      return;
    case Phase::Idle:
    case Phase::Stopped:
      return;
  }
}

void KissTcpSession::Attempt(LiveClock::time_point now) {
  ++counts_.Attempts;
  addresses_.clear();
  families_.clear();
  nextAddress_ = 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Name lookups may wait for a DNS server; numeric addresses and local names do not.
  const int rc = ::getaddrinfo(options_.Host.c_str(), options_.Port.c_str(), &hints, &found);
  if (rc != 0) {
    ConnectionFailed(rc == EAI_SYSTEM ? ErrnoText(errno) : ::gai_strerror(rc), now);
    return;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(a->ai_addr);
    addresses_.emplace_back(bytes, bytes + a->ai_addrlen);
    families_.push_back(a->ai_family);
  }
  ::freeaddrinfo(found);
  if (!TryNextAddress(now)) ConnectionFailed(lastCause_, now);
}

bool KissTcpSession::TryNextAddress(LiveClock::time_point now) {
  for (; nextAddress_ < addresses_.size(); ++nextAddress_) {
    fd_ = ::socket(families_[nextAddress_], SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      lastCause_ = ErrnoText(errno);
      continue;
    }
    const auto& address = addresses_[nextAddress_];
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(address.data()),
                  static_cast<socklen_t>(address.size())) == 0) {
      FinishConnect(now);
      return true;
    }
    if (errno == EINPROGRESS) {
      phase_ = Phase::Connecting;
      deadline_ = now + options_.ConnectTimeout;
      return true;
    }
    lastCause_ = ErrnoText(errno);
    CloseSocket();
  }
  return false;
}

void KissTcpSession::FinishConnect(LiveClock::time_point /*now*/) {
  phase_ = Phase::Connected;
  ++counts_.Connections;
  pause_ = options_.FirstRetryPause;
  KeepAlive(fd_);
  // Bytes before the connection's first FEND are no frame.
  loader_.DiscardPartialFrame();
  Report(LinkState::Connected, Address(), 0);
}

void KissTcpSession::ReadAvailable(LiveClock::time_point now) {
  bool received = false;
  for (int reads = 0; reads < MaxReadsPerService && phase_ == Phase::Connected; ++reads) {
    const ssize_t n = ::read(fd_, readBuffer_.data(), readBuffer_.size());
    if (n > 0) {
      received = true;
      const int before = loader_.RecordCount();
      loader_.FeedSource({readBuffer_.data(), static_cast<std::size_t>(n)});
      if (observer_ != nullptr) {
        for (int r = before + 1; r <= loader_.RecordCount(); ++r) observer_->OnRecordAdded(r);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    ConnectionLost(n == 0 ? "closed by the server" : ErrnoText(errno), now);
  }
  if (received && observer_ != nullptr) observer_->OnCountsChanged(counts_);
}

void KissTcpSession::ConnectionFailed(const std::string& cause, LiveClock::time_point now) {
  CloseSocket();
  phase_ = Phase::Waiting;
  deadline_ = now + pause_;
  Report(LinkState::Disconnected, cause, Seconds(pause_));
  pause_ = std::min(pause_ * 2, options_.MaxRetryPause);
}

void KissTcpSession::ConnectionLost(const std::string& cause, LiveClock::time_point now) {
  if (loader_.DiscardPartialFrame()) ++counts_.PartialFramesDropped;
  ConnectionFailed(cause, now);
}

void KissTcpSession::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void KissTcpSession::Report(LinkState state, const std::string& detail, int retrySeconds) {
  if (reportedOnce_ && state == reported_) return;
  reportedOnce_ = true;
  reported_ = state;
  if (observer_ != nullptr) observer_->OnLinkStateChanged(state, detail, retrySeconds);
}

void KissTcpSession::OnFrameReceived(const KissReader& reader, FrameEnd /*end*/) {
  ++counts_.FramesReceived;
  using namespace std::chrono;
  const sys_time<milliseconds> wall =
      options_.WallClock ? options_.WallClock() : floor<milliseconds>(system_clock::now());
  const std::string text = FormatReceptionTime(wall);
  loader_.SetLastUtcText(text);
  if (!recordLog_) return;

  // The frame as it was read (slots 2 to the one before the closing FEND; a frame longer than
  // the buffer keeps its first 512 slots), after its reception time.
  frameBytes_.clear();
  AppendTimeFrame(frameBytes_, text);
  const int last = std::min<int>(reader.FrameLength - 1, FrameSlots);
  const std::span<const std::uint8_t> payload(reader.Buffer.SlotData(2),
                                              static_cast<std::size_t>(std::max(last - 1, 0)));
  AppendKissFrame(frameBytes_, reader.Buffer[1], payload);
  const std::string error = recordLog_->Append(frameBytes_);
  if (error.empty()) {
    ++counts_.FramesRecorded;
    if (recordLogFailing_) {
      recordLogFailing_ = false;
      if (observer_ != nullptr) observer_->OnRecordLogResumed();
    }
    return;
  }
  ++counts_.FramesNotRecorded;
  if (!recordLogFailing_) {
    recordLogFailing_ = true;
    if (observer_ != nullptr) {
      observer_->OnRecordLogFailed("cannot write " + recordLog_->Path() + ": " + error);
    }
  }
}

}  // namespace kelvaron
