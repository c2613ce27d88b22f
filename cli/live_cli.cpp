/*
 * Runs the two live modes: a KISS-over-TCP session, and logs followed as they grow. Each mode
 * refuses a record or followed log that is a directory or other non-regular file, then plans its
 * exports through Prepare. It builds a LoadRun, the optional limits watch and forwarder
 * (LiveExtras), and a LiveRun observer that turns session and follower events into messages.
 * RunLoop then waits on stop descriptors, standard output, the forwarder and the source, and after
 * each wake it services the source, streams JSON Lines and checks limits. After the loop the last
 * records are streamed and checked, totals are printed, and FinishLive applies the --tlm rule and
 * writes the exports.
 */
#include "cli/live_cli.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/decode_cli.h"
#include "cli/limits_cli.h"
#include "cli/share_cli.h"
#include "export/jsonl.h"
#include "live/kiss_tcp_session.h"
#include "live/log_follower.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

// The channels of the progress line when --channels is not given, used both by LiveRun and by
// RecordLine.
constexpr std::array LineChannels = {Channel::SYSTEM_OS_TIME, Channel::SYSTEM_OS_PRCT,
                                     Channel::SYSTEM_ZEFA_TEMP, Channel::TIGER_BVMON_BATT};

// The name exports of a session without a record log get in --output-dir: the window's
// default record log of the day, "live-YYYY-MM-DD.kss" (UTC).
std::string SessionLogName() {
  using namespace std::chrono;
  // Flooring system_clock to days gives the UTC date. With a four-digit year the name is 19
  // characters, well within the 32-byte buffer.
  const year_month_day day{floor<days>(system_clock::now())};
  char name[32];
  std::snprintf(name, sizeof name, "live-%04d-%02u-%02u.kss", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return name;
}

// Why a file named on the command line cannot serve a live run, or "" when it can (or does not
// exist yet).
std::string NotAFileProblem(std::string_view option, const std::string& path) {
  struct stat info {};
  // A path that stat cannot reach, for example one that does not exist yet, is let through here.
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  return std::string(option) + " " + path + ": " +
         (S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file");
}

// What a live run tells its user, the JSON Lines it streams to standard output, and the limits
// of its records as they come.
class LiveRun : public LiveObserver, public FollowObserver {
 public:
  LiveRun(CliRun& run, const LoadRun& loader, const ExportPlan& plan, LimitsWatch* watch)
      : run_(run), loader_(loader), watch_(watch) {
    const DecodeOptions& o = run.Options;
    if (o.Channels.empty()) {
      for (const Channel key : LineChannels) lineChannels_.push_back(ChannelIndex(key));
    } else {
      lineChannels_ = o.Channels;
    }
    // streamJson_ is true when any planned JSON Lines export targets standard output. Its flag is
    // handed to WriteExports at the end of the run.
    for (const PlannedExport& e : plan.Exports()) {
      streamJson_ = streamJson_ || (e.Kind == ExportKind::JsonLines && e.Target.ToStandardOutput);
    }
  }

  bool StreamsJson() const { return streamJson_; }
  bool FollowedOpened() const { return followOpened_; }

  void OnRecordAdded(int n) override {
    // lastNews_ is set before the Quiet check, so alarms still know which records are news when
    // progress lines are suppressed.
    lastNews_ = n;
    if (run_.Options.Quiet) return;
    const std::string line = RecordLine(loader_, n, run_.Options.DecimalSeparator, lineChannels_);
    // When run_.OutTaken() is true, the progress line goes to standard error instead of standard
    // output.
    if (run_.OutTaken()) {
      run_.Err << line << std::flush;
      return;
    }
    run_.Out.Put(line);
    run_.NoteOutputLost("lines are no longer written");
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
        // everConnected_ separates a connection that was lost from one never made. Before the
        // first Connected the text reads "no connection to HOST:PORT: ...", and afterwards
        // "connection to HOST:PORT lost: ...".
        Say((everConnected_ ? "connection to " + run_.Options.KissTcp + " lost: "
                            : "no connection to " + run_.Options.KissTcp + ": ") +
            detail + "; trying again in " + std::to_string(retrySeconds) +
            " s, then at growing intervals up to 30 s");
        break;
      case LinkState::Stopped:
        break;
    }
  }
  void OnRecordLogFailed(const std::string& message) override {
    run_.Error(message + "; frames are not recorded until it works again");
  }
  void OnRecordLogResumed() override { Say("the record log is written again"); }
  void OnRecordLogRead(const LoadResult& r) override {
    // An unreadable record log sets InputUnreadable, which later makes FinishLive write no export,
    // but the session itself goes on.
    if (!r.Opened || r.ReadFailed) {
      run_.Outcome.InputUnreadable = true;
      run_.Error("cannot read the records of " + r.Path + ": " + r.Error +
                 "; the session goes on without them");
      return;
    }
    if (r.NoFramesFound()) {
      run_.Warning("no frames found in " + r.Path + "; frames are appended to it all the same");
      return;
    }
    Say(r.Path + " holds " + Counted(r.RecordsAdded, "record", "records") +
        "; the session adds to them");
  }
  void OnStartedOver(const std::string& reason) override {
    Say(loader_.CurrentFile() + " was " + reason + "; reading it again from the start");
    // The records are numbered afresh.
    nextJson_ = 1;
    nextChecked_ = 1;
    lastNews_ = 0;
    if (watch_ != nullptr) watch_->Restart();
  }
  void OnFollowFailed(const std::string& message) override {
    followFailing_ = true;
    run_.Warning(message + "; waiting for it");
  }
  void OnFollowResumed() override {
    followFailing_ = false;
    followOpened_ = true;
    Say("following " + loader_.CurrentFile());
  }
  void OnEarlierLogDone(const LoadResult& r) override {
    if (!r.Opened || r.ReadFailed) {
      run_.Outcome.InputUnreadable = true;
      run_.Error((r.Opened ? r.Path : "cannot read " + r.Path) + ": " + r.Error);
    } else if (r.NoFramesFound()) {
      run_.Warning("no frames found in " + r.Path);
    }
  }
  void OnCaughtUp() override {
    // Catching up while the follow is not failing means the followed log was read, and once set,
    // followOpened_ stays true.
    followOpened_ = followOpened_ || !followFailing_;
    Say(std::to_string(loader_.RecordCount()) + " records so far; following " +
        run_.Options.Logs.back());
  }

  void WarnWhenFull() {
    // The warning is said at most once per run, the first time records have left the store.
    if (warnedFull_ || loader_.Counts().RecordsLeft == 0) return;
    warnedFull_ = true;
    run_.Warning("the store keeps the newest " + std::to_string(RecordStore::Size) +
                 " records: the oldest leave it, and the exports hold the newest");
  }

  // The records not yet streamed as JSON Lines, each written as it comes.
  void StreamRecords() {
    if (!streamJson_ || run_.Out.Failed()) return;
    const DecodeOptions& o = run_.Options;
    const std::span<const int> channels =
        o.Channels.empty() ? std::span<const int>(AllChannels) : std::span<const int>(o.Channels);
    // Records below FirstRecord have left the store. If FirstRecord is 40 and nextJson_ is 12,
    // streaming resumes at 40, and records 12 to 39 are never streamed.
    nextJson_ = std::max(nextJson_, loader_.FirstRecord());
    for (; nextJson_ <= loader_.RecordCount() && !run_.Out.Failed(); ++nextJson_) {
      const TelemetryRecord& record = loader_.Records()[nextJson_];
      // A record outside --from/--to, or with a reception time that cannot be parsed, is skipped,
      // and nextJson_ still moves past it, so it is never looked at again.
      if (o.Range.Limits()) {
        const auto time = ParseReceptionTime(record.UtcText);
        if (!time || !o.Range.Holds(*time)) continue;
      }
      // json_ and members_ are cleared rather than rebuilt, so their buffers are reused from
      // record to record.
      json_.clear();
      members_.clear();
      AppendLimitsMember(members_, run_, record, channels);
      AppendJsonLine(json_, nextJson_, record, channels, members_);
      run_.Out.Put(json_);
    }
    // Once Out has failed, the export is marked failed, and every later call returns at the first
    // check.
    if (run_.Out.Failed()) {
      run_.Outcome.ExportFailed = true;
      run_.NoteOutputLost("the JSON Lines are no longer written");
    }
  }

  // The records not yet checked against the limits, each once; the records announced as
  // news may raise alarms.
  void CheckRecords() {
    if (watch_ == nullptr) return;
    const TimeRange& range = run_.Options.Range;
    // The same raise as for streaming: records that have left the store are not checked.
    nextChecked_ = std::max(nextChecked_, loader_.FirstRecord());
    for (; nextChecked_ <= loader_.RecordCount(); ++nextChecked_) {
      const TelemetryRecord& record = loader_.Records()[nextChecked_];
      bool listed = true;
      if (range.Limits()) {
        const auto time = ParseReceptionTime(record.UtcText);
        listed = time && range.Holds(*time);
      }
      // Only records numbered up to the last one passed to OnRecordAdded are news and may start
      // alarm programs.
      watch_->Take(nextChecked_, record, listed, nextChecked_ <= lastNews_);
    }
    // Flushing and collecting after every batch makes the check lines appear as records come, and
    // reaps ended alarm programs while the session runs.
    watch_->Flush();
    watch_->CollectAlarms();
  }

  void Say(const std::string& text) {
    run_.Err << ProgramName << ": " << text << '\n' << std::flush;
  }

 private:
  CliRun& run_;
  const LoadRun& loader_;
  LimitsWatch* watch_;
  std::vector<int> lineChannels_;
  bool streamJson_ = false;
  int nextJson_ = 1;
  int nextChecked_ = 1;
  int lastNews_ = 0;  // the newest record announced as news
  std::string json_;
  std::string members_;
  bool everConnected_ = false;
  bool warnedFull_ = false;
  bool followOpened_ = false;  // the followed log was read, at least for a while
  bool followFailing_ = false;
};

// Runs source until a stop signal (or the test's stop); standard output is written as it
// takes what waits, and the forwarder's news (with --share) is said as it comes.
void RunLoop(CliRun& run, LiveRun& live, EventSource& source, CliShare* share, LimitsWatch* watch) {
  // How often ended alarm programs are collected while some run.
  constexpr std::chrono::milliseconds AlarmCheck{200};
  for (;;) {
    // At most five descriptors: the stop descriptor, the extra stop, standard output, the
    // forwarder and the source.
    std::array<pollfd, 5> fds{};
    nfds_t count = 0;
    fds[count++] = {run.Stops.Descriptor(), POLLIN, 0};
    if (run.ExtraStopFd >= 0) fds[count++] = {run.ExtraStopFd, POLLIN, 0};
    const nfds_t stopCount = count;
    // outIndex is the slot standard output would take. When Out has no descriptor, that slot may
    // belong to the forwarder or the source, hence the descriptor comparison before Pump.
    const nfds_t outIndex = count;
    if (run.Out.Descriptor() >= 0) fds[count++] = {run.Out.Descriptor(), POLLOUT, 0};
    // fds.size() means none: it is never below count, so the check before share->Service fails.
    nfds_t shareIndex = fds.size();  // none
    if (share != nullptr && share->Descriptor() >= 0) {
      shareIndex = count;
      fds[count++] = {share->Descriptor(), POLLIN, 0};
    }
    if (source.Descriptor() >= 0) {
      const short events = static_cast<short>((source.WantsRead() ? POLLIN : 0) |
                                              (source.WantsWrite() ? POLLOUT : 0));
      fds[count++] = {source.Descriptor(), events, 0};
    }
    // -1 makes poll wait with no end. A source timer gives the milliseconds until it, rounded up
    // so poll does not wake just before it, and clamped to 0..60000; a timer 1.2 ms away gives 2.
    int timeout = -1;
    if (const auto timer = source.NextTimer()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*timer - LiveClock::now());
      timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60'000));
    }
    const bool pollShare = share != nullptr && share->Descriptor() < 0;
    // While alarm programs run, or when a forwarder without a descriptor must be polled, the wait
    // is at most 200 ms. A timer 5000 ms away then gives 200, and no timer at all gives 200.
    if ((watch != nullptr && watch->AlarmsRunning()) || pollShare) {
      const int check = static_cast<int>(AlarmCheck.count());
      timeout = timeout < 0 ? check : std::min(timeout, check);
    }
    // A poll cut short by a signal goes round again. Any other failure leaves the loop without
    // calling StopArrived.
    if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) return;
    // Stops come first: any event on a stop descriptor ends the loop before the other descriptors
    // are served.
    for (nfds_t i = 0; i < stopCount; ++i) {
      if (fds[i].revents != 0) {
        run.StopArrived();
        return;
      }
    }
    if (outIndex < count && fds[outIndex].fd == run.Out.Descriptor() &&
        fds[outIndex].revents != 0) {
      run.Out.Pump();
    }
    // Service is called on every wake, whatever caused it, so the source's timers come due.
    source.Service(LiveClock::now());
    live.StreamRecords();
    live.CheckRecords();
    // The forwarder is served when its descriptor has events, or on every wake when it has no
    // descriptor.
    if (share != nullptr && (pollShare || (shareIndex < count && fds[shareIndex].revents != 0))) {
      share->Service();
    }
  }
}

void PrintTotals(CliRun& run, const LoadRun& loader, const std::string& more) {
  // For example, 120 records of which the store keeps 21 to 120, with 3 duplicates dropped, give
  // "120 records (the store keeps records 21 to 120), 3 duplicates dropped", followed by more.
  std::string text = Counted(loader.RecordCount(), "record", "records");
  if (loader.Counts().RecordsLeft > 0) {
    text += " (the store keeps records " + std::to_string(loader.FirstRecord()) + " to " +
            std::to_string(loader.RecordCount()) + ")";
  }
  if (loader.DroppedFrames() > 0) {
    text += ", " + Counted(loader.DroppedFrames(), "frame", "frames") + " left out";
  }
  if (loader.Duplicates() > 0) {
    text += ", " + Counted(loader.Duplicates(), "duplicate", "duplicates") +
            (loader.DropDuplicates() ? " dropped" : " kept");
  }
  if (loader.ShortFrames() > 0) {
    text += ", " + Counted(loader.ShortFrames(), "frame", "frames") + " too short";
  }
  run.Err << ProgramName << ": " << text << more << '\n' << std::flush;
}

// The end of a live run: the rule of --tlm, then the exports.
void FinishLive(CliRun& run, const LoadRun& loader, const ExportPlan& plan,
                const InputFiles& inputs, const LiveRun& live, const std::string& source) {
  const DecodeOptions& o = run.Options;
  bool report = true;
  if (o.TlmRecord) {
    const TlmCheck check = CheckTlmRecord(*o.TlmRecord, loader.FirstRecord(), loader.RecordCount());
    // A --tlm record outside the store keeps only the report out. The check still goes into the
    // outcome through ApplyTlmRule.
    if (check != TlmCheck::Fine) {
      run.Error(TlmMissingText(*o.TlmRecord, loader) + "; the report is not written");
      report = false;
    }
    // Known only now: the other exports are written all the same.
    ApplyTlmRule(check, false, run.Outcome);
  }
  // A check that saw no record is like an export without one.
  if (!o.AnyExport() && !o.CheckLimits) return;
  // With an unreadable input no export is written at all, though the totals and the check count
  // have already been said.
  if (run.Outcome.InputUnreadable) {
    if (o.AnyExport()) run.Error("no export is written, as not every log could be read");
    return;
  }
  // An empty range is an error and sets NoRecord, but the exports are still written after it.
  if (ExportedRecords(loader, o.Range).empty()) {
    run.Outcome.NoRecord = true;
    std::string text = source;
    if (o.Range.Limits() && loader.RecordCount() > 0) {
      text +=
          " within the time range (of " + Counted(loader.RecordCount(), "record", "records") + ")";
    }
    run.Error(text);
  }
  // The two flags say whether the report is left out and whether JSON Lines were already streamed.
  if (o.AnyExport()) WriteExports(run, loader, plan, inputs, {!report, live.StreamsJson()});
}

// Plans the exports and refuses what must be refused before anything starts; false when the
// run ends here.
bool Prepare(CliRun& run, ExportPlan& plan, const std::string& namingLog, InputFiles& inputs,
             const std::vector<std::string>& inputNames) {
  // Export names derive from namingLog, and the output directory is checked only when some export
  // is planned.
  std::string problem = plan.Resolve(run.Options, namingLog);
  if (problem.empty() && !plan.Exports().empty()) problem = OutputDirProblem(run.Options);
  if (!problem.empty()) {
    run.Error(problem);
    run.Outcome.UsageError = true;
    return false;
  }
  for (const std::string& name : inputNames) inputs.Add(name);
  // Each refusal is said, and any refusal ends the run with ExportFailed before the session or
  // follower starts.
  const std::vector<std::string> refusals = plan.ReplacedInputs(inputs, inputNames, run.Out);
  for (const std::string& refusal : refusals) run.Error(refusal);
  if (!refusals.empty()) {
    run.Outcome.ExportFailed = true;
    return false;
  }
  // Check lines go to standard output only when no export holds it, so --check-limits with --csv=-
  // sends them to standard error.
  run.OutCarriesExport = plan.ToStandardOutput();
  run.OutCarriesChecks = run.Options.CheckLimits && !run.OutCarriesExport;
  run.OutCarriesData = run.OutCarriesExport || run.OutCarriesChecks;
  return true;
}

// The limits watch and the forwarder of a live run, when the options ask for them.
struct LiveExtras {
  std::unique_ptr<LimitsWatch> Watch;
  std::unique_ptr<CliShare> Share;

  LiveExtras(CliRun& run, const LoadRun& loader) {
    // The watch exists when any limits option is given, and the forwarder only with --share. Tap
    // is null without a forwarder.
    if (run.Options.LimitsInForce()) Watch = std::make_unique<LimitsWatch>(run);
    if (run.Options.Share) Share = std::make_unique<CliShare>(run, loader);
  }
  FrameTap* Tap() const { return Share ? &Share->Tap() : nullptr; }
  void Run(CliRun& run, LiveRun& live, EventSource& source) const {
    RunLoop(run, live, source, Share.get(), Watch.get());
  }
  // After the totals: the count of --check-limits and the share totals.
  void Finish() const {
    if (Watch) Watch->Finish();
    if (Share) Share->Finish();
  }
};

}  // namespace

std::string RecordLine(const LoadRun& loader, int n, char decimalSeparator,
                       std::span<const int> channels) {
  // defaults lives in this call's frame, and channels points at it only until the line is built.
  std::array<int, LineChannels.size()> defaults{};
  if (channels.empty()) {
    for (std::size_t i = 0; i < LineChannels.size(); ++i)
      defaults[i] = ChannelIndex(LineChannels[i]);
    channels = defaults;
  }
  const TelemetryRecord& record = loader.Records()[n];
  std::string line;
  line.reserve(64 + channels.size() * 40);
  line += '#';
  line += std::to_string(n);
  line += "  ";
  // Missing texts are shown as "-" so the fields keep their places, e.g. "#7  UTC  -  NAME VALUE
  // UNIT".
  line += record.UtcText.empty() ? "-" : record.UtcText;
  line += "  ";
  line += record.UnitText.empty() ? "-" : record.UnitText;
  for (const int ch : channels) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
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

void RunKissTcpMode(CliRun& run) {
  const DecodeOptions& o = run.Options;
  // Before anything could wait on it: a FIFO as the record log would hold the open.
  if (const std::string problem = NotAFileProblem("--record", o.RecordLog); !problem.empty()) {
    run.Error(problem);
    run.Outcome.UsageError = true;
    return;
  }
  ExportPlan plan;
  InputFiles inputs;
  std::vector<std::string> names;
  if (!o.RecordLog.empty()) names.push_back(o.RecordLog);
  // Without --record, the exports are named after the day's session log name, and no input is
  // guarded.
  if (!Prepare(run, plan, o.RecordLog.empty() ? SessionLogName() : o.RecordLog, inputs, names)) {
    return;
  }

  LiveOptions live;
  live.Host = o.Host;
  live.Port = o.Port;
  live.RecordLogPath = o.RecordLog;
  live.Lookup = o.Lookup;
  LoadRun loader;
  loader.SetDropDuplicates(o.DropDuplicates);
  const LiveExtras extras(run, loader);
  live.NextTap = extras.Tap();  // after the session has timed the frame
  LiveRun printer(run, loader, plan, extras.Watch.get());
  KissTcpSession session(loader, live, &printer);
  // A failed Start is reported as a failure to write the record log, and it sets NotRecorded.
  if (const std::string error = session.Start(); !error.empty()) {
    run.Error("cannot write " + o.RecordLog + ": " + error);
    run.Outcome.NotRecorded = true;
    return;
  }
  if (!o.RecordLog.empty()) inputs.Add(o.RecordLog);  // it exists now
  extras.Run(run, printer, session);
  // After Stop no more records arrive, so the last StreamRecords and CheckRecords take what came
  // since the last wake.
  session.Stop();
  printer.StreamRecords();
  printer.CheckRecords();

  const LiveCounts& counts = session.Counts();
  std::string more = "; " + Counted(counts.FramesReceived, "frame", "frames") + " received";
  if (!o.RecordLog.empty()) {
    more += ", " + std::to_string(counts.FramesRecorded) + " recorded in " + o.RecordLog;
    // Frames not recorded set NotRecorded, although the session went on receiving.
    if (counts.FramesNotRecorded > 0) {
      more += ", " + std::to_string(counts.FramesNotRecorded) + " NOT recorded";
      if (counts.FramesTooLong > 0) {
        more += " (" + std::to_string(counts.FramesTooLong) + " longer than " +
                std::to_string(KissReader::MaxRawFrame) + " bytes)";
      }
      run.Outcome.NotRecorded = true;
    }
  }
  // The totals come before extras.Finish, so the check count and share totals follow the totals
  // line.
  PrintTotals(run, loader, more);
  extras.Finish();
  const std::string source = o.RecordLog.empty() ? "no record received from " + o.KissTcp
                                                 : "no record found in " + o.RecordLog;
  FinishLive(run, loader, plan, inputs, printer, source);
}

void RunFollowMode(CliRun& run) {
  const DecodeOptions& o = run.Options;
  // Only the last log, the one followed, is checked here. Every named log is guarded against being
  // replaced by an export in Prepare.
  if (const std::string problem = NotAFileProblem("--follow", o.Logs.back()); !problem.empty()) {
    run.Error(problem);
    run.Outcome.UsageError = true;
    return;
  }
  ExportPlan plan;
  InputFiles inputs;
  if (!Prepare(run, plan, o.Logs.back(), inputs, o.Logs)) return;

  LoadRun loader;
  loader.SetDropDuplicates(o.DropDuplicates);
  const LiveExtras extras(run, loader);
  loader.SetFrameTap(extras.Tap());
  LiveRun printer(run, loader, plan, extras.Watch.get());
  LogFollower follower(loader, o.Logs, &printer);
  follower.Start();
  extras.Run(run, printer, follower);
  const LoadResult last = follower.Stop();
  loader.SetFrameTap(nullptr);
  printer.StreamRecords();
  printer.CheckRecords();
  printer.WarnWhenFull();
  // A followed log that never opened counts as unreadable input, which FinishLive then turns into
  // no exports.
  if (!printer.FollowedOpened()) {
    run.Outcome.InputUnreadable = true;
    run.Error("cannot read " + o.Logs.back() + ": it never could be opened");
  } else if (last.NoFramesFound()) {
    run.Warning("no frames found in " + last.Path);
  }
  PrintTotals(run, loader, {});
  extras.Finish();
  std::string logs;
  for (const std::string& log : o.Logs) logs += (logs.empty() ? "" : ", ") + log;
  FinishLive(run, loader, plan, inputs, printer, "no record found in " + logs);
}

int RunLiveCli(const DecodeOptions& options, std::ostream& out, std::ostream& err, int stopFd) {
  // The ostream is wrapped as the run's output, and stopFd is passed on to RunDecodeOptions as the
  // extra stop descriptor.
  StreamOutput stream(out);
  return RunDecodeOptions(options, stream, err, stopFd);
}

}  // namespace kelvaron
