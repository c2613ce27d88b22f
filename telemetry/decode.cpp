#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "telemetry/channel_table.h"

namespace kelvaron {

double ReadInteger(std::span<const std::uint8_t> bytes, int start, int end, bool isUnsigned,
                   void (*onRangeError)(std::string_view)) {
  const auto highest = static_cast<long long>(bytes.size());
  long long last = end <= 0 ? highest : end;
  if (start > last || start < 0) {
    if (onRangeError != nullptr) onRangeError(ReadIntegerRangeMessage);
    return -1.0;
  }
  // Positions are numbered from 1; anything outside the array is a fault worth 0.
  if (start < 1 || last > highest) return 0.0;

  auto at = [&](long long position) { return bytes[static_cast<std::size_t>(position - 1)]; };
  double result = at(start);
  double weight = 1.0;
  for (long long i = start + 1; i <= last; ++i) {
    weight *= 256.0;
    const int byte = at(i);
    if (i == last && byte > 127 && !isUnsigned) {
      result += (byte - 256) * weight;
    } else {
      result += byte * weight;
    }
  }
  return result;
}

std::int16_t ReadS16BE(const FrameBuffer& buffer, int slot) {
  return static_cast<std::int16_t>((buffer[slot] << 8) | buffer[slot + 1]);
}

std::int32_t ReadU16BE(const FrameBuffer& buffer, int slot) {
  return (buffer[slot] << 8) | buffer[slot + 1];
}

std::uint32_t ReadU32BE(const FrameBuffer& buffer, int slot) {
  return (static_cast<std::uint32_t>(buffer[slot]) << 24) |
         (static_cast<std::uint32_t>(buffer[slot + 1]) << 16) |
         (static_cast<std::uint32_t>(buffer[slot + 2]) << 8) |
         static_cast<std::uint32_t>(buffer[slot + 3]);
}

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

namespace {

constexpr char DigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void AppendInteger(std::string& out, long long n) {
  char digits[24];
  const auto res = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, res.ptr);
}

// Exact fallback: the shortest correct rounding of the binary value itself.
void AppendFixed(std::string& out, double value, int decimals, char decimalSeparator) {
  char text[400];
  const auto res =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string_view s(text, static_cast<std::size_t>(res.ptr - text));
  // A value that rounds to zero is shown without a sign.
  if (s.size() > 1 && s.front() == '-' && s.find_first_not_of("-0.") == std::string_view::npos) {
    s.remove_prefix(1);
  }
  const std::size_t start = out.size();
  out.append(s);
  if (decimals > 0) {
    const std::size_t dot = out.find('.', start);
    if (dot != std::string::npos) out[dot] = decimalSeparator;
  }
}

}  // namespace

void AppendTwoDecimals(std::string& out, double value, char decimalSeparator) {
  // Fast path: value * 100 rounded to the nearest integer. The product carries at most half an
  // ulp of error, so it rounds like the exact decimal unless it lies next to a tie; those and
  // huge or non-finite values take the exact path.
  const double scaled = value * 100.0;
  if (!(scaled > -1e15 && scaled < 1e15)) {
    AppendFixed(out, value, 2, decimalSeparator);
    return;
  }
  const auto whole = static_cast<long long>(scaled);            // truncated toward zero
  const double fraction = scaled - static_cast<double>(whole);  // exact below 2^52
  const double distanceToHalf = (fraction < 0 ? -fraction : fraction) - 0.5;
  if (distanceToHalf > -1e-6 && distanceToHalf < 1e-6) {
    AppendFixed(out, value, 2, decimalSeparator);
    return;
  }
  long long hundredths = whole + (fraction > 0.5 ? 1 : fraction < -0.5 ? -1 : 0);

  // Digits are written backwards into a small buffer, two at a time: cents, separator, then
  // the whole part.
  char text[24];
  char* p = text + sizeof text;
  const bool negative = hundredths < 0;
  auto magnitude = static_cast<unsigned long long>(negative ? -hundredths : hundredths);
  const char* pair = DigitPairs + 2 * (magnitude % 100);
  *--p = pair[1];
  *--p = pair[0];
  *--p = decimalSeparator;
  magnitude /= 100;
  while (magnitude >= 100) {
    pair = DigitPairs + 2 * (magnitude % 100);
    *--p = pair[1];
    *--p = pair[0];
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    pair = DigitPairs + 2 * magnitude;
    *--p = pair[1];
    *--p = pair[0];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(text + sizeof text - p));
}

void AppendWholeNumber(std::string& out, double value) {
  const double rounded = std::nearbyint(value);  // default rounding: halves to even
  if (std::fabs(rounded) < 9e18) {
    AppendInteger(out, static_cast<long long>(rounded));
  } else {
    AppendFixed(out, rounded, 0, '.');
  }
}

std::string FormatChannelValue(int channel, double value, char decimalSeparator) {
  std::string text;
  if (channel >= 0 && channel < ChannelCount &&
      ChannelTable[static_cast<std::size_t>(channel)].IsScaled()) {
    AppendTwoDecimals(text, value, decimalSeparator);
  } else {
    AppendWholeNumber(text, value);
  }
  return text;
}

}  // namespace kelvaron
