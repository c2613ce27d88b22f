#pragma once

// The frames a program shares, taken from a load run as it reads them: every mission frame
// (the AX.25 bytes from the destination address to the end of the information field) with its
// reception time, whatever the run's duplicate setting (the forwarder knows a frame it took
// before by its hash). The time is the run's time text in force when the tap sees the frame:
// the run treats a reception-time frame before the tap sees the next frame, and a live
// session's own tap, which passes frames on to this one, has set the wall clock by then. A
// frame before any reception time, or after a text that is no time, goes without one.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "loader/load_run.h"
#include "telemetry/reception_time.h"

namespace kelvaron {

class ShareTap : public FrameTap {
 public:
  using Sink =
      std::function<void(std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time)>;

  // run is the run whose frames the tap sees; sink gets each mission frame (a forwarder's or a
  // dry run's Offer).
  ShareTap(const LoadRun& run, Sink sink) : run_(run), sink_(std::move(sink)) {}

  void OnFrame(const KissReader& reader, FrameEnd end, FrameKind kind) override;

  std::int64_t FramesOffered() const { return offered_; }

 private:
  const LoadRun& run_;
  Sink sink_;
  // The last time text read and its time: most frames share the text of the frame before.
  std::string timeText_;
  std::optional<ReceptionTime> time_;
  std::int64_t offered_ = 0;
};

}  // namespace kelvaron
