/*
 * Keeps a TCP connection to a KISS server and feeds its bytes into a LoadRun, reconnecting after
 * failures with pauses that double up to a limit. Start may open a record log and replay its
 * records first; then each Attempt resolves the host and tries its addresses in turn with
 * non-blocking connects. phase_ decides what Service does and what Descriptor, WantsRead and
 * NextTimer tell the owner's loop. As the run's frame tap, OnFrame stamps each frame with its
 * reception time and appends it to the record log before passing it on.
 */
#include "live/kiss_tcp_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/errno_text.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"

namespace kelvaron {

namespace {

// Reads per Service() call are bounded, so that a flood cannot hold the owner's loop.
constexpr std::size_t ReadBlock = std::size_t{64} * 1024;
// At most 64 reads of 64 KiB, 4 MiB in all, are taken in one Service call; the rest waits for the
// next.
constexpr int MaxReadsPerService = 64;

// A dead peer (cable pulled, modem host gone) is noticed after about a minute of silence.
void KeepAlive(int fd) {
  const int on = 1;
  // 30 s of idle before the first probe, plus 3 unanswered probes 10 s apart, make the minute.
  const int idle = 30;
  const int interval = 10;
  const int count = 3;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// Rounds up to whole seconds: 1500 ms gives 2 and 1 ms gives 1, so a nonzero pause never shows as
// 0.
int Seconds(std::chrono::milliseconds pause) {
  return static_cast<int>((pause.count() + 999) / 1000);
}

// The whole text must be a decimal number from 1 to 65535: "8001" passes; "0", "65536", "80x" and
// "+80" do not.
bool IsPortNumber(const std::string& text) {
  int port = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, port);
  return !text.empty() && text.front() != '+' && res.ec == std::errc() && res.ptr == end &&
         port >= 1 && port <= 65535;
}

}  // namespace

// "[::1]:8001" gives host ::1 and port 8001, "gate:8001" splits at its last colon, and an
// unbracketed host with a colon, as in "::1:8001", is refused. host and port may be written even
// when false is returned.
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
  return !host.empty() && IsPortNumber(port);
}

std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

KissTcpSession::KissTcpSession(LoadRun& run, LiveOptions options, LiveObserver* observer)
    : run_(run),
      options_(std::move(options)),
      observer_(observer),
      resolver_(options_.Lookup ? options_.Lookup : SystemLookup) {}

// The run is untapped only when Start left Idle and Stop has not already done it.
KissTcpSession::~KissTcpSession() {
  CloseSocket();
  if (phase_ != Phase::Idle && phase_ != Phase::Stopped) {
    run_.SetFrameTap(nullptr);
    run_.KeepRawFrames(false);
  }
}

// Returns the record log's open error with the run left untouched, or empty on success. A log with
// content is replayed first; an empty log, or one whose size cannot be read, goes straight to
// receiving.
std::string KissTcpSession::Start(LiveClock::time_point now) {
  if (!options_.RecordLogPath.empty()) {
    recordLog_ = std::make_unique<RecordLog>(options_.RecordLogPath);
    if (std::string error = recordLog_->Open(); !error.empty()) {
      recordLog_.reset();
      return error;
    }
  }
  run_.BeginOpen(LoadRun::StoreRule::KeepNewest);
  counts_ = LiveCounts{};
  pause_ = options_.FirstRetryPause;
  readBuffer_.resize(ReadBlock);
  std::error_code ec;
  const std::uintmax_t logSize =
      recordLog_ ? std::filesystem::file_size(options_.RecordLogPath, ec) : 0;
  if (!ec && logSize > 0) {
    // The records the log holds come first, as an Open of it would give them; frames are
    // received once they are read, so the two never mix in the reader.
    logFeed_ = std::make_unique<LogFileFeed>(run_, options_.RecordLogPath);
    phase_ = Phase::ReadingLog;
    // A deadline of now makes NextTimer due at once, and since ReadRecordLog never moves it,
    // Service keeps being called until the log is read.
    deadline_ = now;
    return {};
  }
  BeginReceiving(now);
  return {};
}

void KissTcpSession::ReadRecordLog(LiveClock::time_point now) {
  // A true Step leaves the rest of the log for later Service calls, one slice each.
  if (logFeed_->Step(LogSliceBytes)) return;
  const LoadResult result = logFeed_->Finish();
  logFeed_.reset();
  if (observer_ != nullptr) observer_->OnRecordLogRead(result);
  BeginReceiving(now);
}

void KissTcpSession::BeginReceiving(LiveClock::time_point now) {
  // With a record log the source is named after its path, otherwise after Address().
  run_.BeginSource(options_.RecordLogPath.empty() ? Address() : options_.RecordLogPath,
                   SourceFormat::Kiss);
  run_.SetFrameTap(this);
  run_.KeepRawFrames(recordLog_ != nullptr);
  Report(LinkState::Connecting, Address(), 0);
  Attempt(now);
}

void KissTcpSession::Stop() {
  if (phase_ == Phase::Idle || phase_ == Phase::Stopped) return;
  if (logFeed_) {
    // Stopped while the log's records were read: those read so far stay.
    logFeed_.reset();
    run_.DiscardPartialFrame();
  } else if (run_.DiscardPartialFrame()) {
    // Only a partial frame left by the network counts as dropped; one left by the log replay above
    // is discarded uncounted.
    ++counts_.PartialFramesDropped;
  }
  CloseSocket();
  resolver_.Cancel();
  phase_ = Phase::Stopped;
  run_.SetFrameTap(nullptr);
  run_.KeepRawFrames(false);
  recordLog_.reset();
  Report(LinkState::Stopped, {}, 0);
}

int KissTcpSession::Descriptor() const {
  return phase_ == Phase::Resolving ? resolver_.Descriptor() : fd_;
}

bool KissTcpSession::WantsRead() const {
  return phase_ == Phase::Connected || phase_ == Phase::Resolving;
}

std::optional<LiveClock::time_point> KissTcpSession::NextTimer() const {
  // These phases rely on the deadline: the log replay to keep going, Connecting to time out,
  // Waiting to retry.
  if (phase_ == Phase::ReadingLog || phase_ == Phase::Connecting || phase_ == Phase::Waiting) {
    return deadline_;
  }
  return std::nullopt;
}

void KissTcpSession::Service(LiveClock::time_point now) {
  switch (phase_) {
    case Phase::ReadingLog:
      ReadRecordLog(now);
      return;
    case Phase::Resolving:
      if (std::optional<Resolution> answer = resolver_.Take()) {
        // The pause after a failed lookup counts from its end, not from its start.
        Resolved(std::move(*answer), LiveClock::now());
      }
      return;
    case Phase::Connecting: {
      // A zero-timeout poll for writability tells whether the non-blocking connect has ended;
      // SO_ERROR then holds its outcome, 0 meaning connected.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) {
          FinishConnect();
          ReadAvailable(now);
          return;
        }
        lastCause_ = ErrnoText(error);
      } else if (now >= deadline_) {
        lastCause_ = "no answer within " + std::to_string(Seconds(options_.ConnectTimeout)) + " s";
      } else {
        return;
      }
      // A failed or timed-out address is closed and the next one tried; when none is left, the
      // attempt fails with the last cause.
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
  nextAddress_ = 0;
  phase_ = Phase::Resolving;
  resolver_.Start(options_.Host, options_.Port);
  // A numeric address is known at once.
  if (std::optional<Resolution> answer = resolver_.Take()) Resolved(std::move(*answer), now);
}

void KissTcpSession::Resolved(Resolution resolution, LiveClock::time_point now) {
  // An empty answer fails the attempt with the resolver's reason and starts the retry pause.
  if (resolution.Addresses.empty()) {
    ConnectionFailed("cannot resolve " + options_.Host + ": " + resolution.Error, now);
    return;
  }
  addresses_ = std::move(resolution.Addresses);
  nextAddress_ = 0;
  if (!TryNextAddress(now)) ConnectionFailed(lastCause_, now);
}

// Tries addresses from nextAddress_ on. True means connected, or a connect in progress with a
// deadline; false means every address failed, with lastCause_ holding the last error.
bool KissTcpSession::TryNextAddress(LiveClock::time_point now) {
  for (; nextAddress_ < addresses_.size(); ++nextAddress_) {
    const ResolvedAddress& address = addresses_[nextAddress_];
    fd_ = ::socket(address.Family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
      lastCause_ = ErrnoText(errno);
      continue;
    }
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(address.SocketAddress.data()),
                  static_cast<socklen_t>(address.SocketAddress.size())) == 0) {
      FinishConnect();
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

void KissTcpSession::FinishConnect() {
  phase_ = Phase::Connected;
  ++counts_.Connections;
  framesAtConnect_ = counts_.FramesReceived;
  KeepAlive(fd_);
  // Bytes before the connection's first FEND are no frame.
  run_.DiscardPartialFrame();
  Report(LinkState::Connected, Address(), 0);
}

void KissTcpSession::ReadAvailable(LiveClock::time_point now) {
  bool received = false;
  // The loop also ends when ConnectionLost changes phase_, since fd_ is then closed.
  for (int reads = 0; reads < MaxReadsPerService && phase_ == Phase::Connected; ++reads) {
    const ssize_t n = ::read(fd_, readBuffer_.data(), readBuffer_.size());
    if (n > 0) {
      received = true;
      const int before = run_.RecordCount();
      run_.Feed({readBuffer_.data(), static_cast<std::size_t>(n)});
      if (observer_ != nullptr) {
        // Feed may complete several records, so each new record number is reported in order.
        for (int r = before + 1; r <= run_.RecordCount(); ++r) observer_->OnRecordAdded(r);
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
  // The pause is reported before it grows: with a first pause of 1 s and a limit of 60 s, the
  // waits run 1, 2, 4, 8, 16, 32, 60, 60 s.
  deadline_ = now + pause_;
  Report(LinkState::Disconnected, cause, Seconds(pause_));
  pause_ = std::min(pause_ * 2, options_.MaxRetryPause);
}

void KissTcpSession::ConnectionLost(const std::string& cause, LiveClock::time_point now) {
  if (run_.DiscardPartialFrame()) ++counts_.PartialFramesDropped;
  // A connection that brought frames was a good one: the pauses start afresh. One that brought
  // none (a server that accepts and hangs up at once) goes on growing them.
  if (counts_.FramesReceived > framesAtConnect_) pause_ = options_.FirstRetryPause;
  ConnectionFailed(cause, now);
}

void KissTcpSession::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void KissTcpSession::Report(LinkState state, const std::string& detail, int retrySeconds) {
  // A report that repeats the last state is dropped together with its detail and retry seconds, so
  // the observer sees changes only.
  if (reportedOnce_ && state == reported_) return;
  reportedOnce_ = true;
  reported_ = state;
  if (observer_ != nullptr) observer_->OnLinkStateChanged(state, detail, retrySeconds);
}

void KissTcpSession::OnFrame(const KissReader& reader, FrameEnd end, FrameKind kind) {
  ++counts_.FramesReceived;
  using namespace std::chrono;
  // The wall clock can be supplied through options_; otherwise the system clock is read to the
  // millisecond.
  const sys_time<milliseconds> wall =
      options_.WallClock ? options_.WallClock() : floor<milliseconds>(system_clock::now());
  const std::string text = FormatReceptionTime(wall);
  run_.SetLastUtcText(text);
  if (recordLog_) Record(reader, text);
  if (options_.NextTap != nullptr) options_.NextTap->OnFrame(reader, end, kind);
}

void KissTcpSession::Record(const KissReader& reader, const std::string& timeText) {
  // A raw frame too long to keep cannot be logged whole, so it is counted and left out of the log.
  if (reader.RawFrameTooLong()) {
    ++counts_.FramesTooLong;
    ++counts_.FramesNotRecorded;
    return;
  }

  // The frame whole as it came, escapes and all, after its reception time.
  frameBytes_.clear();
  AppendTimeFrame(frameBytes_, timeText);
  frameBytes_.push_back(FEND);
  frameBytes_.insert(frameBytes_.end(), reader.RawFrame().begin(), reader.RawFrame().end());
  frameBytes_.push_back(FEND);
  // Failure and recovery are each reported once per change, not once per frame, through
  // recordLogFailing_.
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
