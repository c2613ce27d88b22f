#include "loader/kiss_writer.h"

#include <algorithm>
#include <cstdio>

#include "loader/kiss_reader.h"
#include "loader/log_loader.h"

namespace kelvaron {

void AppendKissEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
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
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
  out.push_back(FEND);
  AppendKissEscaped(out, {&command, 1});
  AppendKissEscaped(out, payload);
  out.push_back(FEND);
}

void AppendTimeFrame(std::vector<std::uint8_t>& out, std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  AppendKissFrame(out, ReceptionTimeCommand, {bytes, text.size()});
}

std::string FormatReceptionTime(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d/%02u/%02u %02d:%02d:%02d.%03d UTC", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace kelvaron
