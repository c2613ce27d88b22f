/*
 * Builds the form-encoded parameters of a share request from the config, the frame and its time,
 * and appends them to the server URL. A dry run turns each frame into one line, skipping frames
 * without a usable time and frames seen before.
 */
#include "sharing/sids_request.h"

namespace kelvaron {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

void AddParameter(std::string& out, std::string_view name, std::string_view value) {
  // The first parameter gets no '&' because out starts empty.
  if (!out.empty()) out += '&';
  out += name;
  out += '=';
  out += PercentEncode(value);
}

}  // namespace

// Only unreserved characters pass unchanged; every other byte, including a space or a byte above
// 0x7F, becomes %XX in uppercase, so "a b" becomes "a%20b".
std::string PercentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (Unreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += HexDigits[byte >> 4];
      out += HexDigits[byte & 15];
    }
  }
  return out;
}

std::string UpperHex(std::span<const std::uint8_t> bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    hex += HexDigits[b >> 4];
    hex += HexDigits[b & 15];
  }
  return hex;
}

// Years outside 0 to 9999 cannot be written in four digits, so such a time counts as having none.
bool HasIsoForm(ReceptionTime time) {
  using namespace std::chrono;
  const year y = year_month_day{floor<days>(time)}.year();
  return y >= year{0} && y <= year{9999};
}

std::string SidsParameters(const ShareConfig& config, std::span<const std::uint8_t> frame,
                           ReceptionTime time, std::string_view version) {
  std::string out;
  // Two hex digits per frame byte, plus room for the other parameters; the reserve is only a hint.
  out.reserve(2 * frame.size() + 200);
  AddParameter(out, "noradID", std::to_string(config.NoradId));
  AddParameter(out, "source", config.Callsign);
  AddParameter(out, "timestamp", FormatIsoUtc(time));
  AddParameter(out, "frame", UpperHex(frame));
  AddParameter(out, "locator", "longLat");
  AddParameter(out, "longitude", config.Longitude);
  AddParameter(out, "latitude", config.Latitude);
  AddParameter(out, "version", version);
  return out;
}

SidsRequest BuildSidsRequest(const ShareConfig& config, std::span<const std::uint8_t> frame,
                             ReceptionTime time, std::string_view version) {
  SidsRequest request;
  request.Body = SidsParameters(config, frame, time, version);
  request.Url = config.Url;
  if (request.Url.find('?') == std::string::npos) {
    request.Url += '?';
  } else if (request.Url.back() != '?' && request.Url.back() != '&') {
    request.Url += '&';
  }
  request.Url += request.Body;
  return request;
}

std::string DryRunLine(const SidsRequest& request) {
  return "POST " + request.Url + " " + request.Body;
}

ShareDryRun::ShareDryRun(ShareConfig config, std::string version)
    : config_(std::move(config)), version_(std::move(version)) {}

std::optional<std::string> ShareDryRun::Offer(std::span<const std::uint8_t> frame,
                                              std::optional<ReceptionTime> time) {
  if (!time || !HasIsoForm(*time)) {
    ++withoutTime_;
    return std::nullopt;
  }
  // A frame without a usable time never enters seen_, so a later copy of it that has a time still
  // yields a line.
  if (!seen_.Insert(FrameHash(frame))) {
    ++duplicates_;
    return std::nullopt;
  }
  ++requests_;
  return DryRunLine(BuildSidsRequest(config_, frame, *time, version_));
}

}  // namespace kelvaron
