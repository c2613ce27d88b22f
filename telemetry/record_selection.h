#pragma once

// Which records and channels an export writes. Records are chosen by number, as the store
// numbers them, so a selection keeps the numbers of the whole load (record 17 of a time range
// is still "17"), and a store that does not start at record 1 fits as it is: whoever reads
// the store asks it for each number. Channels are chosen by index; ascending indexes are the
// table's column order.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "telemetry/channel_table.h"
#include "telemetry/reception_time.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// Every channel, 0 to 158: the columns of an export that is not limited to some.
inline constexpr std::array<int, ChannelCount> AllChannels = [] {
  std::array<int, ChannelCount> all{};
  for (int ch = 0; ch < ChannelCount; ++ch) all[static_cast<std::size_t>(ch)] = ch;
  return all;
}();

// Record numbers first to last, both included; empty when last < first.
std::vector<int> RecordRange(int first, int last);

// Reception times to keep, both bounds included; a missing bound leaves that side open.
struct TimeRange {
  std::optional<ReceptionTime> From;
  std::optional<ReceptionTime> To;

  bool Limits() const { return From.has_value() || To.has_value(); }
  bool Holds(ReceptionTime time) const { return (!From || time >= *From) && (!To || time <= *To); }
};

// The numbers among candidates (in their order) whose record's reception time, read from its
// time text as the table writes it, lies within range. When range limits the time, a record
// without a time is left out; an open range keeps every candidate.
std::vector<int> RecordsWithin(const RecordStore& records, std::span<const int> candidates,
                               const TimeRange& range);

}  // namespace kelvaron
