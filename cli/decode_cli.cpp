#include "cli/decode_cli.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/cli_run.h"
#include "cli/decode_options.h"
#include "cli/limits_cli.h"
#include "cli/live_cli.h"
#include "cli/share_cli.h"
#include "config/product.h"
#include "export/jsonl.h"
#include "loader/log_files.h"
#include "telemetry/channel_selection.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace {

// Bytes of a log file read between two looks at the stop signals.
constexpr std::size_t SliceBytes = std::size_t{1} << 20;

// The channels the summary shows of the last record.
constexpr std::array SummaryChannels = {
    Channel::SYSTEM_OS_TIME,         Channel::SYSTEM_OS_PRCT,
    Channel::SYSTEM_ZEFA_TEMP,       Channel::SYSTEM_SA1_TEMP,
    Channel::SYSTEM_BOOT_COUNT,      Channel::SYSTEM_COMMAND_COUNT,
    Channel::TIGER_BVMON_BATT,       Channel::TIGER_BIMON_BATT_DISCHARGE,
    Channel::TIGER_BIMON_BATT_CHARGE};

std::string FirstTimeText(const LoadRun& loader, bool fromEnd) {
  const int count = loader.RecordCount();
  for (int k = 0; k < count; ++k) {
    const int n = fromEnd ? count - k : k + 1;
    const std::string& text = loader.Records()[n].UtcText;
    if (!text.empty()) return text;
  }
  return {};
}

std::string Summary(const LoadRun& loader, const std::vector<LoadResult>& results, char sep) {
  std::ostringstream out;
  int read = 0;
  for (const LoadResult& r : results) read += r.Opened ? 1 : 0;
  const int count = loader.RecordCount();
  auto row = [&out](std::string_view label, const std::string& value) {
    out << std::left << std::setw(18) << label << value << '\n';
  };
  row("logs read:", std::to_string(read) + " of " + std::to_string(results.size()));
  row("records decoded:", std::to_string(count));
  row("frames dropped:", std::to_string(loader.DroppedFrames()));
  if (loader.ShortFrames() > 0) row("frames too short:", std::to_string(loader.ShortFrames()));
  if (loader.Duplicates() > 0) {
    row("duplicates:",
        std::to_string(loader.Duplicates()) + (loader.DropDuplicates() ? " (dropped)" : " (kept)"));
  }
  row("unit:", loader.UnitText().empty() ? "-" : loader.UnitText());
  const std::string first = FirstTimeText(loader, false);
  const std::string last = FirstTimeText(loader, true);
  row("time range:", first.empty() ? "-" : first + " .. " + last);
  if (count == 0) return out.str();

  out << "last record (#" << count << "):\n";
  const auto& values = loader.Records()[count].Values;
  for (const Channel key : SummaryChannels) {
    const int ch = ChannelIndex(key);
    const ChannelInfo& info = InfoOf(key);
    out << "  " << std::left << std::setw(30) << info.Name << std::right << std::setw(12)
        << FormatChannelValue(ch, values[static_cast<std::size_t>(ch)], sep);
    if (!info.Unit.empty()) out << ' ' << info.Unit;
    out << '\n';
  }
  return out.str();
}

std::string DisplayName(const std::string& log) {
  return IsStandardInputName(log) ? "standard input" : log;
}

std::string LogsText(const std::vector<std::string>& logs) {
  std::string text;
  for (const std::string& log : logs) {
    if (!text.empty()) text += ", ";
    text += DisplayName(log);
  }
  return text;
}

// Reads one log to its end, or until a stop signal; stopped says which. between runs after
// every slice read.
LoadResult ReadLog(CliRun& run, LoadRun& loader, const std::string& log, bool& stopped,
                   const std::function<void()>& between) {
  if (IsStandardInputName(log)) {
    LogFileFeed feed(loader, STDIN_FILENO, log);
    for (;;) {
      // A pipe's writer may be slow or stopped: wait for its bytes or a stop, never in read().
      std::array<pollfd, 3> fds{{{STDIN_FILENO, POLLIN, 0},
                                 {run.Stops.Descriptor(), POLLIN, 0},
                                 {run.ExtraStopFd, POLLIN, 0}}};
      const nfds_t count = run.ExtraStopFd >= 0 ? 3 : 2;
      if (::poll(fds.data(), count, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents != 0 || fds[2].revents != 0) {
        run.StopArrived();
        stopped = true;
        break;
      }
      if (fds[0].revents != 0 && !feed.Step(1)) break;
      between();
    }
    return feed.Finish();
  }
  LogFileFeed feed(loader, log);
  while (feed.Step(SliceBytes)) {
    between();
    if (run.StopArrived()) {
      stopped = true;
      break;
    }
  }
  return feed.Finish();
}

// Says what became of each log; true when every one was read whole.
bool ReportLogs(CliRun& run, const std::vector<LoadResult>& results) {
  bool allRead = true;
  for (const LoadResult& r : results) {
    const std::string name = DisplayName(r.Path);
    if (!r.Opened) {
      run.Error("cannot read " + name + ": " + r.Error);
      allRead = false;
      continue;
    }
    if (r.ReadFailed) {
      run.Error(name + ": " + r.Error);
      allRead = false;
    } else if (!r.Error.empty()) {
      run.Warning(name + ": " + r.Error);
    }
    if (r.NoFramesFound()) run.Warning("no frames found in " + name);
    if (r.BadLines > 0) {
      run.Warning(name + ": " + Counted(r.BadLines, "line is", "lines are") +
                  " not a frame of a SatNOGS export");
    }
  }
  return allRead;
}

void ReportCounts(CliRun& run, const LoadRun& loader) {
  if (loader.DroppedFrames() > 0) {
    run.Warning("the store holds " + std::to_string(RecordStore::Size) + " records; " +
                std::to_string(loader.DroppedFrames()) + " further frames were left out");
  }
  if (loader.ShortFrames() > 0) {
    const bool one = loader.ShortFrames() == 1;
    run.Warning(Counted(loader.ShortFrames(), "mission frame was", "mission frames were") +
                " too short to hold every telemetry field and " + (one ? "was" : "were") +
                " left out");
  }
}

// --share and --share-dry-run in a run over logs: the tap on its frames.
struct FilesSharing {
  std::unique_ptr<CliShare> Share;
  std::unique_ptr<CliShareDryRun> DryRun;

  FilesSharing(CliRun& run, LoadRun& loader) {
    if (run.Options.Share) {
      Share = std::make_unique<CliShare>(run, loader);
      loader.SetFrameTap(&Share->Tap());
    } else if (run.Options.ShareDryRun) {
      DryRun = std::make_unique<CliShareDryRun>(run, loader);
      loader.SetFrameTap(&DryRun->Tap());
    }
  }
  // Between slices of a log: the forwarder's news, and the requests of a dry run to a reader
  // that takes them (never more than a piece or so in memory).
  void Between(CliRun& run) const {
    if (Share) Share->Service();
    if (DryRun && run.Out.Waiting() > JsonPieceSize) {
      run.Out.Drain(JsonPieceSize, run.Stops.Descriptor(), run.ExtraStopFd);
    }
  }
  // The end of the run: a dry run's count; the frames still waiting sent for a while.
  void Finish(bool send) const {
    if (DryRun) DryRun->Finish();
    if (!Share) return;
    if (send) Share->SendWaiting();
    Share->Finish();
  }
};

int RunFiles(CliRun& run) {
  const DecodeOptions& o = run.Options;
  const std::string& last = o.Logs.back();
  ExportPlan plan;
  std::string problem = plan.Resolve(o, IsStandardInputName(last) ? "-" : last);
  if (problem.empty() && !plan.Exports().empty()) problem = OutputDirProblem(o);
  if (!problem.empty()) {
    run.Error(problem);
    run.Outcome.UsageError = true;
    return ExitStatusOf(run.Outcome);
  }
  InputFiles inputs;
  for (const std::string& log : o.Logs) {
    if (IsStandardInputName(log)) {
      inputs.AddOpenFile(STDIN_FILENO);
    } else {
      inputs.Add(log);
    }
  }
  const std::vector<std::string> refusals = plan.ReplacedInputs(inputs, {}, run.Out);
  for (const std::string& refusal : refusals) run.Error(refusal);
  if (!refusals.empty()) {
    run.Outcome.ExportFailed = true;
    return ExitStatusOf(run.Outcome);
  }
  const bool summary = !o.AnyExport() && !o.CheckLimits && !o.ShareDryRun;
  run.OutCarriesExport = plan.ToStandardOutput();
  run.OutCarriesChecks = o.CheckLimits && !run.OutCarriesExport;
  run.OutCarriesData = run.OutCarriesExport || run.OutCarriesChecks || o.ShareDryRun || summary;

  LoadRun loader;
  loader.SetDropDuplicates(o.DropDuplicates);
  loader.BeginOpen();
  const FilesSharing sharing(run, loader);
  std::vector<LoadResult> results;
  bool stopped = false;
  for (const std::string& log : o.Logs) {
    results.push_back(ReadLog(run, loader, log, stopped, [&] { sharing.Between(run); }));
    if (stopped) break;
  }
  loader.SetFrameTap(nullptr);
  if (stopped) {
    run.Outcome.Stopped = true;
    run.Error("stopped by " + std::string(StopSignals::NameOf(run.Stops.Signal())) +
              " before the logs were read to their end; nothing is exported");
    sharing.Finish(false);
    return ExitStatusOf(run.Outcome);
  }
  const bool allRead = ReportLogs(run, results);
  ReportCounts(run, loader);

  if (o.TlmRecord) {
    const TlmCheck check = CheckTlmRecord(*o.TlmRecord, loader.FirstRecord(), loader.RecordCount());
    if (check != TlmCheck::Fine) run.Error(TlmMissingText(*o.TlmRecord, loader));
    // The records are known before anything is written: a missing one stops every export.
    if (!ApplyTlmRule(check, true, run.Outcome)) {
      sharing.Finish(true);
      return ExitStatusOf(run.Outcome);
    }
  }
  if (!allRead) run.Outcome.InputUnreadable = true;
  if (o.AnyExport() || o.CheckLimits) {
    if (!allRead) {
      // Exports of a run that missed a log would pass part of the data off as the whole.
      if (o.AnyExport()) run.Error("no export is written, as not every log could be read");
      if (o.CheckLimits) run.Error("no value is checked, as not every log could be read");
    } else {
      if (ExportedRecords(loader, o.Range).empty()) {
        run.Outcome.NoRecord = true;
        std::string text = "no record found in " + LogsText(o.Logs);
        if (o.Range.Limits() && loader.RecordCount() > 0) {
          text += " within the time range (of " +
                  Counted(loader.RecordCount(), "record", "records") + ")";
        }
        run.Error(text);
      }
      // The lines first, the count after the exports' words: the last word is the check's.
      std::optional<LimitsWatch> watch;
      if (o.CheckLimits) {
        watch.emplace(run);
        for (const int n : ExportedRecords(loader, o.Range)) {
          watch->Take(n, loader.Records()[n], true, false);
        }
        watch->Flush();
      }
      if (o.AnyExport()) WriteExports(run, loader, plan, inputs);
      if (watch) watch->Finish();
    }
  } else if (summary && !o.Quiet) {
    run.Out.Put(Summary(loader, results, o.DecimalSeparator));
  }
  sharing.Finish(true);
  return ExitStatusOf(run.Outcome);
}

// --share or --share-dry-run without a log.
void RunSpoolOnly(CliRun& run) {
  if (run.Options.ShareDryRun) {
    run.Say("--share-dry-run: no log given, so there is no request to show");
    return;
  }
  const LoadRun loader;  // no frame comes: the spool is all there is
  CliShare share(run, loader);
  share.SendWaiting();
  share.Finish();
}

int Usage(std::ostream& err, std::string_view problem) {
  err << ProgramName << ": " << problem << "\nTry '" << ProgramName << " --help'.\n";
  return ExitUsage;
}

// Text that answers alone (--help, --version, --list-channels).
int Answer(DataOutput& out, std::ostream& err, std::string_view text, int stopFd) {
  out.Put(text);
  out.Drain(0, -1, stopFd);
  if (!out.Failed()) return ExitOk;
  err << ProgramName << ": " << out.Problem() << '\n';
  return ExitFailed;
}

}  // namespace

int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, DataOutput& out,
                 std::ostream& err, int stopFd) {
  const ParsedOptions parsed = ParseDecodeOptions(args, decimalSeparator);
  switch (parsed.What) {
    case ParsedOptions::Outcome::Usage:
      return Usage(err, parsed.Problem);
    case ParsedOptions::Outcome::Help:
      return Answer(out, err, DecodeHelpText, stopFd);
    case ParsedOptions::Outcome::Version:
      return Answer(out, err, std::string(ProgramName) + " " + std::string(ProgramVersion) + "\n",
                    stopFd);
    case ParsedOptions::Outcome::ListChannels:
      return Answer(out, err, FormatChannelListing(), stopFd);
    case ParsedOptions::Outcome::Run:
      break;
  }

  return RunDecodeOptions(parsed.Options, out, err, stopFd);
}

int RunDecodeOptions(const DecodeOptions& options, DataOutput& out, std::ostream& err, int stopFd) {
  CliRun run(options, out, err, stopFd);
  // What the files named by the options say is known before anything is read or written; all
  // of it is said at once.
  bool ready = ReadLimits(run);
  ready = ReadShareSetting(run) && ready;
  ready = CheckAlarmProgram(run) && ready;
  if (ready) {
    switch (options.Mode) {
      case RunMode::Files:
        RunFiles(run);
        break;
      case RunMode::KissTcp:
        RunKissTcpMode(run);
        break;
      case RunMode::Follow:
        RunFollowMode(run);
        break;
      case RunMode::SpoolOnly:
        RunSpoolOnly(run);
        break;
    }
  }
  // What waits for a slow reader goes out before the end; a new stop signal ends the wait.
  out.Drain(0, run.Stops.Descriptor(), stopFd);
  if (out.Failed() && run.OutCarriesData && !run.Outcome.ExportFailed) {
    run.Outcome.ExportFailed = true;
    run.Error(out.Problem());
  }
  return ExitStatusOf(run.Outcome);
}

int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, std::ostream& out,
                 std::ostream& err, int stopFd) {
  StreamOutput stream(out);
  return RunDecodeCli(args, decimalSeparator, stream, err, stopFd);
}

std::string DescribeExport(const ExportResult& result) {
  switch (result.Outcome) {
    case ExportOutcome::Written:
      return result.Path + " has been written";
    case ExportOutcome::NoInputFile:
      return "no input file";
    case ExportOutcome::NoRecord:
      return "no record to report";
    case ExportOutcome::WriteFailed:
      break;
  }
  return "cannot write " + result.Path + ": " + result.Error;
}

char DecimalSeparatorFromLocale() {
  std::setlocale(LC_NUMERIC, "");
  const std::lconv* conv = std::localeconv();
  char sep = '.';
  if (conv != nullptr && conv->decimal_point != nullptr && std::strlen(conv->decimal_point) == 1) {
    sep = conv->decimal_point[0];
  }
  // The rest of the program formats numbers itself; keep the C library neutral.
  std::setlocale(LC_NUMERIC, "C");
  return sep;
}

}  // namespace kelvaron
