/*
 * Checks and evaluates per-channel limits. Set, Remove and Overlay change sections_, the limits as
 * files gave them, and each then calls Rebuild. Rebuild derives entries_, a compact list of only
 * the channels with limits, and entryOf_, which maps a channel to its entry. Check and Evaluate
 * read only entries_ and entryOf_, so they are correct only after Rebuild has run.
 */
#include "limits/limits.h"

#include <cmath>
#include <limits>

namespace kelvaron {

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

bool ValidChannel(int channel) {
  return channel >= 0 && channel < ChannelCount;
}

}  // namespace

std::optional<double> ChannelLimits::Value(LimitBound bound) const {
  switch (bound) {
    case LimitBound::RedLow:
      return RedLow;
    case LimitBound::YellowLow:
      return YellowLow;
    case LimitBound::YellowHigh:
      return YellowHigh;
    case LimitBound::RedHigh:
      return RedHigh;
    case LimitBound::Alarm:
      // The alarm state comes back as 0.0 or 1.0.
      if (Alarm) return static_cast<double>(*Alarm);
      return std::nullopt;
    case LimitBound::None:
      break;
  }
  return std::nullopt;
}

bool LimitsFit(int channel, const ChannelLimits& limits) {
  if (!ValidChannel(channel)) return false;
  const bool hasBound = limits.RedLow || limits.YellowLow || limits.YellowHigh || limits.RedHigh;
  if (IsFlagChannel(channel))
    return !hasBound && (!limits.Alarm || *limits.Alarm == 0 || *limits.Alarm == 1);
  // A value channel never takes an alarm.
  if (limits.Alarm) return false;
  // The given bounds, low to high, must be finite and never decrease.
  double below = -Infinity;
  // Unset bounds are skipped and equal bounds pass. RedLow 1, YellowHigh 5, RedHigh 4 fails
  // because 4 is below 5, and a NaN or infinite bound fails isfinite.
  for (const std::optional<double>& bound :
       {limits.RedLow, limits.YellowLow, limits.YellowHigh, limits.RedHigh}) {
    if (!bound) continue;
    if (!std::isfinite(*bound) || *bound < below) return false;
    below = *bound;
  }
  return true;
}

bool LimitsTable::Set(int channel, const ChannelLimits& limits) {
  if (!LimitsFit(channel, limits)) return false;
  // An empty section is stored too; Find then returns it, but Rebuild gives it no entry.
  sections_[static_cast<std::size_t>(channel)] = limits;
  Rebuild();
  return true;
}

void LimitsTable::Remove(int channel) {
  if (!ValidChannel(channel)) return;
  // Unlike an empty section, a removed one does not switch off an earlier table's limits when this
  // table is overlaid.
  sections_[static_cast<std::size_t>(channel)].reset();
  Rebuild();
}

const ChannelLimits* LimitsTable::Find(int channel) const {
  if (!ValidChannel(channel)) return nullptr;
  const auto& section = sections_[static_cast<std::size_t>(channel)];
  return section ? &*section : nullptr;
}

void LimitsTable::Overlay(const LimitsTable& later) {
  for (std::size_t c = 0; c < sections_.size(); ++c) {
    // The whole section is copied, not merged bound by bound: an earlier RedHigh 5 overlaid with a
    // section holding only YellowHigh 3 leaves only YellowHigh 3.
    if (later.sections_[c]) sections_[c] = later.sections_[c];
  }
  Rebuild();
}

std::vector<int> LimitsTable::LimitedChannels() const {
  std::vector<int> channels;
  channels.reserve(entries_.size());
  for (const Entry& e : entries_) channels.push_back(e.Channel);
  return channels;
}

LimitBound LimitsTable::Check(int channel, double value) const {
  if (!ValidChannel(channel)) return LimitBound::None;
  // entryOf_ finds the entry directly, without searching entries_.
  const int index = entryOf_[static_cast<std::size_t>(channel)];
  return index < 0 ? LimitBound::None : entries_[static_cast<std::size_t>(index)].Check(value);
}

LimitCounts LimitsTable::Evaluate(std::span<const double, ChannelCount> values,
                                  LimitStates& states) const {
  // Channels without limits get no entry, so this reset is what leaves them None.
  states.fill(LimitBound::None);
  LimitCounts counts;
  for (const Entry& e : entries_) {
    const LimitBound bound = e.Check(values[static_cast<std::size_t>(e.Channel)]);
    states[static_cast<std::size_t>(e.Channel)] = bound;
    const LimitLevel level = LevelOf(bound);
    counts.Yellow += level == LimitLevel::Yellow ? 1 : 0;
    counts.Red += level == LimitLevel::Red ? 1 : 0;
  }
  return counts;
}

// This runs after every change, so entries_ and entryOf_ always mirror sections_; operator==
// compares sections_ alone.
void LimitsTable::Rebuild() {
  entries_.clear();
  entryOf_.fill(-1);
  for (int c = 0; c < ChannelCount; ++c) {
    const auto& section = sections_[static_cast<std::size_t>(c)];
    if (!section || section->Empty()) continue;
    entryOf_[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(entries_.size());
    // A value is never below -Infinity or above Infinity, and never equal to NaN, so a missing
    // bound or alarm never fires. Flag alarm 1 with value 1.0 gives Alarm, and value 0.0 gives
    // None. A NaN value fails every comparison and gives None.
    entries_.push_back({section->Alarm ? static_cast<double>(*section->Alarm)
                                       : std::numeric_limits<double>::quiet_NaN(),
                        section->RedLow.value_or(-Infinity), section->YellowLow.value_or(-Infinity),
                        section->YellowHigh.value_or(Infinity), section->RedHigh.value_or(Infinity),
                        c});
  }
}

}  // namespace kelvaron
