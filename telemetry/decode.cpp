#include <charconv>
#include <cmath>
#include <cstdlib>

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

void DecodeTelemetryFrame(const FrameBuffer& buffer, std::array<double, ChannelCount>& values) {
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
    double raw = 0.0;
    std::uint32_t pattern = 0;  // the field's bit pattern, for flag channels
    switch (info.Kind) {
      case FieldKind::U8:
        raw = buffer[info.Slot];
        pattern = buffer[info.Slot];
        break;
      case FieldKind::S16BE: {
        const std::int16_t word = ReadS16BE(buffer, info.Slot);
        raw = word;
        pattern = static_cast<std::uint16_t>(word);
        break;
      }
      case FieldKind::U16BE:
        pattern = static_cast<std::uint32_t>(ReadU16BE(buffer, info.Slot));
        raw = pattern;
        break;
      case FieldKind::U32BE:
        pattern = ReadU32BE(buffer, info.Slot);
        raw = pattern;
        break;
    }
    double value = raw;
    if (info.Bit >= 0) {
      value = (pattern >> info.Bit) & 1U;
    } else if (info.IsScaled()) {
      value = info.Scale * raw;  // rounded to a double before the offset is applied
      if (info.Offset != 0.0) value += info.Offset;
    }
    values[static_cast<std::size_t>(ch)] = value;
  }
}

namespace {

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
  if (!(std::fabs(scaled) < 1e15) ||
      std::fabs(std::fabs(scaled - std::trunc(scaled)) - 0.5) < 1e-6) {
    AppendFixed(out, value, 2, decimalSeparator);
    return;
  }
  long long hundredths = std::llround(scaled);
  if (hundredths < 0) {
    out.push_back('-');
    hundredths = -hundredths;
  }
  AppendInteger(out, hundredths / 100);
  const auto cents = static_cast<int>(hundredths % 100);
  out.push_back(decimalSeparator);
  out.push_back(static_cast<char>('0' + cents / 10));
  out.push_back(static_cast<char>('0' + cents % 10));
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
