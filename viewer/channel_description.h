#pragma once

// The tooltip text of a channel: its full name, its unit, and where its value comes from in
// the telemetry frame (bytes of the information field, field kind, bit, scale and offset).

#include <QString>

namespace kelvaron {

// Lines such as
//   SYSTEM_OS_TIME
//   unit: h
//   source: bytes 19 to 22 of the information field, unsigned 32-bit big-endian
//   value: 5.42535e-07 x raw, shown with two decimals
QString ChannelDescription(int channel);

}  // namespace kelvaron
