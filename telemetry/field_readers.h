/*
 * Reads 16- and 32-bit big-endian fields from a slot onward; the caller must keep every byte read
 * inside the buffer.
 */
#pragma once

// Big-endian field readers over the frame buffer, slots numbered from 1.

#include <cstdint>

#include "telemetry/frame_buffer.h"

namespace kelvaron {

// Bytes promote to int before the shift, so the 16-bit value is 0 to 65535, and the cast
// reinterprets it as signed.
inline std::int16_t ReadS16BE(const FrameBuffer& buffer, int slot) {
  return static_cast<std::int16_t>((buffer[slot] << 8) | buffer[slot + 1]);
}

inline std::int32_t ReadU16BE(const FrameBuffer& buffer, int slot) {
  return (buffer[slot] << 8) | buffer[slot + 1];
}

inline std::uint32_t ReadU32BE(const FrameBuffer& buffer, int slot) {
  return (static_cast<std::uint32_t>(buffer[slot]) << 24) |
         (static_cast<std::uint32_t>(buffer[slot + 1]) << 16) |
         (static_cast<std::uint32_t>(buffer[slot + 2]) << 8) |
         static_cast<std::uint32_t>(buffer[slot + 3]);
}

}  // namespace kelvaron
