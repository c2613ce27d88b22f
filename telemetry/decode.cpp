#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

// Exact fallback: the correct rounding of the binary value itself.
char* WriteFixed(char* out, double value, int decimals, char decimalSeparator) {
  const auto res =
      std::to_chars(out, out + MaxTwoDecimalsLength, value, std::chars_format::fixed, decimals);
  char* end = res.ptr;
  // A value that rounds to zero is shown without a sign.
  if (end - out > 1 && *out == '-' &&
      std::string_view(out + 1, static_cast<std::size_t>(end - out - 1)).find_first_not_of("0.") ==
          std::string_view::npos) {
    std::memmove(out, out + 1, static_cast<std::size_t>(end - out - 1));
    --end;
  }
  if (decimals > 0) {
    char* dot = std::find(out, end, '.');
    if (dot != end) *dot = decimalSeparator;
  }
  return end;
}

constexpr unsigned long long PowersOfTen[] = {
    1ULL,           10ULL,           100ULL,           1000ULL,           10000ULL,
    100000ULL,      1000000ULL,      10000000ULL,      100000000ULL,      1000000000ULL,
    10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL};

}  // namespace

char* WriteTwoDecimals(char* out, double value, char decimalSeparator) {
  // Fast path: value * 100 rounded to the nearest integer. The product carries at most half an
  // ulp of error, so it rounds like the exact decimal unless it lies next to a tie; those and
  // huge or non-finite values take the exact path.
  const double scaled = value * 100.0;
  if (!(scaled > -1e15 && scaled < 1e15)) return WriteFixed(out, value, 2, decimalSeparator);
  const auto whole = static_cast<long long>(scaled);            // truncated toward zero
  const double fraction = scaled - static_cast<double>(whole);  // exact below 2^52
  const double distanceToHalf = (fraction < 0 ? -fraction : fraction) - 0.5;
  if (distanceToHalf > -1e-6 && distanceToHalf < 1e-6) {
    return WriteFixed(out, value, 2, decimalSeparator);
  }
  const long long hundredths = whole + (fraction > 0.5 ? 1 : fraction < -0.5 ? -1 : 0);

  if (hundredths < 0) *out++ = '-';
  const auto magnitude = static_cast<unsigned long long>(hundredths < 0 ? -hundredths : hundredths);
  unsigned long long wholePart = magnitude / 100;
  const auto cents = static_cast<unsigned>(magnitude % 100);
  std::size_t digits = 1;
  while (digits < std::size(PowersOfTen) && wholePart >= PowersOfTen[digits]) ++digits;

  // The whole part is written backwards from its last digit, two digits at a time.
  char* p = out + digits;
  char* const separator = p;
  while (wholePart >= 100) {
    const char* pair = DigitPairs + 2 * (wholePart % 100);
    *--p = pair[1];
    *--p = pair[0];
    wholePart /= 100;
  }
  if (wholePart >= 10) {
    *--p = DigitPairs[2 * wholePart + 1];
    *--p = DigitPairs[2 * wholePart];
  } else {
    *--p = static_cast<char>('0' + wholePart);
  }
  separator[0] = decimalSeparator;
  separator[1] = DigitPairs[std::size_t{2} * cents];
  separator[2] = DigitPairs[std::size_t{2} * cents + 1];
  return separator + 3;
}

void AppendTwoDecimals(std::string& out, double value, char decimalSeparator) {
  char text[MaxTwoDecimalsLength];
  out.append(text, WriteTwoDecimals(text, value, decimalSeparator));
}

void AppendWholeNumber(std::string& out, double value) {
  const double rounded = std::nearbyint(value);  // default rounding: halves to even
  if (std::fabs(rounded) < 9e18) {
    AppendInteger(out, static_cast<long long>(rounded));
  } else {
    char text[MaxTwoDecimalsLength];
    out.append(text, WriteFixed(text, rounded, 0, '.'));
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
