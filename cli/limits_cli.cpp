/*
 * Reads the limits before a run, checks the --on-alarm program, and then follows each record's
 * values against those limits while the run goes on. ReadLimits and CheckAlarmProgram are checks
 * made before anything is read or written, and either one failing marks a usage error. LimitsWatch
 * takes records in order through Take, which evaluates them into states_; Alarm and the
 * --check-limits lines both read states_. Flush writes the collected lines, CollectAlarms reaps
 * ended programs, and Finish says the count and marks a red value in the outcome.
 */
#include "cli/limits_cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_text.h"
#include "export/table_csv.h"
#include "limits/limits_file.h"
#include "limits/limits_text.h"
#include "telemetry/value_format.h"

namespace kelvaron {

bool ReadLimits(CliRun& run) {
  const DecodeOptions& o = run.Options;
  // Without --limits, --check-limits or --on-alarm, no file is read, run.Limits is left as it is,
  // and the run goes on.
  if (!o.LimitsInForce()) return true;
  const LimitsReadResult result =
      o.LimitsFile.empty() ? ReadLimitsFiles(DefaultLimitsFiles()) : ReadLimitsFile(o.LimitsFile);
  if (!result.Problems.empty()) {
    // At the start of the line, as compilers say them, for an editor to jump to.
    for (const LimitsProblem& problem : result.Problems) {
      run.Err << FormatLimitsProblem(problem) << '\n';
    }
    run.Error(Counted(static_cast<long long>(result.Problems.size()), "problem", "problems") +
              " in the limits; nothing is read or written until they are mended");
    run.Outcome.UsageError = true;
    return false;
  }
  run.Limits = result.Table;
  // An empty table is not an error, only a warning that names the files read, e.g. "no channel has
  // limits (a.ini, b.ini)". When there are no default files, the text says "no limits file"
  // instead.
  if (run.Limits.Empty()) {
    std::string files;
    for (const auto& path : o.LimitsFile.empty()
                                ? DefaultLimitsFiles()
                                : std::vector<std::filesystem::path>{o.LimitsFile}) {
      files += (files.empty() ? "" : ", ") + path.string();
    }
    run.Warning("no channel has limits (" +
                (files.empty() ? std::string("no limits file") : files) +
                "): no value can be out of them");
  }
  return true;
}

bool CheckAlarmProgram(CliRun& run) {
  const std::string& path = run.Options.OnAlarm;
  if (path.empty()) return true;
  struct stat info {};
  std::string problem;
  // The checks go in order: the path exists (stat follows symbolic links), it is a regular file,
  // and this process may execute it. Only the first failure is said.
  if (::stat(path.c_str(), &info) != 0) {
    problem = ErrnoText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
  } else if (::access(path.c_str(), X_OK) != 0) {
    problem = "not executable (" + ErrnoText(errno) + ")";
  }
  if (problem.empty()) return true;
  run.Error("--on-alarm " + path + ": " + problem);
  run.Outcome.UsageError = true;
  return false;
}

LimitsWatch::LimitsWatch(CliRun& run) : run_(run) {
  if (!run.Options.OnAlarm.empty()) alarm_ = std::make_unique<AlarmProgram>(run.Options.OnAlarm);
}

void LimitsWatch::Take(int n, const TelemetryRecord& record, bool listed, bool news) {
  const DecodeOptions& o = run_.Options;
  // Evaluate runs on every record, listed or not, so states_ always holds the levels of the newest
  // record, and the alarm loop below reads them whatever listed is.
  const LimitCounts counts = run_.Limits.Evaluate(record.Values, states_);
  if (listed) {
    ++checked_;
    if (counts.Total() > 0) {
      ++recordsOut_;
      yellow_ += counts.Yellow;
      red_ += counts.Red;
      if (o.CheckLimits) {
        AppendLimitLines(lines_, n, record, states_, run_.Limits, o.DecimalSeparator);
      }
    }
  }
  // A program starts only on the change to red, so a channel that stays red over several records
  // starts one program. wasRed_ is updated even for records that are not news, so old records set
  // the starting state without raising alarms.
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const LimitBound bound = states_[static_cast<std::size_t>(ch)];
    const bool red = LevelOf(bound) == LimitLevel::Red;
    bool& was = wasRed_[static_cast<std::size_t>(ch)];
    if (red && !was && news && alarm_) Alarm(n, record, ch, bound);
    was = red;
  }
}

void LimitsWatch::Alarm(int n, const TelemetryRecord& record, int channel, LimitBound bound) {
  AlarmFacts facts;
  facts.Record = n;
  facts.Utc = TableUtcText(record.UtcText);
  facts.Channel = ChannelTable[static_cast<std::size_t>(channel)].Name;
  facts.Value = FormatChannelValue(channel, record.Values[static_cast<std::size_t>(channel)],
                                   run_.Options.DecimalSeparator);
  facts.Level = LimitLevelName(LevelOf(bound));
  facts.Bound = FormatLimitBound(run_.Limits, channel, bound);
  // A program that cannot be started is only a warning, and the record is still taken.
  if (const std::string problem = alarm_->Start(facts); !problem.empty()) {
    run_.Warning(problem + "; the session goes on");
  }
}

void LimitsWatch::Flush() {
  if (lines_.empty()) return;
  // When the check lines go to standard output, a failed write marks the export failed, and once
  // Out has failed, no further Put is tried.
  if (run_.OutCarriesChecks) {
    if (!run_.Out.Failed()) run_.Out.Put(lines_);
    if (run_.Out.Failed()) {
      run_.Outcome.ExportFailed = true;
      run_.NoteOutputLost("the --check-limits lines are no longer written");
    }
  } else {
    run_.Err << lines_ << std::flush;
  }
  lines_.clear();
}

void LimitsWatch::CollectAlarms() {
  if (!alarm_) return;
  for (const std::string& failure : alarm_->Collect()) {
    run_.Warning("--on-alarm: " + failure + "; the session goes on");
  }
}

void LimitsWatch::Finish() {
  Flush();
  CollectAlarms();
  // With only --limits or --on-alarm, no count is said, and a red value leaves the outcome
  // unchanged.
  if (!run_.Options.CheckLimits) return;
  if (red_ > 0) run_.Outcome.RedValue = true;
  const std::string in = " in " + Counted(checked_, "record", "records");
  if (yellow_ + red_ == 0) {
    run_.Say("no value out of limits" + in);
    return;
  }
  // For example, yellow_ 2, red_ 0 and recordsOut_ 1 give "2 values out of limits in 1 record: 2
  // yellow, 0 red".
  run_.Say(Counted(yellow_ + red_, "value", "values") + " out of limits in " +
           Counted(recordsOut_, "record", "records") + ": " + std::to_string(yellow_) +
           " yellow, " + std::to_string(red_) + " red");
}

}  // namespace kelvaron
