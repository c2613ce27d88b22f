/*
 * Builds KISS frames into a caller's byte vector. AppendKissFrame wraps a command byte and payload
 * between FENDs, escaping both through AppendKissEscaped, and AppendTimeFrame frames text under
 * ReceptionTimeCommand.
 */
#include "loader/kiss_writer.h"

#include <algorithm>

#include "loader/kiss_reader.h"
#include "loader/mission_filter.h"

namespace kelvaron {

void AppendKissEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    // Each FEND or FESC grows to two bytes, so the reserve's estimate is only a lower bound.
    if (byte == FEND) {
      out.push_back(FESC);
      out.push_back(TFEND);
    } else if (byte == FESC) {
      out.push_back(FESC);
      out.push_back(TFESC);
    } else {
      out.push_back(byte);
    }
  }
}

void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> payload) {
  // Room for the frame without escapes, grown geometrically: a log written frame by frame
  // must not reallocate on every frame.
  const std::size_t needed = out.size() + payload.size() + 3;
  // For example, capacity 100 and needed 120 reserves 200.
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  out.push_back(FEND);
  // The command byte is escaped too.
  AppendKissEscaped(out, {&command, 1});
  AppendKissEscaped(out, payload);
  out.push_back(FEND);
}

void AppendTimeFrame(std::vector<std::uint8_t>& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  AppendKissFrame(out, ReceptionTimeCommand, {bytes, text.size()});
}

}  // namespace kelvaron
