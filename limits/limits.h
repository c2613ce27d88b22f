#pragma once

// Limits of channel values and their evaluation, record by record. A value channel may have
// any of four bounds, red_low <= yellow_low <= yellow_high <= red_high; a flag channel (a bit
// of a status word in the channel table) may have an alarm state, 0 or 1, that is red. Values
// are compared at full precision: a value equal to a bound is within it, a value strictly
// beyond is out. Red is checked before yellow, so a value below red_low is red_low even
// though it is below yellow_low too. A NaN is never out of limits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "telemetry/channel_table.h"

namespace kelvaron {

// Which bound a value is beyond; None for a value within its limits or a channel without any.
enum class LimitBound : std::uint8_t { None, RedLow, YellowLow, YellowHigh, RedHigh, Alarm };
enum class LimitLevel : std::uint8_t { None, Yellow, Red };

constexpr LimitLevel LevelOf(LimitBound bound) {
  switch (bound) {
    case LimitBound::YellowLow:
    case LimitBound::YellowHigh:
      return LimitLevel::Yellow;
    case LimitBound::RedLow:
    case LimitBound::RedHigh:
    case LimitBound::Alarm:
      return LimitLevel::Red;
    case LimitBound::None:
      break;
  }
  return LimitLevel::None;
}

// A flag channel is one bit of a status word: its values are 0 and 1.
constexpr bool IsFlagChannel(int channel) {
  return channel >= 0 && channel < ChannelCount &&
         ChannelTable[static_cast<std::size_t>(channel)].Bit >= 0;
}

// The limits of one channel, as its section of a limits file gives them. No bound and no
// alarm means no limits.
struct ChannelLimits {
  std::optional<double> RedLow;
  std::optional<double> YellowLow;
  std::optional<double> YellowHigh;
  std::optional<double> RedHigh;
  std::optional<int> Alarm;  // 0 or 1, flag channels only

  bool Empty() const { return !RedLow && !YellowLow && !YellowHigh && !RedHigh && !Alarm; }
  // The number of a bound (the alarm state for Alarm); nothing for None or an unset bound.
  std::optional<double> Value(LimitBound bound) const;

  bool operator==(const ChannelLimits&) const = default;
};

// Whether the limits suit the channel: bounds finite and in order on a value channel, only
// an alarm of 0 or 1 on a flag channel.
bool LimitsFit(int channel, const ChannelLimits& limits);

// What a record's values are: one bound per channel, indexed by channel number.
using LimitStates = std::array<LimitBound, ChannelCount>;

struct LimitCounts {
  int Yellow = 0;
  int Red = 0;

  int Total() const { return Yellow + Red; }
  bool operator==(const LimitCounts&) const = default;
};

// The limits in force: a section per channel that a limits file names (a section may be
// empty, which switches an earlier file's limits of that channel off), and a compact list of
// only the channels with limits, which evaluation walks.
class LimitsTable {
 public:
  LimitsTable() { entryOf_.fill(-1); }

  // Sets the channel's section, replacing what it had. Limits that do not fit the channel
  // (LimitsFit), or a channel number out of range, change nothing and give false.
  bool Set(int channel, const ChannelLimits& limits);
  // Takes the channel's section away.
  void Remove(int channel);
  // The channel's section; nullptr when it has none.
  const ChannelLimits* Find(int channel) const;
  // Every section of later replaces this table's section of the same channel entirely;
  // channels that later has no section for keep theirs.
  void Overlay(const LimitsTable& later);

  // Whether no channel has any limit.
  bool Empty() const { return entries_.empty(); }
  int LimitedChannelCount() const { return static_cast<int>(entries_.size()); }
  // The channels with limits, in channel order.
  std::vector<int> LimitedChannels() const;

  // One value of one channel; None for a channel without limits.
  LimitBound Check(int channel, double value) const;
  // A whole record: fills states for every channel and counts the values out of limits.
  LimitCounts Evaluate(std::span<const double, ChannelCount> values, LimitStates& states) const;

  bool operator==(const LimitsTable& other) const { return sections_ == other.sections_; }

 private:
  // Absent bounds are infinite and an absent alarm is NaN, so one test suits every channel.
  struct Entry {
    double Alarm;
    double RedLow;
    double YellowLow;
    double YellowHigh;
    double RedHigh;
    int Channel;

    LimitBound Check(double value) const {
      if (value == Alarm) return LimitBound::Alarm;
      if (value < RedLow) return LimitBound::RedLow;
      if (value > RedHigh) return LimitBound::RedHigh;
      if (value < YellowLow) return LimitBound::YellowLow;
      if (value > YellowHigh) return LimitBound::YellowHigh;
      return LimitBound::None;
    }
  };

  void Rebuild();

  std::array<std::optional<ChannelLimits>, ChannelCount> sections_{};
  std::vector<Entry> entries_;                        // channel order
  std::array<std::int16_t, ChannelCount> entryOf_{};  // index into entries_, or -1
};

}  // namespace kelvaron
