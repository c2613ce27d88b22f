#pragma once

// Texts of limits for the front ends: the lines of kelvaron-decode --check-limits, a bound for
// a tooltip, and the "limits" member of a JSON Lines record.

#include <string>
#include <string_view>

#include "limits/limits.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// "red_low", "yellow_low", "yellow_high", "red_high", "alarm"; empty for None.
std::string_view LimitBoundName(LimitBound bound);
// "yellow", "red"; empty for None.
std::string_view LimitLevelName(LimitLevel level);

// The bound with its number, "red_high=3.5" (the shortest text that reads back to the same
// double) or "alarm=1"; empty when the channel has no such bound.
std::string FormatLimitBound(const LimitsTable& table, int channel, LimitBound bound);

// One line of --check-limits, without its line end, fields separated by tabs:
//   record  utc  channel  value  level  bound
// utc as the table export writes it (empty when the record has no time), the value as the
// grid shows it, e.g. "17\t2014-05-10T12:34:56.789Z\tSYSTEM_PIC_V\t3.52\tred\tred_high=3.5".
std::string FormatLimitLine(int recordNumber, const TelemetryRecord& record, int channel,
                            LimitBound bound, const LimitsTable& table, char decimalSeparator);

// Appends a line (ending "\n") for every channel out of limits in states, in channel order;
// states is what table.Evaluate gave for the record. Returns the number of lines.
int AppendLimitLines(std::string& out, int recordNumber, const TelemetryRecord& record,
                     const LimitStates& states, const LimitsTable& table, char decimalSeparator);

// Appends "limits":{"NAME":"red_high",...}: the channels out of limits in states, in channel
// order, each with the bound it is beyond; "limits":{} when none is. Channel names need no
// escaping.
void AppendLimitsJson(std::string& out, const LimitStates& states);

}  // namespace kelvaron
