#pragma once

// Decoded records: what the loader produces and the viewer and the exports read.

#include <array>
#include <memory>
#include <string>

#include "telemetry/channel_table.h"

namespace kelvaron {

struct TelemetryRecord {
  std::string UtcText;   // the time text in force when the frame was read, possibly empty
  std::string UnitText;  // the unit in force when the frame was read ("UNIT A", "UNIT B" or empty)
  std::array<double, ChannelCount> Values{};
};

// Fixed table of 10000 records numbered 1 to 10000, allocated once and never cleared: a
// slot above the record count keeps whatever an earlier load left in it.
class RecordStore {
 public:
  static constexpr int Size = 10000;

  RecordStore() : slots_(std::make_unique<std::array<TelemetryRecord, Size>>()) {}

  static constexpr bool IsSlot(int n) { return n >= 1 && n <= Size; }
  const TelemetryRecord& operator[](int n) const {
    return (*slots_)[static_cast<std::size_t>(n - 1)];
  }
  TelemetryRecord& operator[](int n) { return (*slots_)[static_cast<std::size_t>(n - 1)]; }

 private:
  std::unique_ptr<std::array<TelemetryRecord, Size>> slots_;
};

}  // namespace kelvaron
