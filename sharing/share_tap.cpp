/*
 * Hands each mission frame, with the time parsed from the run's current time text, to the sink and
 * counts it.
 */
#include "sharing/share_tap.h"

namespace kelvaron {

void ShareTap::OnFrame(const KissReader& reader, FrameEnd end, FrameKind kind) {
  if (kind != FrameKind::Mission) return;
  const std::string& text = run_.LastUtcText();
  if (text != timeText_) {
    timeText_ = text;
    time_ = ParseReceptionTime(text);
  }
  ++offered_;
  sink_(Ax25Bytes(reader, end), time_);
}

}  // namespace kelvaron
