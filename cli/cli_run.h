#pragma once

// What every mode of kelvaron-decode shares: the options, standard output and standard error,
// the stop signals, the outcome that becomes the exit status, and the exports: where each goes
// (decided before anything is read), the inputs they must never replace, and writing them from
// the records the run holds.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/data_output.h"
#include "cli/decode_options.h"
#include "cli/run_outcome.h"
#include "cli/stop_signals.h"
#include "export/export_target.h"
#include "limits/limits.h"
#include "loader/load_run.h"
#include "sharing/share_config.h"

namespace kelvaron {

inline constexpr std::string_view ProgramName = "kelvaron-decode";

class CliRun {
 public:
  CliRun(const DecodeOptions& options, DataOutput& out, std::ostream& err, int extraStopFd)
      : Options(options), Out(out), Err(err), ExtraStopFd(extraStopFd) {}

  const DecodeOptions& Options;
  DataOutput& Out;
  std::ostream& Err;
  StopSignals Stops;
  int ExtraStopFd;  // a test's stop: readable means stop, as a signal would
  RunOutcome Outcome;
  // An export goes to standard output: words, record lines and --check-limits lines go to
  // standard error.
  bool OutCarriesExport = false;
  // Standard output carries the --check-limits lines (no export goes there).
  bool OutCarriesChecks = false;
  // Standard output carries the run's result (an export, the summary, the --check-limits
  // lines, a listing): losing it is a failure. Record lines alone are not.
  bool OutCarriesData = false;
  // Standard output carries lines a script reads: words and record lines go to standard error.
  bool OutTaken() const { return OutCarriesExport || OutCarriesChecks; }

  // The limits in force (Options.LimitsInForce()), read before the mode starts.
  LimitsTable Limits;
  // The sharing setting, checked before the mode starts (--share, --share-dry-run).
  std::optional<ShareConfig> Share;

  // "kelvaron-decode: TEXT" on standard error.
  void Error(std::string_view text);
  void Warning(std::string_view text);
  // A word about the run ("PATH has been written"): standard output, or standard error when
  // standard output carries lines a script reads; nothing with --quiet.
  void Word(std::string_view text);
  // Whether a stop signal (or the test's stop) has come; never waits.
  bool StopArrived();
  // Says once that standard output was lost, when it was.
  void NoteOutputLost(std::string_view consequence);
  // "kelvaron-decode: TEXT" on standard error unless --quiet: news of a live run.
  void Say(std::string_view text);

 private:
  bool saidOutputLost_ = false;
};

struct PlannedExport {
  ExportKind Kind;
  ExportTarget Target;
};

// The exports asked for, in the order they are written: CSV, table, JSON Lines, report.
class ExportPlan {
 public:
  // Decides where each export goes, named after namingLog ("-" for standard input). "" when
  // every export has a place; otherwise the usage problem in words.
  std::string Resolve(const DecodeOptions& options, std::string_view namingLog);
  // The refusals ("PATH would replace an input of this run; choose another name (...)") of
  // exports that would replace an input: a file of inputs, or a path that names one of
  // inputNames (inputs that may not exist yet, a record log or a followed log).
  std::vector<std::string> ReplacedInputs(const InputFiles& inputs,
                                          const std::vector<std::string>& inputNames,
                                          const DataOutput& out) const;
  bool ToStandardOutput() const;
  const std::vector<PlannedExport>& Exports() const { return exports_; }

 private:
  std::vector<PlannedExport> exports_;
};

// An --output-dir that is not a folder, in words; "" when there is none or it is one.
std::string OutputDirProblem(const DecodeOptions& options);

// The records an export holds: those the run holds, first to last, within --from/--to.
std::vector<int> ExportedRecords(const LoadRun& loader, const TimeRange& range);

struct WriteChoices {
  bool SkipReport = false;     // --tlm N was refused
  bool SkipJsonLines = false;  // the JSON Lines went to standard output as the records came
};

// The "limits" member of a record's JSON line when limits are in force: the channels of the
// line out of limits, each with its bound; "" when no limits are in force.
void AppendLimitsMember(std::string& members, const CliRun& run, const TelemetryRecord& record,
                        std::span<const int> channels);

// Writes the planned exports from the loader's records, never over one of inputs, and says
// what became of each; failures go into the run's outcome.
void WriteExports(CliRun& run, const LoadRun& loader, const ExportPlan& plan,
                  const InputFiles& inputs, WriteChoices choices = {});

// "--tlm 4: there are 3 records", or for a live run whose oldest records have left, "--tlm 4:
// the run holds records 10005 to 20004".
std::string TlmMissingText(long long n, const LoadRun& loader);

// "1 frame", "2 frames".
std::string Counted(long long count, std::string_view one, std::string_view many);

}  // namespace kelvaron
