/*
 * Tests the telemetry decoder, the channel table, the big-endian field readers and the value
 * formatter. A helper writes bytes at frame slots and decodes them into a zeroed value array.
 * Table-driven decode cases check each channel's value, then encode those values back with
 * EncodeChannel and compare the result with the original bytes. Formatting cases run with both '.'
 * and ',' as the decimal point, and one test checks the two-decimal form against snprintf's "%.2f"
 * over every raw value of the scaled s16 channels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "telemetry/channel_table.h"
#include "telemetry/decode.h"
#include "telemetry/encode.h"
#include "telemetry/field_readers.h"
#include "telemetry/value_format.h"

namespace kelvaron {
namespace {

using Values = std::array<double, ChannelCount>;

// Each pair's bytes go to consecutive slots from its slot; a later pair overwrites any overlap,
// and slots not given keep what a fresh FrameBuffer holds, which the zeros test expects to decode
// as zero.
Values Decode(std::initializer_list<std::pair<int, std::vector<std::uint8_t>>> fields) {
  FrameBuffer buffer;
  for (const auto& [slot, bytes] : fields) {
    int s = slot;
    for (std::uint8_t b : bytes) buffer[s++] = b;
  }
  Values values{};
  DecodeTelemetryFrame(buffer, values);
  return values;
}

TEST(ChannelTable, ShapeOfTheTable) {
  std::map<std::string, int> units;
  std::set<std::string_view> names;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
    names.insert(info.Name);
    if (!info.Unit.empty()) ++units[std::string(info.Unit)];
    // Channel 0, channels 23 to 35 and channels 73 to 97 show two decimals; every other channel
    // must use some other form.
    const bool twoDecimals = ch == 0 || (ch >= 23 && ch <= 35) || (ch >= 73 && ch <= 97);
    EXPECT_EQ(info.Display == DisplayForm::TwoDecimals, twoDecimals) << ch;
    EXPECT_GE(info.Slot, 36) << ch;
    EXPECT_LE(info.Slot, 243) << ch;
  }
  // The set drops repeats, so a duplicated name would make this count fall below 159.
  EXPECT_EQ(names.size(), 159u);
  EXPECT_EQ(units, (std::map<std::string, int>{
                       {"h", 2}, {"%", 11}, {"V", 16}, {"C", 5}, {"mA", 16}, {"s", 1}}));
  EXPECT_EQ(ChannelTable[19].Name, "SYSTEM_OS_PRCT");
  EXPECT_EQ(ChannelTable[158].Name, "MFIB_STATUS_DOWNLINK_FINISHED");
  EXPECT_EQ(ChannelTable[117].Name, "MFIB_PYLD_CFG_DETECTOR_MAX_ENEGY_SET_PT");  // the longest, 39
}

TEST(DecodeTelemetryFrame, InformationFieldOfZeros) {
  const Values v = Decode({});
  // With a zero raw field, a scaled channel decodes to its offset alone. Channels not listed here
  // have no offset and must read exactly 0.
  const std::map<int, double> offsets = {
      {25, -20.512821}, {26, -273},   {27, -273},    {28, -273},    {29, -273},
      {73, 0.08451},    {74, 0.283},  {77, -0.8555}, {88, -0.8555}, {78, -1.5795},
      {89, -1.5795},    {81, -100},   {92, -100},    {83, -91.66},  {85, -91.66},
      {94, -91.66},     {96, -91.66}, {86, 0.1753},  {97, 0.1753}};
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const auto it = offsets.find(ch);
    EXPECT_EQ(v[static_cast<std::size_t>(ch)], it == offsets.end() ? 0.0 : it->second) << ch;
  }
  // Offsets rounded to two places, for example -0.8555 shows as "-0.86" and 0.1753 as "0.18";
  // channel 1 is not a two-decimal channel, so its 0 shows as "0".
  const std::map<int, std::string> shown = {
      {25, "-20.51"},  {26, "-273.00"}, {73, "0.08"}, {74, "0.28"}, {77, "-0.86"}, {78, "-1.58"},
      {81, "-100.00"}, {83, "-91.66"},  {86, "0.18"}, {0, "0.00"},  {1, "0"},      {23, "0.00"}};
  for (const auto& [ch, text] : shown) {
    EXPECT_EQ(FormatChannelValue(ch, v[static_cast<std::size_t>(ch)], '.'), text) << ch;
  }
  EXPECT_EQ(FormatChannelValue(26, v[26], ','), "-273,00");
}

struct DecodeCase {
  const char* Name;
  int Slot;
  std::vector<std::uint8_t> Bytes;
  std::map<int, double> Expected;  // channel -> value
};

// Each case both ways: the bytes decode to the values, and the values, encoded in channel
// order into an information field of zeros, give the bytes.
TEST(DecodeTelemetryFrame, FieldsBitsAndScalesBothWays) {
  // In the flag-word cases the word channel holds the whole field and the channels after it hold
  // single bits; for example 0x00200000 at slot 120 gives 2097152 with channel 62 set. Signed
  // words such as the one at slot 242 read 0x8000 as -32768.
  const DecodeCase cases[] = {
      {"ResetFlags", 40, {0x00, 0x03}, {{1, 3}, {2, 1}, {3, 1}, {4, 0}, {10, 0}, {17, 0}}},
      {"ResetFlagsTopBit", 40, {0x80, 0x01}, {{1, 32769}, {2, 1}, {3, 0}, {16, 0}, {17, 1}}},
      {"TigerTopBit",
       120,
       {0x80, 0x00, 0x00, 0x00},
       {{61, 2147483648.0}, {62, 0}, {71, 0}, {72, 1}}},
      {"TigerAllBits",
       120,
       {0xFF, 0xFF, 0xFF, 0xFF},
       {{61, 4294967295.0}, {62, 1}, {65, 1}, {70, 1}, {72, 1}}},
      {"TigerBit21", 120, {0x00, 0x20, 0x00, 0x00}, {{61, 2097152}, {62, 1}, {63, 0}}},
      {"MfibStatusSign", 242, {0x80, 0x00}, {{152, -32768}, {153, 1}, {154, 0}, {158, 0}}},
      {"MfibStatusLowBits",
       242,
       {0x7C, 0x00},
       {{152, 31744}, {153, 0}, {154, 1}, {155, 1}, {156, 1}, {157, 1}, {158, 1}}},
      {"TlmMgrFlags", 107, {0xE0, 0x00}, {{51, -8192}, {52, 1}, {53, 1}, {54, 1}}},
      {"TlmMgrBit13Only", 107, {0x20, 0x00}, {{51, 8192}, {52, 1}, {53, 0}, {54, 0}}},
      {"Sa1Temp", 56, {0x01, 0xF4}, {{26, 0.546208008 * 500 - 273}}},
      {"OsTime", 36, {0x00, 0x1C, 0x20, 0x00}, {{0, 5.42535e-7 * 1843200}}},
      {"FiveVoltNegative", 50, {0xFF, 0xFE}, {{23, 0.003222656 * -2}}},
      {"U8Unsigned", 46, {0xFF}, {{19, 255}}},
      {"S16Signed", 76, {0xFF, 0xFF}, {{36, -1}}},
      {"U32Counter", 90, {0x12, 0x34, 0x56, 0x78}, {{45, 305419896}}},
      {"LastField", 240, {0x01, 0x02, 0x7F, 0xFF}, {{151, 258}, {152, 32767}}},
      {"ShuntSetPoint", 124, {0x03, 0xE8}, {{73, 0.00399 * 1000 + 0.08451}}},
  };
  // std::map gives channels in ascending order, so each word is encoded before its flag channels,
  // whose bits agree with it.
  for (const DecodeCase& c : cases) {
    const Values v = Decode({{c.Slot, c.Bytes}});
    InfoField encoded{};
    InfoField expected{};
    for (const auto& [ch, value] : c.Expected) {
      EXPECT_EQ(v[static_cast<std::size_t>(ch)], value) << c.Name << " channel " << ch;
      EncodeChannel(encoded, static_cast<Channel>(ch), value);
    }
    // Only the case's own bytes are non-zero in the expected field, so any stray write by
    // EncodeChannel makes the comparison fail.
    std::copy(c.Bytes.begin(), c.Bytes.end(), expected.begin() + InfoIndexOfSlot(c.Slot));
    EXPECT_EQ(encoded, expected) << c.Name;
  }
  // The worked values, to the stated precision.
  EXPECT_NEAR(Decode({{56, {0x01, 0xF4}}})[26], 0.104004, 5e-7);
  // 0x001C2000 is 1843200, and 1843200 × 5.42535e-7 is 1.000000512.
  EXPECT_NEAR(Decode({{36, {0x00, 0x1C, 0x20, 0x00}}})[0], 1.000000512, 1e-12);
  EXPECT_NEAR(Decode({{50, {0xFF, 0xFE}}})[23], -0.006445312, 1e-12);
}

// 0xFF 0xFE reads as -2 signed and 65534 unsigned; the four bytes give 0xFFFE0001 with the first
// byte most significant.
TEST(FieldReaders, BigEndian) {
  FrameBuffer buffer;
  buffer[100] = 0xFF;
  buffer[101] = 0xFE;
  EXPECT_EQ(ReadS16BE(buffer, 100), -2);
  EXPECT_EQ(ReadU16BE(buffer, 100), 65534);
  buffer[102] = 0x00;
  buffer[103] = 0x01;
  EXPECT_EQ(ReadU32BE(buffer, 100), 0xFFFE0001u);
}

struct FormatCase {
  int Channel;
  double Value;
  const char* Point;  // with '.'
};

TEST(FormatChannelValue, DisplayForms) {
  // Whole values round halves to even (2.5 to "2", 3.5 to "4") and print -0.4 as "0" with no sign.
  // Two-decimal values show -0.004 as "0.00", and 0.125 as "0.12".
  const FormatCase cases[] = {
      {1, 2.5, "2"},
      {1, 3.5, "4"},
      {1, -2.5, "-2"},
      {1, 0.4, "0"},
      {1, -0.4, "0"},
      {36, -32768, "-32768"},
      {61, 4294967295.0, "4294967295"},
      {19, 255, "255"},
      {23, 4.998339456, "5.00"},
      {23, 1234.567, "1234.57"},
      {23, -0.006445312, "-0.01"},
      {23, -0.004, "0.00"},
      {26, 0.104004, "0.10"},
      {0, 1.000000512, "1.00"},
      {25, 0.999, "1.00"},
      {25, -2.5, "-2.50"},
      {25, 0.125, "0.12"},  // exactly halfway in binary: to even
      {25, 0.375, "0.38"},
      {25, 1.005, "1.00"},  // the double below 1.005
      {87, 119304.64713, "119304.65"},
      {0, 2330.1744, "2330.17"},
      {25, 1e20, "100000000000000000000.00"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(FormatChannelValue(c.Channel, c.Value, '.'), c.Point) << c.Channel << " " << c.Value;
    // Swapping every '.' for ',' gives the comma form; whole-number texts have no point and so
    // must match both ways.
    std::string comma = c.Point;
    for (char& ch : comma) {
      if (ch == '.') ch = ',';
    }
    EXPECT_EQ(FormatChannelValue(c.Channel, c.Value, ','), comma) << c.Channel << " " << c.Value;
  }
}

TEST(FormatChannelValue, TwoDecimalsAgreesWithExactRounding) {
  // The fast path must round like the exact decimal expansion for every raw value of the
  // scaled s16 channels.
  for (int ch : {23, 25, 26, 30, 31, 33, 35, 73, 74, 77, 78, 79, 80, 81, 83, 86}) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
    for (int raw = -32768; raw <= 32767; ++raw) {
      // Scale and then offset, the same order the decoder uses, so the formatter sees the exact
      // doubles that decoding produces.
      double value = info.Scale * raw;
      if (info.Offset != 0.0) value += info.Offset;
      char exact[64];
      std::snprintf(exact, sizeof exact, "%.2f", value);
      std::string expected = exact;
      // snprintf writes "-0.00" for small negatives such as -0.004, while the formatter gives
      // "0.00".
      if (expected == "-0.00") expected = "0.00";
      // ASSERT stops at the first mismatch, so a bad channel reports one raw value rather than
      // thousands.
      ASSERT_EQ(FormatChannelValue(ch, value, '.'), expected) << ch << " raw " << raw;
    }
  }
}

}  // namespace
}  // namespace kelvaron
