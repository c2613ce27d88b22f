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

}  // namespace kelvaron
