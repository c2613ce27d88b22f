/*
 * Parses and prints UTC reception times in two text forms. ParseReceptionTime reads the log form
 * "YYYY/MM/DD HH:MM:SS[.fff] UTC", and ParseUtcTimeArgument reads the ISO argument form with
 * optional seconds, fraction and "Z". Both walk the text with Digits and Expect, which advance one
 * shared position. FormatTime prints either form from the date and clock split off the time.
 */
#include "telemetry/reception_time.h"

#include <cstdio>

namespace kelvaron {

namespace {

// Reads exactly `count` digits at text[at]; advances at.
std::optional<int> Digits(std::string_view text, std::size_t& at, int count) {
  // Fails when fewer than count characters remain or one is not a digit; at may be left partway,
  // and every caller gives up on failure.
  if (at + static_cast<std::size_t>(count) > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = text[at++];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// The date's separator, the separator before the clock and what follows the milliseconds
// make both text forms.
std::string FormatTime(ReceptionTime time, char dateSeparator, char clockSeparator,
                       const char* suffix) {
  using namespace std::chrono;
  // floor keeps times before 1970 on the right day, and the remainder is the clock within that
  // day.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[48];
  // For example, 2014-05-10 08:58:14.108 prints as "2014/05/10 08:58:14.108 UTC" or
  // "2014-05-10T08:58:14.108Z".
  std::snprintf(text, sizeof text, "%04d%c%02u%c%02u%c%02d:%02d:%02d.%03d%s",
                static_cast<int>(date.year()), dateSeparator, static_cast<unsigned>(date.month()),
                dateSeparator, static_cast<unsigned>(date.day()), clockSeparator,
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()),
                static_cast<int>(clock.subseconds().count()), suffix);
  return text;
}

}  // namespace

std::optional<ReceptionTime> ParseReceptionTime(std::string_view text) {
  using namespace std::chrono;
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // Only spaces are trimmed; any other blank makes the parse fail.
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);

  std::size_t at = 0;
  const auto y = Digits(text, at, 4);
  if (!y || !Expect(text, at, '/')) return std::nullopt;
  const auto mo = Digits(text, at, 2);
  if (!mo || !Expect(text, at, '/')) return std::nullopt;
  const auto d = Digits(text, at, 2);
  if (!d || !Expect(text, at, ' ')) return std::nullopt;
  const auto h = Digits(text, at, 2);
  if (!h || !Expect(text, at, ':')) return std::nullopt;
  const auto mi = Digits(text, at, 2);
  if (!mi || !Expect(text, at, ':')) return std::nullopt;
  const auto s = Digits(text, at, 2);
  if (!s) return std::nullopt;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    // Each fraction digit weighs a tenth of the one before, so ".5" gives 500 ms and ".05" gives
    // 50; a fourth digit or a bare "." fails.
    int scale = 100;
    int digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 3) return std::nullopt;
      millis += (text[at++] - '0') * scale;
      scale /= 10;
    }
    if (digits == 0) return std::nullopt;
  }
  if (text.substr(at) != " UTC") return std::nullopt;

  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // date.ok rejects days such as February 30; a second of 60 is accepted and, added as a duration,
  // lands on the first second of the next minute.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + milliseconds{millis};
}

UtcTimeArgument ParseUtcTimeArgument(std::string_view text) {
  using namespace std::chrono;
  UtcTimeArgument result;
  const auto badForm = [&] {
    result.Problem = "not a UTC time: '" + std::string(text) +
                     "' (use YYYY-MM-DDTHH:MM[:SS[.fff]][Z], e.g. 2014-05-10T08:00:00.250Z)";
    return result;
  };
  std::size_t at = 0;
  const auto y = Digits(text, at, 4);
  if (!y || !Expect(text, at, '-')) return badForm();
  const auto mo = Digits(text, at, 2);
  if (!mo || !Expect(text, at, '-')) return badForm();
  const auto d = Digits(text, at, 2);
  // The date and clock may be joined by "T" or a space.
  if (!d || !(Expect(text, at, 'T') || Expect(text, at, ' '))) return badForm();
  const std::size_t clockStart = at;
  const auto h = Digits(text, at, 2);
  if (!h || !Expect(text, at, ':')) return badForm();
  const auto mi = Digits(text, at, 2);
  if (!mi) return badForm();
  // Seconds default to 0 when ":SS" is absent.
  std::optional<int> s = 0;
  if (Expect(text, at, ':')) {
    s = Digits(text, at, 2);
    if (!s) return badForm();
  }
  const std::size_t clockEnd = at;
  int millis = 0;
  if (Expect(text, at, '.')) {
    int scale = 100;
    int digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      millis += (text[at] - '0') * scale;
      scale /= 10;
    }
    // All fraction digits are read first and the count is checked after; 1 to 3 digits are
    // allowed.
    if (digits < 1 || digits > 3) return badForm();
  }
  // The "Z" is optional, but anything else left over, including blanks, is a bad form.
  Expect(text, at, 'Z');
  if (at != text.size()) return badForm();

  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                            day{static_cast<unsigned>(*d)}};
  // Range checks follow the form check, so "2014-02-30T25:00" reports the date, and the time
  // message quotes only HH:MM[:SS], without the fraction.
  if (!date.ok()) {
    result.Problem = "no such date: " + std::string(text.substr(0, 10));
    return result;
  }
  if (*h > 23 || *mi > 59 || *s > 59) {
    result.Problem =
        "no such time of day: " + std::string(text.substr(clockStart, clockEnd - clockStart));
    return result;
  }
  result.Time = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + milliseconds{millis};
  return result;
}

std::string FormatReceptionTime(ReceptionTime time) {
  return FormatTime(time, '/', ' ', " UTC");
}

std::string FormatIsoUtc(ReceptionTime time) {
  return FormatTime(time, '-', 'T', "Z");
}

}  // namespace kelvaron
