#pragma once

// Reception times as the logs write them ("2014/05/10 12:34:56.789 UTC") and as analysis
// tools read them (ISO 8601, "2014-05-10T12:34:56.789Z").

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

using ReceptionTime = std::chrono::sys_time<std::chrono::milliseconds>;

// The instant of a record's time text: "yyyy/mm/dd hh:mm:ss[.fff] UTC", blanks around it
// allowed, up to three fraction digits. Anything else, a missing text included, gives nothing.
std::optional<ReceptionTime> ParseReceptionTime(std::string_view utcText);

// "yyyy/mm/dd hh:mm:ss.fff UTC", the time text of a reception-time frame.
std::string FormatReceptionTime(ReceptionTime time);

// "2014-05-10T12:34:56.789Z".
std::string FormatIsoUtc(ReceptionTime time);

// A time that a user types, in UTC: "YYYY-MM-DD", then "T" or one blank, "HH:MM", optionally
// ":SS", optionally "." and 1 to 3 digits, optionally "Z". Missing parts are zero:
// "2014-05-10 08:00" is 08:00:00.000. The date must exist and the clock lie within
// 00:00:00 and 23:59:59.999.
struct UtcTimeArgument {
  std::optional<ReceptionTime> Time;
  std::string Problem;  // without Time: what is wrong, in words, quoting the text
};
UtcTimeArgument ParseUtcTimeArgument(std::string_view text);

}  // namespace kelvaron
