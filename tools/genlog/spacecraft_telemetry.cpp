// What the spacecraft model reports: its state as the 159 channel values of a telemetry frame.

#include <algorithm>
#include <array>
#include <cmath>

#include "tools/genlog/spacecraft_model.h"

namespace kelvaron::genlog {

namespace {

using C = Channel;

// Same order as Spacecraft::Temp; Telemetry pairs the two by index.
constexpr std::array<C, 5> TemperatureChannels{C::SYSTEM_ZEFA_TEMP, C::SYSTEM_SA1_TEMP,
                                               C::SYSTEM_SA2_TEMP, C::SYSTEM_GPS_TEMP,
                                               C::SYSTEM_COMM_TEMP};
// The power bus readings and their smoothed copies, in the same order.
constexpr std::array<C, 10> BusChannels{C::TIGER_BVMON_BATT_UB,        C::TIGER_BVMON_BATT,
                                        C::TIGER_BIMON_BATT_DISCHARGE, C::TIGER_BIMON_BATT_CHARGE,
                                        C::TIGER_5VSYS_CURRENT,        C::TIGER_5VSYS_VOLTAGE,
                                        C::TIGER_VCCSYS_CURRENT,       C::TIGER_VCCSYS_VOLTAGE,
                                        C::TIGER_USER_BUS_CURRENT,     C::TIGER_USER_BUS_VOLTAGE};
// Index i here, in BusChannels and in Spacecraft::Smoothed names the same reading, so all three
// must keep one order.
constexpr std::array<C, 10> SmoothedBusChannels{
    C::TIGER_SMOOTHED_BVMON_BATT_UB,        C::TIGER_SMOOTHED_BVMON_BATT,
    C::TIGER_SMOOTHED_BIMON_BATT_DISCHARGE, C::TIGER_SMOOTHED_BIMON_BATT_CHARGE,
    C::TIGER_SMOOTHED_5VSYS_CURRENT,        C::TIGER_SMOOTHED_5VSYS_VOLTAGE,
    C::TIGER_SMOOTHED_VCCSYS_CURRENT,       C::TIGER_SMOOTHED_VCCSYS_VOLTAGE,
    C::TIGER_SMOOTHED_USER_BUS_CURRENT,     C::TIGER_SMOOTHED_USER_BUS_VOLTAGE};
// Index-matched to Spacecraft::MfibInvRcvd; the next array is index-matched to MfibInvSent in the
// same way.
constexpr std::array<C, 3> InvalidReceivedChannels{
    C::MFIB_INV_CRC_RCVD_COUNT, C::MFIB_INV_FRAME_RCVD_COUNT, C::MFIB_INV_SOF_RCVD_COUNT};
constexpr std::array<C, 3> InvalidSentChannels{
    C::MFIB_INV_CMD_SENT_COUNT, C::MFIB_INV_CRC_SENT_COUNT, C::MFIB_INV_MESSAGE_SENT_COUNT};
// Index-matched to Spacecraft::PayloadConfig. Events rewrites entries 1, 4 and 5, which are the
// high-resolution interval, the maximum-energy set point and bin set point 5.
constexpr std::array<C, 16> PayloadConfigChannels{C::MFIB_PYLD_CFG_CONTROL,
                                                  C::MFIB_PYLD_CFG_HI_RES_INTERVAL,
                                                  C::MFIB_PYLD_CFG_CNTXT_DATA_BIN_SELECT,
                                                  C::MFIB_PYLD_CFG_MB_PARAM_BIN_SELECT,
                                                  C::MFIB_PYLD_CFG_DETECTOR_MAX_ENEGY_SET_PT,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_5,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_4,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_3,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_2,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_1,
                                                  C::MFIB_PYLD_CFG_DETECTOR_BIN_SET_PT_0,
                                                  C::MFIB_PYLD_CFG_DATA_CADENCE,
                                                  C::MFIB_PYLD_CFG_SPARE_REGISTER_12,
                                                  C::MFIB_PYLD_CFG_SPARE_REGISTER_13,
                                                  C::MFIB_PYLD_CFG_SPARE_REGISTER_14,
                                                  C::MFIB_PYLD_CFG_SPARE_REGISTER_15};
// The four memory areas: configuration, micro burst, context, high resolution.
constexpr std::array<C, 4> BlockAddressChannels{
    C::MFIB_CONFIG_BLOCK_ADDRESS, C::MFIB_MICRO_BURST_BLOCK_ADDRESS, C::MFIB_CONTEXT_BLOCK_ADDRESS,
    C::MFIB_HIRES_BLOCK_ADDRESS};
// These arrays share the BlockAddressChannels order with the model's four per-area arrays
// PageAddr, FileUse and FatUse.
constexpr std::array<C, 4> PageAddressChannels{
    C::MFIB_CONFIG_PAGE_ADDRESS, C::MFIB_MICRO_BURST_PAGE_ADDRESS, C::MFIB_CONTEXT_PAGE_ADDRESS,
    C::MFIB_HIRES_PAGE_ADDRESS};
constexpr std::array<C, 4> FileUseChannels{
    C::MFIB_CONFIG_FILE_UTILIZATION, C::MFIB_MICRO_BURST_FILE_UTILIZATION,
    C::MFIB_CONTEXT_FILE_UTILIZATION, C::MFIB_HIRES_FILE_UTILIZATION};
constexpr std::array<C, 4> FatUseChannels{
    C::MFIB_CONFIG_FAT_UTILIZATION, C::MFIB_MICRO_BURST_FAT_UTILIZATION,
    C::MFIB_CONTEXT_FAT_UTILIZATION, C::MFIB_HIRES_FAT_UTILIZATION};

// Whole-number readings straight from the model's state. Counters wrap like the spacecraft's
// own instead of sticking at the top of their field.
enum class Wraps : std::uint8_t { No, Yes };
// A pointer to an int member lets one table drive all the whole-number readings; only int fields
// of Spacecraft can be listed.
struct StateReading {
  C Which;
  int Spacecraft::*Field;
  Wraps Counter;
};
// Entries marked Wraps::Yes are reduced to their field's range by Frame::Count; the others are
// written as they are.
constexpr StateReading StateReadings[] = {
    {C::SYSTEM_PACKETS_IN_USE, &Spacecraft::PacketsInUse, Wraps::No},
    {C::SYSTEM_PACKETS_MAX_USED, &Spacecraft::PacketsMaxUsed, Wraps::No},
    {C::SYSTEM_BOOT_COUNT, &Spacecraft::BootCount, Wraps::Yes},
    {C::SYSTEM_COMMAND_COUNT, &Spacecraft::CommandCount, Wraps::Yes},
    {C::ASTRODEV_INV_PKTS_RCVD, &Spacecraft::AstroInvPkts, Wraps::Yes},
    {C::ASTRODEV_INV_CRC, &Spacecraft::AstroInvCrc, Wraps::Yes},
    {C::ASTRODEV_INV_CHECKSUM, &Spacecraft::AstroInvChecksum, Wraps::Yes},
    {C::CMDMGR_LAST_MOD_ID, &Spacecraft::LastModId, Wraps::No},
    {C::CMDMGR_LAST_CMD_ID, &Spacecraft::LastCmdId, Wraps::No},
    {C::CMDMGR_INV_PKTS_RCVD, &Spacecraft::CmdMgrInvPkts, Wraps::Yes},
    {C::CMDMGR_INV_SPACECRAFT_ID, &Spacecraft::CmdMgrInvScId, Wraps::Yes},
    {C::CMDSEQ_CRC_ERR_CNT, &Spacecraft::CmdSeqCrcErr, Wraps::Yes},
    {C::TLMMGR_FILE_ERR_CODE, &Spacecraft::FileErrCode, Wraps::No},
    {C::TLMMGR_FILE_TYPE_ERR, &Spacecraft::FileTypeErr, Wraps::No},
    {C::TLMMGR_FILE_NAME_ERR, &Spacecraft::FileNameErr, Wraps::No},
    {C::TLMMGR_GPS_CURRENT_SIZE, &Spacecraft::GpsFileSize, Wraps::Yes},
    {C::TLMMGR_GPS_CURRENT_NAME, &Spacecraft::GpsFileName, Wraps::Yes},
    {C::TLMMGR_GPS_NUM_FILES, &Spacecraft::GpsNumFiles, Wraps::Yes},
    {C::NOVATEL_ON_CNT, &Spacecraft::NovatelOn, Wraps::Yes},
    {C::NOVATEL_OFF_CNT, &Spacecraft::NovatelOff, Wraps::Yes},
    {C::MFIB_CMD_CNT, &Spacecraft::MfibCmdCnt, Wraps::Yes},
    {C::MFIB_INV_CMD_CNT, &Spacecraft::MfibInvCmd, Wraps::Yes},
    {C::MFIB_PKTS_RCVD, &Spacecraft::MfibPktsRcvd, Wraps::Yes},
    {C::MFIB_LAST_CMD_ID, &Spacecraft::MfibLastCmd, Wraps::No},
    {C::MFIB_LAST_ACK_CMD, &Spacecraft::MfibLastAck, Wraps::No},
    {C::MFIB_NOT_ACK_COUNT, &Spacecraft::MfibNotAck, Wraps::Yes},
    {C::MFIB_LAST_NACK_CMD, &Spacecraft::MfibLastNack, Wraps::No},
    {C::MFIB_BAD_BLOCKS, &Spacecraft::BadBlocks, Wraps::No},
    {C::MFIB_ON_CNT, &Spacecraft::MfibOn, Wraps::Yes},
    {C::MFIB_OFF_CNT, &Spacecraft::MfibOff, Wraps::Yes},
    {C::MFIB_PL_ON_CNT, &Spacecraft::PlOn, Wraps::Yes},
    {C::MFIB_PL_OFF_CNT, &Spacecraft::PlOff, Wraps::Yes},
};

// Bits of the status words that the model drives.
std::uint32_t Bit(bool on, unsigned n) {
  // Returns bit n set when on is true, else zero, for OR-ing into a status word.
  return on ? std::uint32_t{1} << n : 0U;
}

// Writes by channel into a ChannelValues it does not own, so that array must outlive the Frame.
class Frame {
 public:
  explicit Frame(ChannelValues& values) : values_(values) {}

  void Set(C channel, double value) {
    values_[static_cast<std::size_t>(ChannelIndex(channel))] = value;
  }
  void Count(C channel, std::int64_t value) {
    // A U8 field wraps at 256 and every other kind at 32768. A count of 300 reads 44 in a U8
    // field, and 40000 reads 7232 in a wider one.
    const std::int64_t span = InfoOf(channel).Kind == FieldKind::U8 ? 256 : 32768;
    Set(channel, static_cast<double>(value % span));
  }
  void Word(C channel, std::uint32_t pattern) { SetFlagWord(values_, channel, pattern); }

 private:
  ChannelValues& values_;
};

}  // namespace

// Starts from all zeros, so any channel not set below reads 0. Each call draws noise from the
// shared generator and advances the smoothed bus readings stored in sc_. Calling it more than once
// per frame therefore changes both the smoothed values and every later value for the seed.
ChannelValues SpacecraftModel::Telemetry(bool inPass) {
  ChannelValues values{};
  Frame f(values);
  // Reads go through the const alias sc, while the smoothing state is written through sc_
  // directly.
  const Spacecraft& sc = sc_;
  Random& rng = rng_;
  for (const StateReading& r : StateReadings) {
    if (r.Counter == Wraps::Yes) {
      f.Count(r.Which, sc.*r.Field);
    } else {
      f.Set(r.Which, sc.*r.Field);
    }
  }

  // The OS clock counts 512 ticks a second in 32 bits and wraps after about 97 days.
  constexpr std::int64_t OsWrapMs = (std::int64_t{1} << 32U) * 1000 / 512;
  // The wrap is 2^32 × 1000 / 512 = 8388608000 ms. The channel takes hours, so 2 h since boot
  // reads 2.0.
  f.Set(C::SYSTEM_OS_TIME, static_cast<double>(sc.OsMs % OsWrapMs) / static_cast<double>(HourMs));
  f.Word(C::SYSTEM_PIC_RESET_FLAGS, sc.ResetFlags);
  f.Set(C::SYSTEM_OS_IDLE, sc.IdleTicks);
  f.Set(C::SYSTEM_OS_PRCT, std::round(sc.Prct));
  f.Set(C::SYSTEM_SMOOTHED_OS_PRCT, std::round(sc.SmoothPrct));
  // Readings the model does not track are fixed levels with fresh noise drawn each frame.
  f.Set(C::SYSTEM_5V_VMON, 5.02 + rng.Noise(0.03));
  f.Set(C::SYSTEM_HV_MON, 9.8 + rng.Noise(0.1));
  for (std::size_t i = 0; i < TemperatureChannels.size(); ++i) {
    f.Set(TemperatureChannels[i], sc.Temp[i]);
  }
  f.Set(C::SYSTEM_PIC_I, 42.0 + rng.Noise(3.0));
  f.Set(C::SYSTEM_PIC_V, 3.30 + rng.Noise(0.02));
  // With GPS off, the current reads a small residual between 0 and 1.
  f.Set(C::SYSTEM_GPS_I, sc.GpsOn ? 118.0 + rng.Noise(8.0) : rng.Unit());
  f.Set(C::SYSTEM_LNA_I, 21.0 + rng.Noise(1.5));
  f.Set(C::SYSTEM_PL_I, sc.PayloadOn ? 96.0 + rng.Noise(10.0) : rng.Unit() * 0.5);
  f.Set(C::SYSTEM_PL_V, sc.PayloadOn ? 5.0 + rng.Noise(0.05) : 0.0);
  f.Set(C::SYSTEM_TLMON_ACTIVE, 1);
  f.Set(C::SYSTEM_SPACECRAFT_ID, 0x4B);
  f.Set(C::CMDMGR_TIME_LAST_CMD, static_cast<double>(sc.TimeLastCmdS));
  f.Set(C::CMDSEQ_EXE_STATUS_1, sc.CmdSeqStatus1);
  f.Set(C::CMDSEQ_EXE_STATUS_2, sc.CmdSeqStatus2);
  // The low bits carry the journal's file slot; the SD card is powered.
  f.Word(C::TLMMGR_STATUS_FLAGS,
         0x0012U | Bit(sc.JournalRead, 13) | Bit(inPass, 14) | Bit(true, 15));
  f.Word(C::TIGER_EnableControl, sc.EnableControl);

  // Terminal voltage is the open-circuit voltage, down 0.6 mV per mA of discharge and up 0.3 mV
  // per mA of charge. For example, 7.7 V discharging 250 mA with no charge reads 7.55 V.
  const double battery = sc.BattOcv - sc.DischargeMa * 0.0006 + sc.ChargeMa * 0.0003;
  // The order must match BusChannels. The elements of a braced list are evaluated left to right,
  // so the noise draws happen in this order for a given seed.
  const std::array<double, BusChannels.size()> bus{
      battery + 0.01 + rng.Noise(0.01),
      battery + rng.Noise(0.01),
      sc.DischargeMa,
      sc.ChargeMa,
      sc.Load5vMa + rng.Noise(3.0),
      5.01 + rng.Noise(0.02),
      sc.LoadVccMa + rng.Noise(2.0),
      3.31 + rng.Noise(0.01),
      sc.LoadUserMa + rng.Noise(3.0),
      battery - 0.05 + rng.Noise(0.01),
  };
  f.Set(C::TIGER_SHUNTVMON_SET_POINT, 8.30);
  f.Set(C::TIGER_SHUNTVMON_VOLTAGE, sc.SolarV);
  f.Set(C::TIGER_SHUNTIMON_COARSE, sc.ShuntMa);
  // The fine reading is capped at 2000 mA before its own noise is added.
  f.Set(C::TIGER_SHUNTIMON_FINE, std::min(sc.ShuntMa, 2000.0) + rng.Noise(1.0));
  for (std::size_t i = 0; i < bus.size(); ++i) {
    f.Set(BusChannels[i], bus[i]);
    // Exponential smoothing with weight 0.3 per frame: a smoothed 7.50 and a raw 7.60 give 7.53.
    // The first call seeds each value with its raw reading.
    sc_.Smoothed[i] = sc.SmoothedValid ? sc.Smoothed[i] + (bus[i] - sc.Smoothed[i]) * 0.3 : bus[i];
  }
  // Set only after the loop, so all ten readings are seeded on the same frame.
  sc_.SmoothedValid = true;
  f.Set(C::TIGER_WDT2_VALUE, static_cast<double>(sc.WdtMs) / static_cast<double>(HourMs));
  // Written after the update, so the smoothed channels already include this frame's reading.
  for (std::size_t i = 0; i < bus.size(); ++i) f.Set(SmoothedBusChannels[i], sc.Smoothed[i]);

  for (std::size_t i = 0; i < InvalidReceivedChannels.size(); ++i) {
    f.Count(InvalidReceivedChannels[i], sc.MfibInvRcvd[i]);
  }
  for (std::size_t i = 0; i < InvalidSentChannels.size(); ++i) {
    f.Count(InvalidSentChannels[i], sc.MfibInvSent[i]);
  }
  for (std::size_t i = 0; i < PayloadConfigChannels.size(); ++i) {
    f.Set(PayloadConfigChannels[i], sc.PayloadConfig[i]);
  }
  for (std::size_t i = 0; i < BlockAddressChannels.size(); ++i) {
    // Block addresses wrap with their field. Pages are written as they stand, and utilisations are
    // floored to whole percent.
    f.Count(BlockAddressChannels[i], sc.BlockAddr[i]);
    f.Set(PageAddressChannels[i], sc.PageAddr[i]);
    f.Set(FileUseChannels[i], std::floor(sc.FileUse[i]));
    f.Set(FatUseChannels[i], std::floor(sc.FatUse[i]));
  }
  f.Set(C::MFIB_NAND_STATUS, rng.Chance(0.3) ? 0xC0 : 0xE0);  // NAND ready / write-protect bits
  f.Set(C::MFIB_DATA_TIMES_UTILIZATION, std::floor(sc.DataTimesUse));
  // The low bits hold the active memory bank; the board itself is powered.
  f.Word(C::MFIB_STATUS_FLAGS, 0x0003U | Bit(true, 15) | Bit(sc.PayloadOn, 14) |
                                   Bit(sc.PayloadOn && sc.DataRun, 13) | Bit(sc.DataCached, 12) |
                                   Bit(inPass && sc.DataCached, 11) |
                                   Bit(inPass && !sc.DataCached, 10));
  // The smoothing update made above stays in the model after the values are returned.
  return values;
}

}  // namespace kelvaron::genlog
