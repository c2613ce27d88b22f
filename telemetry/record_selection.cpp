/*
 * Turns record numbers into export selections: a consecutive run of numbers, or those candidates
 * whose reception time lies within a time range.
 */
#include "telemetry/record_selection.h"

namespace kelvaron {

std::vector<int> RecordRange(int first, int last) {
  std::vector<int> numbers;
  if (last < first) return numbers;
  numbers.reserve(static_cast<std::size_t>(last - first) + 1);
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<int> RecordsWithin(const RecordStore& records, std::span<const int> candidates,
                               const TimeRange& range) {
  if (!range.Limits()) return {candidates.begin(), candidates.end()};
  std::vector<int> kept;
  for (const int n : candidates) {
    // Numbers the store cannot read are dropped, as are records whose time text does not parse.
    if (!records.Holds(n)) continue;
    const auto time = ParseReceptionTime(records[n].UtcText);
    if (time && range.Holds(*time)) kept.push_back(n);
  }
  return kept;
}

}  // namespace kelvaron
