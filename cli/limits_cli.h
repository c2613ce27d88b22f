#pragma once

// The limits of channel values on the command line: the limits files read before a run starts,
// the --check-limits lines and their count, and the --on-alarm program started when a value
// turns red. Limits are in force only when --limits, --check-limits or --on-alarm is given.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_run.h"
#include "limits/alarm_program.h"
#include "limits/limits.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// Reads the limits the options put in force into run.Limits: the file of --limits, or the
// program's and then the user's limits.ini. Every problem is said as "FILE:LINE: message";
// false when there was one (a usage error: nothing is read or written then).
bool ReadLimits(CliRun& run);

// Whether the --on-alarm program can be started; its problem said (a usage error) when not.
bool CheckAlarmProgram(CliRun& run);

// The limits of a run's records, taken one by one in order: the --check-limits lines (to
// standard output, or to standard error when an export holds standard output), their count,
// and with --on-alarm the program started for every channel of a new record that is red when
// it was not in the record before.
class LimitsWatch {
 public:
  explicit LimitsWatch(CliRun& run);

  // Record n. listed: it counts for --check-limits (within --from/--to); news: it arrived in
  // this run (a followed log's records at the start are no news and raise no alarm).
  void Take(int n, const TelemetryRecord& record, bool listed, bool news);
  // The records start over (a followed log read again): the record before is forgotten.
  void Restart() { wasRed_.fill(false); }
  // Writes the lines taken since the last call.
  void Flush();
  // Collects alarm programs that ended; a failure is said, and the run goes on.
  void CollectAlarms();
  bool AlarmsRunning() const { return alarm_ && alarm_->Running() > 0; }
  // The count line ("18 values out of limits in 18 records: 17 yellow, 1 red"); a red value
  // makes the exit status 3.
  void Finish();

  std::int64_t RecordsChecked() const { return checked_; }

 private:
  void Alarm(int n, const TelemetryRecord& record, int channel, LimitBound bound);

  CliRun& run_;
  std::unique_ptr<AlarmProgram> alarm_;
  std::array<bool, ChannelCount> wasRed_{};
  LimitStates states_{};
  std::string lines_;
  std::int64_t checked_ = 0;
  std::int64_t recordsOut_ = 0;  // records with a value out of limits
  std::int64_t yellow_ = 0;
  std::int64_t red_ = 0;
};

}  // namespace kelvaron
