#include "loader/mission_filter.h"

#include <algorithm>
#include <chrono>

#include "telemetry/reception_time.h"

namespace kelvaron {

namespace {

// Times outside years 1970 to 9999 cannot be written in the text form.
constexpr std::uint64_t MaxBinaryTimeMs = 253402300800000ULL;

// Whether the source address text contains the mission callsign, as a search in
// SourceAddressText() would tell, but from the slots themselves: this runs for every frame of
// a log. The callsign has no blank and the "-SSID" part no letter, so it can only stand at the
// first or second of the six callsign characters; a character is its slot's byte shifted right
// by one bit, so bit 0 of each byte is left out of the comparison.
bool HasMissionSource(const FrameBuffer& buffer) {
  static_assert(MissionCallsign.size() == 5);
  constexpr auto Pattern = [] {
    std::uint64_t pattern = 0;
    for (std::size_t i = 0; i < MissionCallsign.size(); ++i) {
      pattern |= std::uint64_t{static_cast<std::uint8_t>(MissionCallsign[i] << 1)} << (8 * i);
    }
    return pattern;
  }();
  constexpr std::uint64_t Mask = 0xFEFEFEFEFEULL;
  std::uint64_t slots = 0;  // slots 9 to 14, the first in the lowest byte
  for (int i = 0; i < 6; ++i) slots |= std::uint64_t{buffer[9 + i]} << (8 * i);
  return (slots & Mask) == Pattern || ((slots >> 8) & Mask) == Pattern;
}

}  // namespace

FrameKind ClassifyFrame(const KissReader& reader, FrameEnd end) {
  const FrameBuffer& buffer = reader.Buffer();
  if (buffer[1] == ReceptionTimeCommand) return FrameKind::ReceptionTime;
  // A data frame counts only with its own source address, complete.
  const int length = reader.FrameLength();
  if (end != FrameEnd::Complete || length - 1 < 15) return FrameKind::Other;
  if (!HasMissionSource(buffer)) return FrameKind::Other;
  // Slots past the frame's end hold an earlier frame's bytes, never this frame's fields.
  if (length - 1 < LastTelemetrySlot) return FrameKind::ShortMission;
  return FrameKind::Mission;
}

std::string SourceAddressText(const FrameBuffer& buffer) {
  std::string text;
  for (int slot = 9; slot <= 14; ++slot) text += static_cast<char>(buffer[slot] >> 1);
  const auto first = text.find_first_not_of(' ');
  text = first == std::string::npos ? std::string()
                                    : text.substr(first, text.find_last_not_of(' ') - first + 1);
  const int ssid = (buffer[15] & 0x1E) / 2;
  if (ssid > 0) text += '-' + std::to_string(ssid);
  return text;
}

std::span<const std::uint8_t> Ax25Bytes(const KissReader& reader, FrameEnd end) {
  const int length = reader.FrameLength();
  const int last = std::min(end == FrameEnd::Complete ? length - 1 : length, FrameSlots);
  return {reader.Buffer().SlotData(2), static_cast<std::size_t>(std::max(last - 1, 0))};
}

std::span<const std::uint8_t> TimeFrameText(const KissReader& reader, FrameEnd end) {
  // The text runs from slot 2 to just before the closing FEND, or to the last slot of a cut
  // frame.
  return Ax25Bytes(reader, end);
}

std::string ReceptionTimeText(std::string_view text) {
  if (text.find("UTC") != std::string_view::npos)
    return std::string(text.substr(0, text.find(';')));
  if (text.size() != 8) return {};
  std::uint64_t ms = 0;
  for (const char c : text) ms = (ms << 8) | static_cast<std::uint8_t>(c);
  if (ms >= MaxBinaryTimeMs) return {};
  using namespace std::chrono;
  return FormatReceptionTime(sys_time<milliseconds>(milliseconds(ms)));
}

}  // namespace kelvaron
