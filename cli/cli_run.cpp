/*
 * Holds the shared side of a kelvaron-decode run: CliRun's messages, its stop check, and the
 * export plan with its delivery. ExportPlan::Resolve fills the plan. ReplacedInputs then checks
 * the plan against the run's inputs, and WriteExports reads plan.Exports() to produce each export
 * and hand it to Deliver. Deliver streams to standard output with draining between pieces, or
 * passes a file target to WriteExport. Every failed export sets run.Outcome.ExportFailed rather
 * than ending the run, so later exports are still attempted.
 */
#include "cli/cli_run.h"

#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "export/csv_export.h"
#include "export/jsonl.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "limits/limits_text.h"
#include "telemetry/value_format.h"

namespace kelvaron {

namespace fs = std::filesystem;

void CliRun::Error(std::string_view text) {
  Err << ProgramName << ": " << text << '\n' << std::flush;
}

void CliRun::Warning(std::string_view text) {
  Err << ProgramName << ": warning: " << text << '\n' << std::flush;
}

// With --quiet nothing is said. When standard output carries script lines or has failed, the word
// goes to standard error without the program-name prefix that Error and Say add.
void CliRun::Word(std::string_view text) {
  if (Options.Quiet) return;
  // Once standard output is gone, what it would have said goes to standard error.
  if (OutTaken() || Out.Failed()) {
    Err << text << '\n' << std::flush;
    return;
  }
  // The newline joins the text before Put, so the line reaches standard output as one piece.
  std::string line(text);
  line += '\n';
  Out.Put(line);
}

void CliRun::Say(std::string_view text) {
  if (Options.Quiet) return;
  Err << ProgramName << ": " << text << '\n' << std::flush;
}

// A signal seen through Stops wins first. Otherwise a negative ExtraStopFd means there is no test
// stop. A zero-timeout poll never blocks, and a poll error (-1) counts as no stop.
bool CliRun::StopArrived() {
  if (Stops.Take()) return true;
  if (ExtraStopFd < 0) return false;
  pollfd p{ExtraStopFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The flag makes the message appear at most once per run, and nothing is said while Out has not
// failed.
void CliRun::NoteOutputLost(std::string_view consequence) {
  if (saidOutputLost_ || !Out.Failed()) return;
  saidOutputLost_ = true;
  Error(Out.Problem() + "; " + std::string(consequence));
}

// Counted(1, "frame", "frames") gives "1 frame"; 0 and 2 both take the plural: "0 frames", "2
// frames".
std::string Counted(long long count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

namespace {

// weakly_canonical resolves the part of a path that exists, so "dir/../out.csv" matches "out.csv"
// even before out.csv exists. Any filesystem error counts as a different name.
bool SameNameAs(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const fs::path cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace

// Clears the previous plan first, so a second call starts over. It stops at the first problem,
// leaving the exports added before it in exports_.
std::string ExportPlan::Resolve(const DecodeOptions& options, std::string_view namingLog) {
  exports_.clear();
  const auto add = [&](ExportKind kind, const ExportAsk& ask) -> std::string {
    if (!ask.Asked) return {};
    const ExportTarget target = ResolveExportTarget(kind, namingLog, {ask.Path, options.OutputDir});
    if (target.Problem == TargetProblem::NotARegularFile) {
      return NotARegularFileText(kind, namingLog);
    }
    if (target.Problem == TargetProblem::NoLog) {
      return std::string(ExportOptionName(kind)) + " has no log to be named after";
    }
    exports_.push_back({kind, target});
    return {};
  };
  // This fixed list sets the order in which exports are written: CSV, table, JSON Lines, then the
  // report.
  for (const auto& [kind, ask] :
       {std::pair{ExportKind::Csv, &options.Csv}, std::pair{ExportKind::Table, &options.Table},
        std::pair{ExportKind::JsonLines, &options.JsonLines}}) {
    if (std::string problem = add(kind, *ask); !problem.empty()) return problem;
  }
  if (options.TlmRecord) {
    // The report has no path of its own, so its target comes from namingLog and --output-dir
    // alone.
    if (std::string problem = add(ExportKind::Report, ExportAsk{true, {}}); !problem.empty()) {
      return problem;
    }
  }
  return {};
}

// Collects every refusal instead of stopping at the first, so one run can report them all.
std::vector<std::string> ExportPlan::ReplacedInputs(const InputFiles& inputs,
                                                    const std::vector<std::string>& inputNames,
                                                    const DataOutput& out) const {
  std::vector<std::string> refusals;
  for (const PlannedExport& e : exports_) {
    if (e.Target.ToStandardOutput) {
      // A standard-output export is refused only when out's descriptor is one of the open input
      // files, e.g. a shell redirecting output onto the log being read.
      if (out.FileDescriptor() >= 0 && inputs.ContainsOpenFile(out.FileDescriptor())) {
        refusals.push_back(
            "standard output is an input of this run; " + std::string(ExportOptionName(e.Kind)) +
            "=- would write into it (choose a file: " + std::string(ExportOptionName(e.Kind)) +
            "=PATH)");
      }
      continue;
    }
    bool replaces = inputs.Contains(e.Target.Path);
    // Once a match is found, the || skips canonicalising the remaining names.
    for (const std::string& name : inputNames)
      replaces = replaces || SameNameAs(e.Target.Path, name);
    if (replaces) refusals.push_back(ReplaceInputText(e.Target.Path, ReplaceInputHint(e.Kind)));
  }
  return refusals;
}

bool ExportPlan::ToStandardOutput() const {
  return std::any_of(exports_.begin(), exports_.end(),
                     [](const PlannedExport& e) { return e.Target.ToStandardOutput; });
}

std::string OutputDirProblem(const DecodeOptions& options) {
  if (options.OutputDir.empty()) return {};
  std::error_code ec;
  // The error_code overload never throws: a missing folder yields its message, and an existing
  // non-folder yields "not a folder".
  const fs::file_status status = fs::status(options.OutputDir, ec);
  if (ec) return "--output-dir " + options.OutputDir + ": " + ec.message();
  if (!fs::is_directory(status)) return "--output-dir " + options.OutputDir + ": not a folder";
  return {};
}

std::vector<int> ExportedRecords(const LoadRun& loader, const TimeRange& range) {
  const std::vector<int> held = RecordRange(loader.FirstRecord(), loader.RecordCount());
  return RecordsWithin(loader.Records(), held, range);
}

void AppendLimitsMember(std::string& members, const CliRun& run, const TelemetryRecord& record,
                        std::span<const int> channels) {
  if (!run.Options.LimitsInForce()) return;
  // All channels are evaluated, then only the line's channels are copied into a zeroed table.
  // Channels not on the line stay at their default state and are not reported as out.
  LimitStates all{};
  run.Limits.Evaluate(record.Values, all);
  // Only the channels of the line: the member says which of its values are out.
  LimitStates shown{};
  for (const int ch : channels) {
    shown[static_cast<std::size_t>(ch)] = all[static_cast<std::size_t>(ch)];
  }
  AppendLimitsJson(members, shown);
}

std::string TlmMissingText(long long n, const LoadRun& loader) {
  const int first = loader.FirstRecord();
  const int last = loader.RecordCount();
  std::string text = "--tlm " + std::to_string(n) + ": ";
  // A first record above 1 means older records have left the store. Otherwise RecordCount is the
  // last number, e.g. 0 gives "there are 0 records".
  if (first > 1) {
    return text + "the run holds records " + std::to_string(first) + " to " + std::to_string(last) +
           " (the older ones have left the store)";
  }
  return text +
         (last == 1 ? "there is 1 record" : "there are " + std::to_string(last) + " records");
}

namespace {

// One export's content to its target; says what became of it.
void Deliver(CliRun& run, const PlannedExport& e, const ContentProducer& produce,
             const InputFiles& inputs) {
  const std::string option(ExportOptionName(e.Kind));
  if (e.Target.ToStandardOutput) {
    // A producer cannot be interrupted, so after a stop or a failure the callback just drops the
    // remaining pieces.
    bool stopped = false;
    if (!run.Out.Failed()) {
      produce([&](std::string_view piece) {
        if (stopped || run.Out.Failed()) return;
        run.Out.Put(piece);
        // Never more than a piece or two in memory, however slow the reader.
        stopped = !run.Out.Drain(JsonPieceSize, run.Stops.Descriptor(), run.ExtraStopFd);
      });
      // Drain with 0 empties what is still queued after the last piece. A stop arriving here also
      // leaves the export incomplete.
      stopped = stopped || !run.Out.Drain(0, run.Stops.Descriptor(), run.ExtraStopFd);
    }
    if (run.Out.Failed() || stopped) {
      run.Outcome.ExportFailed = true;
      // A stop takes precedence in the message over the output's own problem.
      run.Error(option + "=-: " +
                (stopped ? std::string("stopped before it was written whole")
                         : run.Out.Problem() + "; the export is not written whole"));
    }
    return;
  }
  // Inputs are passed again because a file can become an input between planning and writing. That
  // case reuses the refusal text of ReplacedInputs.
  const ExportResult result = WriteExport(e.Target.Path, produce, inputs);
  if (result.Written()) {
    run.Word(result.Path + " has been written");
    return;
  }
  run.Outcome.ExportFailed = true;
  if (result.ReplacesInput) {
    run.Error(ReplaceInputText(result.Path, ReplaceInputHint(e.Kind)));
  } else {
    run.Error("cannot write " + result.Path + ": " + result.Error);
  }
}

// The content is built in full and moved into the producer, then put as a single piece. Only JSON
// Lines streams record by record.
ContentProducer Whole(std::string content) {
  return [text = std::move(content)](const PutPiece& put) { put(text); };
}

}  // namespace

void WriteExports(CliRun& run, const LoadRun& loader, const ExportPlan& plan,
                  const InputFiles& inputs, WriteChoices choices) {
  const DecodeOptions& o = run.Options;
  const std::vector<int> numbers = ExportedRecords(loader, o.Range);
  // An empty --channels list means every channel.
  const std::span<const int> channels =
      o.Channels.empty() ? std::span<const int>(AllChannels) : std::span<const int>(o.Channels);
  const RecordStore& records = loader.Records();
  for (const PlannedExport& e : plan.Exports()) {
    switch (e.Kind) {
      case ExportKind::Csv:
        Deliver(run, e, Whole(FormatCsv(records, numbers, o.DecimalSeparator)), inputs);
        break;
      case ExportKind::Table:
        Deliver(run, e, Whole(FormatTableCsv(records, numbers, channels)), inputs);
        break;
      case ExportKind::JsonLines: {
        if (choices.SkipJsonLines) break;
        JsonExtraMembers limits;
        if (o.LimitsInForce()) {
          // channels is captured by value; it is a span over o.Channels or AllChannels, both of
          // which outlive the export.
          limits = [&run, channels](int, const TelemetryRecord& record, std::string& members) {
            AppendLimitsMember(members, run, record, channels);
          };
        }
        Deliver(
            run, e,
            [&](const PutPiece& put) { StreamJsonLines(records, numbers, channels, limits, put); },
            inputs);
        break;
      }
      case ExportKind::Report: {
        if (choices.SkipReport) break;
        // With no records, the report is refused and counted as NoRecord, not as ExportFailed.
        if (loader.RecordCount() == 0) {
          // A report of an empty slot would be a page of zeros under the log's name.
          run.Outcome.NoRecord = true;
          run.Error("no record to report");
          break;
        }
        // TlmRecord holds a value here because Resolve plans a report only when it is set.
        const TelemetryRecord& record = records[static_cast<int>(*o.TlmRecord)];
        ValueTexts texts;
        // Every channel is formatted for the report, whatever --channels chose.
        for (int ch = 0; ch < ChannelCount; ++ch) {
          texts[static_cast<std::size_t>(ch)] = FormatChannelValue(
              ch, record.Values[static_cast<std::size_t>(ch)], o.DecimalSeparator);
        }
        Deliver(run, e, Whole(FormatTlmReport(record.UnitText, texts)), inputs);
        break;
      }
    }
  }
}

}  // namespace kelvaron
