#include "telemetry/value_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "telemetry/channel_table.h"

namespace kelvaron {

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

char* WriteShortest(char* out, double value) {
  return std::to_chars(out, out + MaxShortestLength, value).ptr;
}

void AppendShortest(std::string& out, double value) {
  char digits[MaxShortestLength];
  out.append(digits, WriteShortest(digits, value));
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
