#include "cli/live_cli.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "cli/decode_cli.h"
#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

constexpr std::string_view Program = "kelvaron-decode";

constexpr std::array LineChannels = {Channel::SYSTEM_OS_TIME, Channel::SYSTEM_OS_PRCT,
                                     Channel::SYSTEM_ZEFA_TEMP, Channel::TIGER_BVMON_BATT};

// SIGINT and SIGTERM as a descriptor for the poll loop; the previous signal mask comes back at
// the end, so the signals act as before once the loop is over.
class StopSignals {
 public:
  StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  }
  ~StopSignals() {
    // The signals that stopped the loop are taken, or they would act once the mask is back.
    signalfd_siginfo info{};
    while (fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    }
    if (fd_ >= 0) ::close(fd_);
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int Descriptor() const { return fd_; }

 private:
  sigset_t previous_{};
  int fd_ = -1;
};

// Runs source until a stop descriptor becomes readable.
void RunLoop(EventSource& source, std::initializer_list<int> stops) {
  for (;;) {
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    for (const int fd : stops) {
      if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    const nfds_t stopCount = count;
    if (source.Descriptor() >= 0) {
      const short events = static_cast<short>((source.WantsRead() ? POLLIN : 0) |
                                              (source.WantsWrite() ? POLLOUT : 0));
      fds[count++] = {source.Descriptor(), events, 0};
    }
    int timeout = -1;
    if (const auto timer = source.NextTimer()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*timer - LiveClock::now());
      timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000));
    }
    if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) return;
    for (nfds_t i = 0; i < stopCount; ++i) {
      if (fds[i].revents != 0) return;
    }
    source.Service(LiveClock::now());
  }
}

class Printer : public LiveObserver, public FollowObserver {
 public:
  Printer(const LoadRun& loader, const LiveCliOptions& options, std::ostream& out,
          std::ostream& err)
      : loader_(loader), options_(options), out_(out), err_(err) {}

  void OnRecordAdded(int n) override {
    if (!options_.Exports.Quiet)
      out_ << RecordLine(loader_, n, options_.Exports.DecimalSeparator) << std::flush;
  }
  void OnCountsChanged(const LiveCounts& /*counts*/) override { WarnWhenFull(); }
  void OnLinkStateChanged(LinkState state, const std::string& detail, int retrySeconds) override {
    switch (state) {
      case LinkState::Connecting:
        Say("connecting to " + detail);
        break;
      case LinkState::Connected:
        Say("connected to " + detail);
        everConnected_ = true;
        break;
      case LinkState::Disconnected:
        Say((everConnected_ ? "connection to " + options_.KissTcp + " lost: "
                            : "no connection to " + options_.KissTcp + ": ") +
            detail + "; trying again in " + std::to_string(retrySeconds) +
            " s, then at growing intervals up to 30 s");
        break;
      case LinkState::Stopped:
        break;
    }
  }
  void OnRecordLogFailed(const std::string& message) override {
    Say("error: " + message + "; frames are not recorded until it works again");
  }
  void OnRecordLogResumed() override { Say("the record log is written again"); }
  void OnStartedOver(const std::string& reason) override {
    Say(loader_.CurrentFile() + " was " + reason + "; reading it again from the start");
  }
  void OnFollowFailed(const std::string& message) override {
    Say("warning: " + message + "; waiting for it");
  }
  void OnFollowResumed() override { Say("following " + loader_.CurrentFile()); }
  void OnEarlierLogDone(const LoadResult& r) override {
    if (!r.Opened) {
      Say("warning: cannot read " + r.Path + ": " + r.Error);
    } else if (r.NoFramesFound()) {
      Say("warning: no frames found in " + r.Path);
    }
  }
  void OnCaughtUp() override {
    Say(std::to_string(loader_.RecordCount()) + " records so far; following " +
        options_.FollowLogs.back());
  }

  void WarnWhenFull() {
    if (warnedFull_ || loader_.DroppedFrames() == 0) return;
    warnedFull_ = true;
    Say("warning: the store holds " + std::to_string(RecordStore::Size) +
        " records; further frames are recorded and counted");
  }

  void Say(const std::string& text) { err_ << Program << ": " << text << '\n' << std::flush; }

 private:
  const LoadRun& loader_;
  const LiveCliOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  bool everConnected_ = false;
  bool warnedFull_ = false;
};

// The exports asked for, named after the log; returns the exit status.
int WriteExports(const LoadRun& loader, const ExportRequest& request, std::ostream& out,
                 std::ostream& err) {
  const int count = loader.RecordCount();
  if (request.TlmRecord && *request.TlmRecord > std::max(count, 1)) {
    err << Program << ": --tlm " << *request.TlmRecord << ": there "
        << (count == 1 ? "is 1 record" : "are " + std::to_string(count) + " records") << '\n';
    ExportRequest rest = request;
    rest.TlmRecord.reset();
    WriteRequestedExports(loader, rest, out, err);
    return ExitExportFailed;
  }
  return WriteRequestedExports(loader, request, out, err);
}

void PrintTotals(const LoadRun& loader, std::ostream& err) {
  err << Program << ": " << loader.RecordCount() << " records";
  if (loader.DroppedFrames() > 0) err << ", " << loader.DroppedFrames() << " frames left out";
  if (loader.Duplicates() > 0) {
    err << ", " << loader.Duplicates() << " duplicates"
        << (loader.DropDuplicates() ? " dropped" : " kept");
  }
  if (loader.ShortFrames() > 0) err << ", " << loader.ShortFrames() << " frames too short";
}

int RunKissTcp(LoadRun& loader, const LiveCliOptions& options, std::ostream& out, std::ostream& err,
               int stopFd) {
  LiveOptions live;
  if (!SplitHostPort(options.KissTcp, live.Host, live.Port)) {
    err << Program
        << ": --kiss-tcp needs HOST:PORT (an IPv6 address in brackets, [::1]:8001), not '"
        << options.KissTcp << "'\n";
    return ExitUsage;
  }
  live.RecordLogPath = options.RecordLog;
  live.Lookup = options.Lookup;
  Printer printer(loader, options, out, err);
  KissTcpSession session(loader, live, &printer);
  StopSignals signals;
  if (const std::string error = session.Start(); !error.empty()) {
    err << Program << ": cannot write " << options.RecordLog << ": " << error << '\n';
    return ExitExportFailed;
  }
  RunLoop(session, {signals.Descriptor(), stopFd});
  session.Stop();
  const LiveCounts& counts = session.Counts();
  PrintTotals(loader, err);
  err << "; " << counts.FramesReceived << " frames received";
  if (!options.RecordLog.empty()) {
    err << ", " << counts.FramesRecorded << " recorded in " << options.RecordLog;
    if (counts.FramesNotRecorded > 0) err << ", " << counts.FramesNotRecorded << " NOT recorded";
  }
  err << '\n';
  return WriteExports(loader, options.Exports, out, err);
}

int RunFollow(LoadRun& loader, const LiveCliOptions& options, std::ostream& out, std::ostream& err,
              int stopFd) {
  Printer printer(loader, options, out, err);
  LogFollower follower(loader, options.FollowLogs, &printer);
  StopSignals signals;
  follower.Start();
  RunLoop(follower, {signals.Descriptor(), stopFd});
  const LoadResult last = follower.Stop();
  printer.WarnWhenFull();
  if (last.NoFramesFound()) err << Program << ": warning: no frames found in " << last.Path << '\n';
  PrintTotals(loader, err);
  err << '\n';
  return WriteExports(loader, options.Exports, out, err);
}

}  // namespace

std::string RecordLine(const LoadRun& loader, int n, char decimalSeparator) {
  const TelemetryRecord& record = loader.Records()[n];
  std::string line;
  line.reserve(160);
  line += '#';
  line += std::to_string(n);
  line += "  ";
  line += record.UtcText.empty() ? "-" : record.UtcText;
  line += "  ";
  line += record.UnitText.empty() ? "-" : record.UnitText;
  for (const Channel key : LineChannels) {
    const int ch = ChannelIndex(key);
    const ChannelInfo& info = InfoOf(key);
    line += "  ";
    line += info.Name;
    line += ' ';
    line += FormatChannelValue(ch, record.Values[static_cast<std::size_t>(ch)], decimalSeparator);
    if (!info.Unit.empty()) {
      line += ' ';
      line += info.Unit;
    }
  }
  line += '\n';
  return line;
}

int RunLiveCli(const LiveCliOptions& options, std::ostream& out, std::ostream& err, int stopFd) {
  LoadRun loader;
  loader.SetDropDuplicates(options.DropDuplicates);
  return options.KissTcp.empty() ? RunFollow(loader, options, out, err, stopFd)
                                 : RunKissTcp(loader, options, out, err, stopFd);
}

}  // namespace kelvaron
