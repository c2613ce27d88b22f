#include "cli/run_outcome.h"

#include <algorithm>

namespace kelvaron {

int ExitStatusOf(const RunOutcome& outcome) {
  if (outcome.UsageError) return ExitUsage;
  if (outcome.InputUnreadable || outcome.Stopped || outcome.NoRecord || outcome.TlmMissing ||
      outcome.ExportFailed || outcome.NotRecorded || outcome.NotShared) {
    return ExitFailed;
  }
  if (outcome.RedValue) return ExitRedValue;
  return ExitOk;
}

TlmCheck CheckTlmRecord(long long n, int first, int last) {
  // With no record at all, the first number is no usage error: there is nothing to report,
  // which the run says as for any export without a record.
  return n >= first && n <= std::max(last, first) ? TlmCheck::Fine : TlmCheck::NotHeld;
}

bool ApplyTlmRule(TlmCheck check, bool knownBeforeWriting, RunOutcome& outcome) {
  if (check == TlmCheck::Fine) return true;
  if (knownBeforeWriting) {
    outcome.UsageError = true;
    return false;
  }
  outcome.TlmMissing = true;
  return true;
}

}  // namespace kelvaron
