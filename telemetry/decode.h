#pragma once

// Decoding of one telemetry frame into the 159 channel values of a record.

#include <array>

#include "telemetry/channel_table.h"
#include "telemetry/frame_buffer.h"

namespace kelvaron {

// Fills all 159 values from the fixed slots of the buffer, whatever the frame's length.
void DecodeTelemetryFrame(const FrameBuffer& buffer, std::array<double, ChannelCount>& values);

}  // namespace kelvaron
