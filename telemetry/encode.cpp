/*
 * Writes channel values back into the big-endian fields of an information field, following the
 * channel table. EncodeChannel either changes one flag bit of a field read as an unsigned pattern,
 * or writes a rounded, clamped raw value over the whole field. EncodeChannels runs it in channel
 * order, and EncodeTelemetryFrame adds the unit mark to a zeroed field first.
 */
#include "telemetry/encode.h"

#include <algorithm>
#include <cmath>

namespace kelvaron {

namespace {

struct FieldShape {
  int Width;  // bytes
  double Low;
  double High;
};

constexpr FieldShape ShapeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
      return {1, 0.0, 255.0};
    case FieldKind::S16BE:
      return {2, -32768.0, 32767.0};
    case FieldKind::U16BE:
      return {2, 0.0, 65535.0};
    case FieldKind::U32BE:
      break;
  }
  return {4, 0.0, 4294967295.0};
}

// Big-endian: field[0] is the most significant byte.
std::uint32_t ReadPattern(const std::uint8_t* field, int width) {
  std::uint32_t pattern = 0;
  for (int i = 0; i < width; ++i) pattern = (pattern << 8U) | field[i];
  return pattern;
}

// Only the low width bytes of pattern land in the field.
void WritePattern(std::uint8_t* field, int width, std::uint32_t pattern) {
  for (int i = width - 1; i >= 0; --i) {
    field[i] = static_cast<std::uint8_t>(pattern);
    pattern >>= 8U;
  }
}

}  // namespace

void EncodeChannel(InfoSpan info, Channel channel, double value) {
  const ChannelInfo& c = InfoOf(channel);
  const FieldShape shape = ShapeOf(c.Kind);
  std::uint8_t* field = info.data() + InfoIndexOfSlot(c.Slot);
  if (c.Bit >= 0) {
    const std::uint32_t mask = std::uint32_t{1} << static_cast<unsigned>(c.Bit);
    const std::uint32_t word = ReadPattern(field, shape.Width);
    WritePattern(field, shape.Width, value != 0.0 ? (word | mask) : (word & ~mask));
    return;
  }
  // Example: with Scale 0.5, Offset 10 and value 12.3, the field gets round(4.6) = 5; infinities
  // survive rounding and are clamped to the field's ends.
  double raw = c.IsScaled() ? std::round((value - c.Offset) / c.Scale) : std::round(value);
  if (std::isnan(raw)) raw = 0.0;
  raw = std::clamp(raw, shape.Low, shape.High);
  // Two's complement for negative s16 values: the low 16 bits are written.
  WritePattern(field, shape.Width, static_cast<std::uint32_t>(static_cast<std::int64_t>(raw)));
}

void EncodeChannels(const ChannelValues& values, InfoSpan info) {
  for (std::size_t ch = 0; ch < values.size(); ++ch) {
    EncodeChannel(info, static_cast<Channel>(ch), values[ch]);
  }
}

InfoField EncodeTelemetryFrame(const ChannelValues& values, std::uint8_t unitMark) {
  InfoField info{};
  info[InfoIndexOfSlot(UnitMarkSlot)] = unitMark;
  EncodeChannels(values, info);
  return info;
}

void SetFlagWord(ChannelValues& values, Channel word, std::uint32_t pattern) {
  const ChannelInfo& w = InfoOf(word);
  const int width = ShapeOf(w.Kind).Width;
  // Keeps only the field's bytes, so for a 16-bit word 0x1FFFF becomes 0xFFFF, which an s16 word
  // then reads as -1.
  if (width < 4) pattern &= (std::uint32_t{1} << (8U * static_cast<unsigned>(width))) - 1U;
  values[static_cast<std::size_t>(ChannelIndex(word))] =
      w.Kind == FieldKind::S16BE ? static_cast<double>(static_cast<std::int16_t>(pattern))
                                 : static_cast<double>(pattern);
  // Every flag channel at the word's slot takes its bit from the same pattern.
  for (std::size_t ch = 0; ch < ChannelTable.size(); ++ch) {
    const ChannelInfo& c = ChannelTable[ch];
    if (c.Slot == w.Slot && c.Bit >= 0) {
      values[ch] = static_cast<double>((pattern >> static_cast<unsigned>(c.Bit)) & 1U);
    }
  }
}

}  // namespace kelvaron
