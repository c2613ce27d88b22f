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

// A fixed table of 10000 record slots, allocated once and never cleared. Records are numbered
// from 1 as they come, since the start of an Open. An Open of files keeps the first 10000; a
// live session or a follow keeps the newest 10000 instead: record n then takes the slot of
// record n - 10000, which leaves. A slot keeps whatever an earlier record left in it.
class RecordStore {
 public:
  static constexpr int Size = 10000;

  RecordStore() : slots_(std::make_unique<std::array<TelemetryRecord, Size>>()) {}

  // Numbering starts again at 1; the slots keep what they hold until records overwrite them.
  void Restart(bool keepNewest) {
    first_ = 1;
    last_ = 0;
    keepNewest_ = keepNewest;
  }
  // The slot of the next record, or nullptr when the store is full and keeps the first.
  TelemetryRecord* Append() {
    if (last_ - first_ + 1 >= Size) {
      if (!keepNewest_) return nullptr;
      ++first_;
    }
    return &(*this)[++last_];
  }

  // The numbers of the records held: First() to Last(); Last() is 0 before the first record.
  int First() const { return first_; }
  int Last() const { return last_; }
  int Count() const { return last_ - first_ + 1; }
  // Whether n names a slot to read: 1 to 10000 until the oldest records have left (a slot above
  // Last() keeps what an earlier Open left), then the records held.
  bool Holds(int n) const { return first_ == 1 ? IsSlot(n) : n >= first_ && n <= last_; }
  bool KeepsNewest() const { return keepNewest_; }

  // Slot 1 to 10000 in the first 10000 records; record n's slot later on.
  static constexpr bool IsSlot(int n) { return n >= 1 && n <= Size; }
  const TelemetryRecord& operator[](int n) const {
    return (*slots_)[static_cast<std::size_t>((n - 1) % Size)];
  }
  TelemetryRecord& operator[](int n) { return (*slots_)[static_cast<std::size_t>((n - 1) % Size)]; }

 private:
  std::unique_ptr<std::array<TelemetryRecord, Size>> slots_;
  int first_ = 1;
  int last_ = 0;
  bool keepNewest_ = false;
};

}  // namespace kelvaron
