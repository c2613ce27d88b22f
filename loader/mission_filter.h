#pragma once

// Which frames of a log matter, and what they say. Reception-time frames (command byte 9)
// carry text such as "2014/05/10 12:34:56.789 UTC;1;2;3"; the part before the first ";" is
// the time of the data frames that follow. A reception-time frame of exactly 8 bytes without
// "UTC" is a big-endian count of milliseconds since 1970 (as gr-satellites writes them) and
// gives the same text form. Every other command byte marks a data frame, which is a mission
// frame when it is complete and its source address contains "Q7ZXV", and becomes a record
// when it also holds every telemetry field. Slot 19 of a mission frame is the unit mark
// (0 unit A, 255 unit B).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "loader/kiss_reader.h"
#include "telemetry/channel_table.h"

namespace kelvaron {

inline constexpr std::string_view MissionCallsign = "Q7ZXV";
inline constexpr std::uint8_t ReceptionTimeCommand = 9;

inline constexpr std::string_view UnitAText = "UNIT A";
inline constexpr std::string_view UnitBText = "UNIT B";

// The last slot that the telemetry fields read: a complete mission frame must reach it.
inline constexpr int LastTelemetrySlot = [] {
  int slot = UnitMarkSlot;
  for (const ChannelInfo& info : ChannelTable) {
    const int width = info.Kind == FieldKind::U8 ? 1 : info.Kind == FieldKind::U32BE ? 4 : 2;
    slot = slot > info.Slot + width - 1 ? slot : info.Slot + width - 1;
  }
  return slot;
}();
static_assert(LastTelemetrySlot == 243);

enum class FrameKind : std::uint8_t {
  ReceptionTime,
  Other,         // cut, too short for an address, or another station's
  ShortMission,  // a mission frame too short to hold every telemetry field
  Mission,       // a mission frame that becomes a record
};

FrameKind ClassifyFrame(const KissReader& reader, FrameEnd end);

// The source address in slots 9 to 15, e.g. "Q7ZXV-1", whatever the frame's length.
std::string SourceAddressText(const FrameBuffer& buffer);

// The bytes of a frame from the destination address to the end of its information field (the
// slots before the closing FEND; a frame longer than the buffer keeps its first 512 slots).
std::span<const std::uint8_t> Ax25Bytes(const KissReader& reader, FrameEnd end);

// The text of a reception-time frame (the slots after the command byte), and the time text
// it stands for: "" when it holds neither "UTC" nor a binary time.
std::span<const std::uint8_t> TimeFrameText(const KissReader& reader, FrameEnd end);
std::string ReceptionTimeText(std::string_view frameText);

// The unit a mission frame's mark sets: UnitAText, UnitBText, or empty for no change.
constexpr std::string_view UnitOfMark(std::uint8_t mark) {
  return mark == 0 ? UnitAText : mark == 255 ? UnitBText : std::string_view();
}

}  // namespace kelvaron
