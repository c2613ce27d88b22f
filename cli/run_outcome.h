#pragma once

// What happened in a run of kelvaron-decode, and the exit status it gives: one place for every
// mode (logs, a live session, a follow), so that the same event never gives two statuses.
//
//   0  done
//   1  a log could not be read, no record to export, an export or the record log could not
//      be written (a frame not recorded), standard output lost while it carried an export or
//      the summary, a stop before the logs were read; in a live run, no record N for --tlm N;
//      frames to share that could neither be sent nor kept (a spool folder that cannot be
//      written)
//   2  usage: the command line, a file named on it that cannot serve (a FIFO as the record
//      log, an --on-alarm program that cannot run), an export with nowhere to go, a limits
//      file with a bad line, an incomplete sharing setting; also no record N for --tlm N in the
//      logs of a run that knows its records before it writes anything
//   3  --check-limits saw a red value, and nothing gave 1 or 2: a failure says more than an
//      alarm, so a script that sees 3 knows the check itself went through

#include <cstdint>

namespace kelvaron {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
// --check-limits saw a value beyond its red limits.
inline constexpr int ExitRedValue = 3;

// The older name of status 1, for callers that write exports.
inline constexpr int ExitExportFailed = ExitFailed;

struct RunOutcome {
  bool UsageError = false;
  bool InputUnreadable = false;  // a log, the record log's records, standard input
  bool Stopped = false;          // a stop signal before the logs were read to their end
  bool NoRecord = false;         // exports asked for and no record (in the range) to put in them
  bool TlmMissing = false;       // no record N for --tlm N, known only at the end
  bool ExportFailed = false;     // an export not written, or standard output lost under one
  bool NotRecorded = false;      // a frame received was not written to the record log
  bool NotShared = false;        // frames to share lost: the spool was in memory, the run ended
  bool RedValue = false;         // --check-limits saw a red value
};

int ExitStatusOf(const RunOutcome& outcome);

// The rule of --tlm N, the same in every mode: N must be one of the records the run holds,
// first to last (with no record at all, the first number passes and the report says there is
// no record to report). A run that knows its records before it writes anything (logs read whole)
// refuses a missing N as a usage error and writes nothing; a live run knows them only at its
// end, writes the other exports and fails with status 1.
enum class TlmCheck : std::uint8_t { Fine, NotHeld };
TlmCheck CheckTlmRecord(long long n, int first, int last);
// Records the outcome of a missing N; returns whether the other exports are still written.
bool ApplyTlmRule(TlmCheck check, bool knownBeforeWriting, RunOutcome& outcome);

}  // namespace kelvaron
