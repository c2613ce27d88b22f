#include "loader/kiss_writer.h"

#include <cstdio>

#include "loader/kiss_reader.h"
#include "loader/log_loader.h"

namespace kelvaron {

namespace {

void AppendEscaped(std::vector<std::uint8_t>& out, std::uint8_t byte) {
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

}  // namespace

void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> payload) {
  out.reserve(out.size() + payload.size() + 4);
  out.push_back(FEND);
  AppendEscaped(out, command);
  for (const std::uint8_t byte : payload) AppendEscaped(out, byte);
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
