#pragma once

// A small spacecraft whose housekeeping drifts like the real one's: an orbit with eclipses
// that charge and drain the battery and swing the temperatures, a processor load that rises
// over a station, commands, payload and GPS switching, files that fill, counters that tick,
// and now and then a reboot. All randomness comes from the generator's Random, and the physics
// uses nothing but + - * / and rounding, so a seed gives the same values everywhere.

#include <array>
#include <cstdint>

#include "telemetry/encode.h"
#include "tools/genlog/random.h"

namespace kelvaron::genlog {

struct Spacecraft {
  std::int64_t OsMs = 0;  // since the last boot
  int BootCount = 0;
  std::uint16_t ResetFlags = 0;
  int CommandCount = 0;
  int LastModId = 3, LastCmdId = 17;
  std::int64_t TimeLastCmdS = 0;
  std::uint32_t IdleTicks = 0;
  double Prct = 20.0, SmoothPrct = 20.0;
  int PacketsInUse = 2, PacketsMaxUsed = 4;
  // ZEFA, SA1, SA2, GPS, COMM
  std::array<double, 5> Temp{15.0, 10.0, 10.0, 18.0, 20.0};
  double BattOcv = 7.7;  // open-circuit battery voltage
  double ChargeMa = 0.0, DischargeMa = 250.0, ShuntMa = 0.0;
  double SolarV = 0.5;
  double Load5vMa = 180.0, LoadVccMa = 120.0, LoadUserMa = 90.0;
  std::array<double, 10> Smoothed{};  // the smoothed bus readings follow the bus readings
  bool SmoothedValid = false;
  bool GpsOn = true, PayloadOn = true, DataRun = true, DataCached = false;
  int NovatelOn = 12, NovatelOff = 11;
  int AstroInvPkts = 3, AstroInvCrc = 41, AstroInvChecksum = 7;
  int CmdMgrInvPkts = 0, CmdMgrInvScId = 0, CmdSeqCrcErr = 0;
  std::uint32_t CmdSeqStatus1 = 0x00010003, CmdSeqStatus2 = 0x00000000;
  bool JournalRead = false;
  int FileErrCode = 0, FileTypeErr = 0, FileNameErr = 0;
  int GpsFileSize = 0, GpsFileName = 101, GpsNumFiles = 7;
  std::uint32_t EnableControl = 0x0D80'0000;  // 5VSYS, VCCSYS, WDT1, WDT2
  int MfibCmdCnt = 220, MfibInvCmd = 1, MfibPktsRcvd = 1530;
  std::array<int, 3> MfibInvRcvd{2, 0, 1};  // CRC, frame, start of frame
  int MfibLastCmd = 0x21, MfibLastAck = 0x21, MfibNotAck = 1, MfibLastNack = 0x13;
  std::array<int, 3> MfibInvSent{0, 1, 0};
  std::array<int, 16> PayloadConfig{0x81, 10, 3, 7, 200, 180, 128, 96, 64, 32, 16, 5, 0, 0, 0, 0};
  std::array<int, 4> BlockAddr{12, 340, 57, 1201}, PageAddr{0, 5, 33, 12};
  std::array<double, 4> FileUse{2.0, 31.0, 12.0, 44.0}, FatUse{1.0, 9.0, 4.0, 13.0};
  double DataTimesUse = 6.0;
  int BadBlocks = 3;
  int MfibOn = 88, MfibOff = 87, PlOn = 64, PlOff = 63;
  std::int64_t WdtMs = 0;
};

class SpacecraftModel {
 public:
  // Draws the state at the start from rng: boot and command counts, time since boot, battery
  // charge and the orbit's phase. The model starts ten minutes before startMs to settle.
  SpacecraftModel(Random& rng, std::int64_t startMs);

  // Runs the model up to ms in steps of at most a minute, so long gaps still see the eclipses.
  void AdvanceTo(std::int64_t ms, bool inPass);
  void Reboot();
  // Things that happen now and then in a frame interval: commands from the ground, GPS and
  // payload switching, files growing, counters ticking.
  void Events(bool inPass);
  // The 159 channel values of a telemetry frame sent now, with the readings' noise.
  ChannelValues Telemetry(bool inPass);

  std::uint32_t OsSeconds() const { return static_cast<std::uint32_t>(sc_.OsMs / SecondMs); }

 private:
  void Step(std::int64_t dtMs, bool sun, bool inPass);
  bool Sunlit(std::int64_t ms) const;

  Random& rng_;
  Spacecraft sc_;
  std::int64_t orbitPhaseMs_ = 0;
  std::int64_t modelMs_ = 0;
};

}  // namespace kelvaron::genlog
