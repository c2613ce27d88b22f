#pragma once

// The inverse of decoding: channel values written into the fields of a telemetry frame by the
// channel table, for the log generator and the tests.
//
//  - A scaled channel's field gets round((value - Offset) / Scale), a whole channel's field
//    round(value), halves away from zero, clamped to the field's range (0 to 255, -32768 to
//    32767, 0 to 65535, 0 to 4294967295); NaN gives 0. Decoding gives the value back within
//    half a scale step, a whole value exactly.
//  - A flag channel sets its bit of the shared word when its value is not 0 and clears it
//    when it is 0; the word's other bits stay.
//  - A frame is written in channel order, and every flag word's own channel comes before its
//    flag channels. So where both are given, the flag channels win: the word's channel gives
//    only the bits that no flag channel covers. SetFlagWord gives values that agree.

#include <array>
#include <cstdint>
#include <span>

#include "telemetry/channel_table.h"

namespace kelvaron {

// The information field, slots 18 to 243: index 0 is slot 18 and index 1 the unit mark.
inline constexpr std::size_t InfoFieldLength = TelemetryLastSlot - TelemetryFirstSlot + 1;
using InfoField = std::array<std::uint8_t, InfoFieldLength>;
using InfoSpan = std::span<std::uint8_t, InfoFieldLength>;
using ChannelValues = std::array<double, ChannelCount>;

constexpr std::size_t InfoIndexOfSlot(int slot) {
  return static_cast<std::size_t>(slot - TelemetryFirstSlot);
}

// Writes one channel's value into its field of info.
void EncodeChannel(InfoSpan info, Channel channel, double value);

// Writes all 159 channels in channel order into slots 36 to 243 of info; the bytes before them
// (the unit mark among them) stay as they are.
void EncodeChannels(const ChannelValues& values, InfoSpan info);

// A whole information field: the channels, the unit mark, and zeros in the other bytes.
InfoField EncodeTelemetryFrame(const ChannelValues& values, std::uint8_t unitMark = UnitAMark);

// Sets the channel of a flag word and each of its flag channels to what decoding the bit
// pattern gives: the word signed for an s16 field, 0 or 1 for each flag.
void SetFlagWord(ChannelValues& values, Channel word, std::uint32_t pattern);

}  // namespace kelvaron
