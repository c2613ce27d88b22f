#pragma once

// Choosing channels by name: the text of a channel list ("TIGER_BVMON_BATT,SYSTEM_*"), the
// closest names to a name that matches nothing, and the list of every channel with its kind.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// What a channel holds: a scaled reading shown with two decimals, one flag bit of a field, or
// a whole number (a counter, a raw field).
enum class ChannelKind : std::uint8_t { Scaled, Integer, Flag };

ChannelKind KindOf(int channel);
// "scaled", "integer" or "flag".
std::string_view ChannelKindName(ChannelKind kind);

struct ChannelListResult {
  std::vector<int> Channels;  // ascending channel indexes, each once; empty on a problem
  std::string Problem;        // what is wrong with the list, in words; empty when it is fine
  bool Ok() const { return Problem.empty(); }
};

// Reads a comma-separated list of channel names and shell-style patterns ("*", "?", "[...]",
// a backslash quoting the next character), blanks around an item ignored. Names match exactly
// (case counts). The channels come out in channel order without duplicates, whatever the order
// of the list. An empty item, a name that is no channel and a pattern that matches none are
// problems; the problem names the closest channels.
ChannelListResult ParseChannelList(std::string_view list);

// Up to count channel names closest to text by edit distance (letters compared without case;
// a pattern's "*" stands for any run of characters and "?" or "[...]" for any one), closest
// first, channel order among equals.
std::vector<std::string_view> ClosestChannelNames(std::string_view text, std::size_t count = 3);

// One line per channel, tab-separated, after the header "index\tname\tunit\tkind": the index
// from 0, the name, the unit (empty where there is none) and the kind. Lines end with LF.
std::string FormatChannelListing();

}  // namespace kelvaron
