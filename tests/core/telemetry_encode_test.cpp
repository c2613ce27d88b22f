// The telemetry encoder, and the whole frame format both ways: channel values through the
// encoder, an AX.25 frame and a KISS log into the loader, and back out as records.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "loader/ax25_frame.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"
#include "telemetry/decode.h"
#include "telemetry/encode.h"

namespace kelvaron {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FieldBytes(const InfoField& info, int slot, std::size_t width) {
  const auto first = info.begin() + static_cast<std::ptrdiff_t>(InfoIndexOfSlot(slot));
  return {first, first + static_cast<std::ptrdiff_t>(width)};
}

struct EncodeCase {
  const char* Name;
  Channel Which;
  double Value;
  Bytes Field;  // the channel's field after encoding into zeros
};

TEST(EncodeChannel, RoundsClampsAndSetsBits) {
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double Inf = std::numeric_limits<double>::infinity();
  const EncodeCase cases[] = {
      {"WholeHalfAwayFromZero", Channel::SYSTEM_BOOT_COUNT, 2.5, {0x00, 0x03}},
      {"WholeNegativeHalf", Channel::SYSTEM_BOOT_COUNT, -2.5, {0xFF, 0xFD}},
      {"S16AboveRange", Channel::SYSTEM_BOOT_COUNT, 40000, {0x7F, 0xFF}},
      {"S16BelowRange", Channel::SYSTEM_BOOT_COUNT, -40000, {0x80, 0x00}},
      {"U8AboveRange", Channel::SYSTEM_OS_PRCT, 300, {0xFF}},
      {"U8Negative", Channel::SYSTEM_OS_PRCT, -5, {0x00}},
      {"U16Negative", Channel::SYSTEM_PIC_RESET_FLAGS, -1, {0x00, 0x00}},
      {"U32AboveRange", Channel::CMDMGR_TIME_LAST_CMD, 1e12, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"U32Infinity", Channel::CMDMGR_TIME_LAST_CMD, Inf, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"NaNIsZero", Channel::CMDMGR_TIME_LAST_CMD, NaN, {0x00, 0x00, 0x00, 0x00}},
      // round(1 / 0.003222656) = round(310.30...) = 310
      {"ScaledToNearestStep", Channel::SYSTEM_5V_VMON, 1.0, {0x01, 0x36}},
      // round((20 + 273) / 0.546208008) = round(536.42...) = 536
      {"ScaledWithOffset", Channel::SYSTEM_SA1_TEMP, 20.0, {0x02, 0x18}},
      {"ScaledAboveRange", Channel::SYSTEM_SA1_TEMP, 1e6, {0x7F, 0xFF}},
      {"ScaledBelowRange", Channel::SYSTEM_SA1_TEMP, -1e6, {0x80, 0x00}},
      {"ScaledNaN", Channel::SYSTEM_SA1_TEMP, NaN, {0x00, 0x00}},
      {"FlagAnyNonZeroSets", Channel::SYSTEM_PIC_RESET_BOR, 0.25, {0x00, 0x02}},
      {"FlagZeroLeavesItClear", Channel::SYSTEM_PIC_RESET_BOR, 0.0, {0x00, 0x00}},
      {"FlagOfU32Word", Channel::TIGER_EnableControl_ResetEnable, 1, {0x80, 0x00, 0x00, 0x00}},
      {"FlagDescendingBits", Channel::MFIB_STATUS_DOWNLINK_FINISHED, 1, {0x04, 0x00}},
  };
  for (const EncodeCase& c : cases) {
    InfoField info{};
    EncodeChannel(info, c.Which, c.Value);
    EXPECT_EQ(FieldBytes(info, InfoOf(c.Which).Slot, c.Field.size()), c.Field) << c.Name;
    // Nothing outside the field is touched.
    InfoField others = info;
    for (std::size_t i = 0; i < c.Field.size(); ++i) {
      others[InfoIndexOfSlot(InfoOf(c.Which).Slot) + i] = 0;
    }
    EXPECT_EQ(others, InfoField{}) << c.Name;
  }
}

TEST(EncodeChannel, FlagLeavesTheWordsOtherBits) {
  InfoField info{};
  EncodeChannel(info, Channel::TLMMGR_STATUS_FLAGS, 0x3234);
  EncodeChannel(info, Channel::TLMMGR_STATUS_SDPWR, 1);
  EncodeChannel(info, Channel::TLMMGR_STATUS_JOURNAL_READ, 0);
  EXPECT_EQ(FieldBytes(info, 107, 2), (Bytes{0x92, 0x34}));
}

struct WordCase {
  const char* Name;
  Channel Word;
  double WordValue;
  std::vector<std::pair<Channel, double>> Flags;
  double Decoded;  // the word's channel after the round
};

TEST(EncodeTelemetryFrame, FlagChannelsWinOverTheirWord) {
  const WordCase cases[] = {
      // Every flag given as 0 clears what the word said.
      {"AllFlagsClear", Channel::SYSTEM_PIC_RESET_FLAGS, 0xFFFF, {}, 0},
      {"FlagsSetOverAZeroWord",
       Channel::SYSTEM_PIC_RESET_FLAGS,
       0,
       {{Channel::SYSTEM_PIC_RESET_POR, 1}, {Channel::SYSTEM_PIC_RESET_TRAPR, 1}},
       0x8001},
      // Bits that no flag channel covers come from the word.
      {"UncoveredBitsFromTheWord",
       Channel::TLMMGR_STATUS_FLAGS,
       0x0012,
       {{Channel::TLMMGR_STATUS_JOURNAL_READ, 1},
        {Channel::TLMMGR_STATUS_DOWNLINKING, 1},
        {Channel::TLMMGR_STATUS_SDPWR, 1}},
       -8174},  // 0xE012
      {"U32WordLowBitsKept",
       Channel::TIGER_EnableControl,
       4294967295.0,
       {{Channel::TIGER_EnableControl_Shunt, 1}},
       0x003FFFFF},
  };
  for (const WordCase& c : cases) {
    ChannelValues values{};
    values[static_cast<std::size_t>(ChannelIndex(c.Word))] = c.WordValue;
    for (const auto& [flag, v] : c.Flags) values[static_cast<std::size_t>(ChannelIndex(flag))] = v;
    const InfoField info = EncodeTelemetryFrame(values);
    FrameBuffer buffer;
    for (std::size_t i = 0; i < info.size(); ++i) {
      buffer[TelemetryFirstSlot + static_cast<int>(i)] = info[i];
    }
    ChannelValues decoded{};
    DecodeTelemetryFrame(buffer, decoded);
    EXPECT_EQ(decoded[static_cast<std::size_t>(ChannelIndex(c.Word))], c.Decoded) << c.Name;
  }
}

TEST(SetFlagWord, GivesTheValuesDecodingGives) {
  ChannelValues values{};
  SetFlagWord(values, Channel::MFIB_STATUS_FLAGS, 0x8400);
  EXPECT_EQ(values[ChannelIndex(Channel::MFIB_STATUS_FLAGS)], -31744);
  EXPECT_EQ(values[ChannelIndex(Channel::MFIB_STATUS_MFIB_PWR)], 1);           // bit 15
  EXPECT_EQ(values[ChannelIndex(Channel::MFIB_STATUS_PAYLOAD_PWR)], 0);        // bit 14
  EXPECT_EQ(values[ChannelIndex(Channel::MFIB_STATUS_DOWNLINK_FINISHED)], 1);  // bit 10
  SetFlagWord(values, Channel::SYSTEM_PIC_RESET_FLAGS, 0xFFFF8003);            // cut to 16 bits
  EXPECT_EQ(values[ChannelIndex(Channel::SYSTEM_PIC_RESET_FLAGS)], 0x8003);
  EXPECT_EQ(values[ChannelIndex(Channel::SYSTEM_PIC_RESET_BOR)], 1);
  EXPECT_EQ(values[ChannelIndex(Channel::SYSTEM_PIC_RESET_IDLE)], 0);
}

// Raw field values at the edges of each kind, and some that need escaping in a KISS log.
std::vector<double> EdgeRaws(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
      return {0, 255, 1, 0x7F, 0xC0, 0xDB};
    case FieldKind::S16BE:
      return {0, -32768, 32767, -1, 1, -0x2425};  // 0xDBDB
    case FieldKind::U16BE:
      return {0, 65535, 1, 0x8000, 0xC0DB};
    case FieldKind::U32BE:
      break;
  }
  return {0, 4294967295.0, 1, 0x80000000, 0xC0DBC0DB};
}

// For scaled channels: values off the steps by these fractions of a step, all of which must
// come back as the step's value.
constexpr double StepFractions[] = {0.0, 0.49, -0.49};

struct Sample {
  ChannelValues Given{};
  ChannelValues Expected{};
};

// Sample n takes the (n / 3)-th edge raw of every field (the last one where a kind has fewer)
// and the (n % 3)-th step fraction; flag channels follow their word.
Sample MakeSample(std::size_t n) {
  Sample s;
  for (std::size_t ch = 0; ch < ChannelTable.size(); ++ch) {
    const ChannelInfo& info = ChannelTable[ch];
    if (info.Bit >= 0) continue;
    const bool flagWord = ch + 1 < ChannelTable.size() && ChannelTable[ch + 1].Bit >= 0 &&
                          ChannelTable[ch + 1].Slot == info.Slot;
    const std::vector<double> raws = EdgeRaws(info.Kind);
    const double raw = raws[std::min(n / std::size(StepFractions), raws.size() - 1)];
    if (info.IsScaled()) {
      const double step = info.Scale * raw + info.Offset;  // as the decoder computes it
      s.Expected[ch] = step;
      s.Given[ch] = step + StepFractions[n % std::size(StepFractions)] * info.Scale;
    } else if (flagWord) {
      const auto pattern = static_cast<std::uint32_t>(static_cast<std::int64_t>(raw));
      SetFlagWord(s.Given, static_cast<Channel>(ch), pattern);
      SetFlagWord(s.Expected, static_cast<Channel>(ch), pattern);
    } else {
      s.Given[ch] = s.Expected[ch] = raw;
    }
  }
  return s;
}

TEST(FrameFormat, EveryChannelRoundTripsThroughALog) {
  using namespace std::chrono;
  constexpr std::size_t SampleCount = 6 * std::size(StepFractions);
  const sys_time<milliseconds> start = sys_days{2014y / May / 10} + hours{12} + milliseconds{5};

  Bytes log;
  std::vector<Sample> samples;
  for (std::size_t n = 0; n < SampleCount; ++n) {
    samples.push_back(MakeSample(n));
    const std::uint8_t unit = n % 2 == 0 ? UnitAMark : UnitBMark;
    const InfoField info = EncodeTelemetryFrame(samples.back().Given, unit);
    AppendTimeFrame(log,
                    FormatReceptionTime(start + seconds{20 * n}) + ";100;-90;" + std::to_string(n));
    AppendKissFrame(log, 0x00, Ax25UiFrame({"CQ", 0}, {MissionCallsign, 1}, info));
  }

  LoadRun loader;
  loader.BeginOpen();
  LoadLogBytes(loader, log);
  ASSERT_EQ(loader.RecordCount(), static_cast<int>(SampleCount));
  for (std::size_t n = 0; n < SampleCount; ++n) {
    const TelemetryRecord& record = loader.Records()[static_cast<int>(n) + 1];
    EXPECT_EQ(record.UtcText, FormatReceptionTime(start + seconds{20 * n}));
    EXPECT_EQ(record.UnitText, n % 2 == 0 ? UnitAText : UnitBText);
    for (std::size_t ch = 0; ch < ChannelTable.size(); ++ch) {
      const ChannelInfo& info = ChannelTable[ch];
      const double got = record.Values[ch];
      // Whole and flag channels exactly; scaled ones on the nearest step, within half a step.
      EXPECT_EQ(got, samples[n].Expected[ch]) << info.Name << " sample " << n;
      if (info.IsScaled()) {
        EXPECT_LE(std::abs(got - samples[n].Given[ch]), info.Scale * 0.5)
            << info.Name << " sample " << n;
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
