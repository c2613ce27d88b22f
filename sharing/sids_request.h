#pragma once

// The requests of the Simple Downlink Share Convention (SiDS): one HTTP POST per frame, its
// parameters both in the URL's query and as an application/x-www-form-urlencoded body, in
// this order:
//   noradID    the mission's catalogue number
//   source     the station's callsign
//   timestamp  the frame's reception time, ISO 8601 UTC with milliseconds: 2014-05-10T08:58:14.108Z
//   frame      the AX.25 frame in upper-case hex, from the destination address to the end of
//              the information field
//   locator    longLat
//   longitude  degrees and E or W: 11.575E
//   latitude   degrees and N or S: 48.1372N
//   version    the program's version
// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") is written as %XX,
// which both a query and a form body read back as it was.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "loader/frame_hashes.h"
#include "sharing/share_config.h"
#include "telemetry/reception_time.h"

namespace kelvaron {

inline constexpr std::string_view SidsContentType = "application/x-www-form-urlencoded";

struct SidsRequest {
  std::string Url;   // the configured URL with the parameters as its query
  std::string Body;  // the same parameters
};

// The parameters of one frame, encoded.
std::string SidsParameters(const ShareConfig& config, std::span<const std::uint8_t> frame,
                           ReceptionTime time, std::string_view version);

// The request for one frame: the URL gets "?" and the parameters, or "&" when it has a query.
SidsRequest BuildSidsRequest(const ShareConfig& config, std::span<const std::uint8_t> frame,
                             ReceptionTime time, std::string_view version);

// "POST URL BODY", how a dry run shows a request.
std::string DryRunLine(const SidsRequest& request);

// text with every byte but the unreserved ones as %XX (upper-case hex).
std::string PercentEncode(std::string_view text);

// Bytes as upper-case hex digits.
std::string UpperHex(std::span<const std::uint8_t> bytes);

// Whether a reception time can be sent: its year is written with four digits (0000 to 9999).
bool HasIsoForm(ReceptionTime time);

// What became of a frame offered for sharing.
enum class OfferOutcome : std::uint8_t {
  Queued,       // it waits in the spool (or, for a dry run, its request was given)
  Duplicate,    // a frame of the same bytes was taken before: waiting, sent or set aside
  WithoutTime,  // it has no reception time (or none a request can carry): not sent
  SpoolFull,    // the spool holds its most frames: not shared
};

// The requests a run would send, without sending: every frame offered once (by its hash),
// frames without a reception time left out; both are counted.
class ShareDryRun {
 public:
  ShareDryRun(ShareConfig config, std::string version);

  // The "POST URL BODY" line when the frame would be sent, otherwise nothing.
  std::optional<std::string> Offer(std::span<const std::uint8_t> frame,
                                   std::optional<ReceptionTime> time);

  std::int64_t Requests() const { return requests_; }
  std::int64_t Duplicates() const { return duplicates_; }
  std::int64_t WithoutTime() const { return withoutTime_; }

 private:
  ShareConfig config_;
  std::string version_;
  FrameHashSet seen_;
  std::int64_t requests_ = 0;
  std::int64_t duplicates_ = 0;
  std::int64_t withoutTime_ = 0;
};

}  // namespace kelvaron
