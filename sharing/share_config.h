#pragma once

// What a station shares with a telemetry server, checked from the settings (conf.ini or the
// window's dialog) before anything is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace kelvaron {

// A usable setting, as the requests carry it.
struct ShareConfig {
  std::string Url;  // http:// or https://, no fragment
  std::uint32_t NoradId = 0;
  std::string Callsign;   // blanks at both ends removed
  std::string Latitude;   // the configured degrees without sign and N or S: "48.1372N"
  std::string Longitude;  // the same with E or W: "0.1278W"
};

// One thing missing or wrong, with the key it concerns (for the dialog to point at).
struct ShareProblem {
  std::string_view Key;
  std::string Text;  // "no callsign", "no position", ...
};

struct ShareCheck {
  std::optional<ShareConfig> Config;  // set when there is no problem
  std::vector<ShareProblem> Problems;
};

// Checks every sharing key but SHARE (whether sharing is on is the caller's to ask):
//   SHARE_URL        "no server URL", or "the server URL is not http:// or https://" (also for
//                    blanks, control characters or a fragment "#" in it)
//   SHARE_NORAD_ID   "no NORAD ID", or "the NORAD ID is not a whole number from 1 to 999999999"
//   SHARE_CALLSIGN   "no callsign", or "the callsign holds control characters"
//   position         "no position" (either degree missing); "the latitude is not a number of
//                    degrees" or "the latitude is outside -90..90", the same for the longitude
//                    and -180..180.
// Degrees are written as an optional sign, digits and an optional point with digits.
ShareCheck CheckShareSettings(const ShareSettings& settings);

// "48.1372" gives "48.1372N", "-33.8688" "33.8688S"; nothing for a text that is no degree
// value or lies beyond limit. Zero counts as north (east).
std::optional<std::string> HemisphereDegrees(std::string_view degrees, double limit, char positive,
                                             char negative);

}  // namespace kelvaron
