#include "telemetry/decode.h"

#include <bit>
#include <cstring>

#include "telemetry/channel_table.h"

namespace kelvaron {

namespace {

// The channel table turned into what the decoder needs: every field is read as a big-endian
// 32-bit word at its first slot and shifted down to its own width. Whole fields and flag bits
// go into two lists so that each loop runs without branches.
struct FieldStep {
  std::uint16_t Channel;
  std::uint16_t Slot;
  std::uint32_t Shift;  // 24 for u8, 16 for 16-bit fields, 0 for u32
  std::uint32_t Signed;
  double Scale;
  double Offset;
};

struct BitStep {
  std::uint16_t Channel;
  std::uint16_t Slot;
  std::uint32_t Shift;  // down to the flag bit: the field's own shift plus the bit number
};

struct DecodePlan {
  std::array<FieldStep, ChannelCount> Fields{};
  std::array<BitStep, ChannelCount> Bits{};
  std::size_t FieldCount = 0;
  std::size_t BitCount = 0;
};

DecodePlan MakeDecodePlan() {
  DecodePlan plan;
  for (std::size_t ch = 0; ch < ChannelTable.size(); ++ch) {
    const ChannelInfo& info = ChannelTable[ch];
    const std::uint32_t shift = info.Kind == FieldKind::U8      ? 24U
                                : info.Kind == FieldKind::U32BE ? 0U
                                                                : 16U;
    const auto channel = static_cast<std::uint16_t>(ch);
    const auto slot = static_cast<std::uint16_t>(info.Slot);
    if (info.Bit >= 0) {
      plan.Bits[plan.BitCount++] = {channel, slot, shift + static_cast<std::uint32_t>(info.Bit)};
    } else {
      // Plain channels go through the same formula: 1 * raw + 0 is raw exactly.
      plan.Fields[plan.FieldCount++] = {channel,
                                        slot,
                                        shift,
                                        info.Kind == FieldKind::S16BE ? 1U : 0U,
                                        info.IsScaled() ? info.Scale : 1.0,
                                        info.IsScaled() ? info.Offset : 0.0};
    }
  }
  return plan;
}

const DecodePlan Plan = MakeDecodePlan();

// The same as ReadU32BE, as one load and a byte swap.
std::uint32_t WordAt(const FrameBuffer& buffer, int slot) {
  std::uint32_t x = 0;
  std::memcpy(&x, buffer.SlotData(slot), sizeof x);
  if constexpr (std::endian::native == std::endian::little) {
    x = (x >> 24) | ((x >> 8) & 0xFF00U) | ((x << 8) & 0xFF0000U) | (x << 24);
  }
  return x;
}

}  // namespace

void DecodeTelemetryFrame(const FrameBuffer& buffer, std::array<double, ChannelCount>& values) {
  static_assert(FrameSlots >= 243 + 3, "a word read at the last field stays inside the buffer");
  for (std::size_t i = 0; i < Plan.FieldCount; ++i) {
    const FieldStep& step = Plan.Fields[i];
    const std::uint32_t word = WordAt(buffer, step.Slot);
    const std::int64_t unsignedRaw = word >> step.Shift;
    const std::int64_t signedRaw = static_cast<std::int32_t>(word) >> 16;
    const std::int64_t raw = step.Signed != 0U ? signedRaw : unsignedRaw;
    // The product is rounded to a double before the offset is applied.
    const double product = step.Scale * static_cast<double>(raw);
    values[step.Channel] = product + step.Offset;
  }
  for (std::size_t i = 0; i < Plan.BitCount; ++i) {
    const BitStep& step = Plan.Bits[i];
    values[step.Channel] = static_cast<double>((WordAt(buffer, step.Slot) >> step.Shift) & 1U);
  }
}

}  // namespace kelvaron
