#pragma once

#include <array>
#include <cstdint>

namespace kelvaron {

inline constexpr int FrameSlots = 512;

// The current KISS frame after unescaping, slots numbered 1 to 512: slot 1 is the
// KISS command byte, slot 2 the first AX.25 byte, slot 18 the first telemetry byte.
// The buffer is never cleared between frames: a short frame leaves the slots past
// its end holding bytes of earlier frames, and the decoders read them as they are.
class FrameBuffer {
 public:
  std::uint8_t operator[](int slot) const { return slots_[static_cast<std::size_t>(slot)]; }
  std::uint8_t& operator[](int slot) { return slots_[static_cast<std::size_t>(slot)]; }

  // Slots from `slot` on as contiguous bytes.
  const std::uint8_t* SlotData(int slot) const { return slots_.data() + slot; }
  std::uint8_t* SlotData(int slot) { return slots_.data() + slot; }

  static constexpr bool IsSlot(int slot) { return slot >= 1 && slot <= FrameSlots; }

  // Bytes past slot 512 that a reader may write in blocks (of up to 64); they belong to no slot.
  static constexpr int Spill = 64;

 private:
  // Index 0 is unused so that slot numbers index the array directly.
  std::array<std::uint8_t, FrameSlots + 1 + Spill> slots_{};
};

}  // namespace kelvaron
