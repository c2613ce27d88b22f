#include "loader/kiss_writer.h"

#include <cstdio>

namespace kelvaron {

void AppendKissFrame(std::vector<std::uint8_t>& out, std::uint8_t command,
                     std::span<const std::uint8_t> payload) {
  out.push_back(0xC0);
  auto put = [&out](std::uint8_t b) {
    if (b == 0xC0) {
      out.push_back(0xDB);
      out.push_back(0xDC);
    } else if (b == 0xDB) {
      out.push_back(0xDB);
      out.push_back(0xDD);
    } else {
      out.push_back(b);
    }
  };
  put(command);
  for (const std::uint8_t b : payload) put(b);
  out.push_back(0xC0);
}

void AppendTimeFrame(std::vector<std::uint8_t>& out, std::string_view text) {
  AppendKissFrame(out, 9, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string FormatReceptionTime(std::chrono::sys_time<std::chrono::milliseconds> t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02u/%02u %02d:%02d:%02d.%03d UTC", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()),
                int(hms.subseconds().count()));
  return text;
}

}  // namespace kelvaron
