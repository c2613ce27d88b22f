/*
 * Checks the sharing settings one key at a time and builds a ShareConfig only when no key has a
 * problem. Each value is first trimmed of spaces. The URL is checked by its scheme and host, and
 * the NORAD ID by a parse that must cover the whole text. The two degrees go through DegreeValue
 * for their form and HemisphereDegrees for their range and hemisphere letter. Every problem is
 * recorded against its key, so one check can report several at once.
 */
#include "sharing/share_config.h"

#include <algorithm>
#include <charconv>

namespace kelvaron {

namespace {

// Only spaces are trimmed, not tabs; a text of nothing but spaces gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Bytes below 0x20 and DEL count; bytes of 0x80 and above, as in UTF-8 text, do not.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Lowers ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool IsHttpUrl(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // Any space, control byte, non-ASCII byte or fragment mark rejects the whole URL.
    if (byte <= 0x20 || byte >= 0x7F || c == '#') return false;
  }
  // Only the first eight bytes are lowered to match the scheme; the rest keeps its case.
  const std::string lower = Lower(url.substr(0, 8));
  std::string_view rest;
  if (lower.starts_with("http://")) {
    rest = url.substr(7);
  } else if (lower.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  // The authority ends at the first '/' or '?'; with neither, it is all of rest.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const std::string_view hostPort = authority.substr(authority.rfind('@') + 1);
  return !hostPort.empty() && hostPort.front() != ':';
}

// "[+-]digits[.digits]", and its value.
std::optional<double> DegreeValue(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  const auto point = digits.find('.');
  const std::string_view whole = digits.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : digits.substr(point + 1);
  // A point needs digits on both sides, so "1." and ".5" fail. At most three whole and twelve
  // fraction digits are allowed: "1234" fails here, while "123" passes and fails later on range.
  if (whole.empty() || fraction.empty() || whole.size() > 3 || fraction.size() > 12) {
    return std::nullopt;
  }
  for (const char c : whole) {
    if (!IsDigit(c)) return std::nullopt;
  }
  for (const char c : fraction) {
    if (!IsDigit(c)) return std::nullopt;
  }
  double value = 0;
  // Parsed without its sign, because from_chars rejects a leading '+'; the sign is put back from
  // text.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // "-0" gives negative zero, which HemisphereDegrees does not count as below zero, so it gets the
  // positive letter.
  return text.front() == '-' ? -value : value;
}

}  // namespace

std::optional<std::string> HemisphereDegrees(std::string_view degrees, double limit, char positive,
                                             char negative) {
  degrees = TrimBlanks(degrees);
  const std::optional<double> value = DegreeValue(degrees);
  if (!value || *value < -limit || *value > limit) return std::nullopt;
  // The result keeps the digits as written, so "48.10" stays "48.10N" rather than going through
  // the double.
  if (degrees.front() == '+' || degrees.front() == '-') degrees.remove_prefix(1);
  std::string text(degrees);
  text += *value < 0 ? negative : positive;
  return text;
}

ShareCheck CheckShareSettings(const ShareSettings& settings) {
  ShareCheck check;
  ShareConfig config;
  auto problem = [&check](std::string_view key, std::string text) {
    check.Problems.push_back({key, std::move(text)});
  };
  auto given = [](const std::optional<std::string>& value) {
    return value ? TrimBlanks(*value) : std::string_view();
  };

  const std::string_view url = given(settings.Url);
  if (url.empty()) {
    problem(ShareUrlKey, "no server URL");
  } else if (!IsHttpUrl(url)) {
    problem(ShareUrlKey, "the server URL is not http:// or https://");
  } else {
    config.Url = url;
  }

  const std::string_view norad = given(settings.NoradId);
  std::uint32_t id = 0;
  // Parsed before the empty test, and the result is unused when the text is empty. The digit test
  // below rejects a leading sign. end must reach the last byte, so "12a" fails, and a value beyond
  // uint32 fails with an error.
  const auto [end, error] = std::from_chars(norad.data(), norad.data() + norad.size(), id);
  if (norad.empty()) {
    problem(ShareNoradIdKey, "no NORAD ID");
  } else if (!IsDigit(norad.front()) || error != std::errc() ||
             end != norad.data() + norad.size() || id < 1 || id > 999999999) {
    problem(ShareNoradIdKey, "the NORAD ID is not a whole number from 1 to 999999999");
  } else {
    config.NoradId = id;
  }

  const std::string_view callsign = given(settings.Callsign);
  if (callsign.empty()) {
    problem(ShareCallsignKey, "no callsign");
  } else if (HasControlCharacter(callsign)) {
    problem(ShareCallsignKey, "the callsign holds control characters");
  } else {
    config.Callsign = callsign;
  }

  const std::string_view latitude = given(settings.Latitude);
  const std::string_view longitude = given(settings.Longitude);
  if (latitude.empty() || longitude.empty()) {
    // When both are missing, only the latitude key is named.
    problem(latitude.empty() ? ShareLatitudeKey : ShareLongitudeKey, "no position");
  } else {
    const struct {
      std::string_view Key;
      std::string_view Text;
      const char* Name;
      double Limit;
      const char* Range;
      char Positive;
      char Negative;
      std::string* Out;
    } degrees[] = {
        {ShareLatitudeKey, latitude, "latitude", 90, "-90..90", 'N', 'S', &config.Latitude},
        {ShareLongitudeKey, longitude, "longitude", 180, "-180..180", 'E', 'W', &config.Longitude},
    };
    for (const auto& d : degrees) {
      // The form is tested apart from the range so that the two faults get different texts.
      if (!DegreeValue(d.Text)) {
        problem(d.Key, std::string("the ") + d.Name + " is not a number of degrees");
      } else if (const auto text = HemisphereDegrees(d.Text, d.Limit, d.Positive, d.Negative)) {
        *d.Out = *text;
      } else {
        problem(d.Key, std::string("the ") + d.Name + " is outside " + d.Range);
      }
    }
  }

  // Config stays empty if any key failed, even when the other keys were good.
  if (check.Problems.empty()) check.Config = std::move(config);
  return check;
}

}  // namespace kelvaron
