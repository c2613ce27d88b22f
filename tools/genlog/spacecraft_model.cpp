/*
 * Advances the spacecraft state held in sc_ through simulated time and applies its random events.
 * AdvanceTo cuts a time gap into steps of at most a minute and runs Step on each. Sunlit decides
 * from the drawn orbit phase whether a step is in sunlight. Step relaxes temperatures, loads,
 * processor load and battery toward targets set by sun and pass. Events applies one frame
 * interval's discrete changes, and Reboot clears what a restart clears. Every draw comes from the
 * caller's Random, so the order of these calls fixes the values a seed produces.
 */
#include "tools/genlog/spacecraft_model.h"

#include <algorithm>

namespace kelvaron::genlog {

namespace {

// A 97-minute orbit whose last 35 minutes are eclipse leaves 62 minutes of sunlight per orbit.
constexpr std::int64_t OrbitMs = 97 * MinuteMs;
constexpr std::int64_t EclipseMs = 35 * MinuteMs;  // the last part of every orbit
constexpr std::int64_t MaxStepMs = MinuteMs;

// First-order approach of x to target over dt with time constant tau, without exp().
double Relax(double x, double target, double dtS, double tauS) {
  // The factor dt/(tau+dt) lies between 0 and 1, so x moves toward target without overshooting for
  // any positive step. Example: x 10, target 58, dt 60 s and tau 700 s give 10 + 48 × 60/760 ≈
  // 13.8.
  return x + (target - x) * (dtS / (tauS + dtS));
}

}  // namespace

SpacecraftModel::SpacecraftModel(Random& rng, std::int64_t startMs)
    : rng_(rng), modelMs_(startMs - 10 * MinuteMs) {
  // The draws come in a fixed order; adding or reordering one shifts every later value for a given
  // seed.
  sc_.BootCount = static_cast<int>(rng_.Between(20, 60));
  sc_.CommandCount = static_cast<int>(rng_.Between(100, 900));
  sc_.OsMs = rng_.Between(2 * HourMs, 400 * HourMs);
  sc_.ResetFlags = 1U << 4U;  // the last reset was a watchdog time-out
  sc_.BattOcv = 7.5 + rng_.Unit() * 0.6;
  orbitPhaseMs_ = rng_.Below(OrbitMs);
}

void SpacecraftModel::AdvanceTo(std::int64_t ms, bool inPass) {
  while (modelMs_ < ms) {
    // A 150-second gap becomes steps of 60, 60 and 30 s, each judged sunlit or not at its end.
    const std::int64_t dt = std::min(MaxStepMs, ms - modelMs_);
    Step(dt, Sunlit(modelMs_ + dt), inPass);
    modelMs_ += dt;
  }
}

bool SpacecraftModel::Sunlit(std::int64_t ms) const {
  // The double modulo keeps t in [0, OrbitMs) even for negative sums. For example, ms + phase =
  // -60000 gives 5760000, the 96th minute, which falls in eclipse.
  const std::int64_t t = ((ms + orbitPhaseMs_) % OrbitMs + OrbitMs) % OrbitMs;
  return t < OrbitMs - EclipseMs;
}

void SpacecraftModel::Reboot() {
  sc_.OsMs = 0;
  ++sc_.BootCount;
  // One cause, sometimes with the brown-out bit: power-on, watchdog, software or external.
  static constexpr std::array<int, 4> Causes{0, 4, 6, 7};
  sc_.ResetFlags =
      static_cast<std::uint16_t>(1U << Causes[static_cast<std::size_t>(rng_.Below(4))]);
  if (rng_.Chance(0.3)) sc_.ResetFlags |= 1U << 1;
  sc_.IdleTicks = 0;
  // The peak packet use starts over from the current use.
  sc_.PacketsMaxUsed = sc_.PacketsInUse;
  sc_.CommandCount = 0;
  sc_.WdtMs = 0;
}

void SpacecraftModel::Step(std::int64_t dtMs, bool sun, bool inPass) {
  const double dt = static_cast<double>(dtMs) / 1000.0;
  sc_.OsMs += dtMs;
  sc_.WdtMs = (sc_.WdtMs + dtMs) % (48 * HourMs);

  // Processor load wanders around a busier level while a station is in view.
  sc_.Prct =
      std::clamp(Relax(sc_.Prct, inPass ? 30.0 : 14.0, dt, 300.0) + rng_.Noise(6.0), 5.0, 60.0);
  sc_.SmoothPrct = Relax(sc_.SmoothPrct, sc_.Prct, dt, 120.0);
  // Adds 512 ticks a second scaled by the idle share. For example, 60 s at 20 % load adds 60 × 80
  // × 5.12 = 24576 ticks; the fraction is dropped on each step.
  sc_.IdleTicks += static_cast<std::uint32_t>(dt * (100.0 - sc_.Prct) * 5.12);

  // Solar arrays swing hard with the sun; the inside follows slowly; the radio warms up
  // while it transmits over a station.
  const double saTarget = sun ? 58.0 : -38.0;
  sc_.Temp[1] = Relax(sc_.Temp[1], saTarget, dt, 700.0) + rng_.Noise(0.2);
  sc_.Temp[2] = Relax(sc_.Temp[2], saTarget - 9.0, dt, 800.0) + rng_.Noise(0.2);
  const double inside = sun ? 24.0 : 6.0;
  sc_.Temp[0] = Relax(sc_.Temp[0], inside, dt, 2400.0) + rng_.Noise(0.1);
  sc_.Temp[3] = Relax(sc_.Temp[3], inside + (sc_.GpsOn ? 6.0 : 0.0), dt, 2000.0) + rng_.Noise(0.1);
  sc_.Temp[4] = Relax(sc_.Temp[4], inside + (inPass ? 14.0 : 2.0), dt, 900.0) + rng_.Noise(0.1);

  sc_.Load5vMa = std::clamp(sc_.Load5vMa + rng_.Noise(6.0) + (inPass ? 1.0 : -1.0), 120.0, 320.0);
  sc_.LoadVccMa = std::clamp(sc_.LoadVccMa + rng_.Noise(4.0), 80.0, 180.0);
  sc_.LoadUserMa =
      std::clamp(sc_.LoadUserMa + rng_.Noise(5.0) + (sc_.PayloadOn ? 0.5 : -2.0), 20.0, 260.0);
  // Converts the bus loads to battery current at 7.6 V and adds the user bus. The defaults give
  // (900 + 396) / 7.6 + 90 ≈ 260.5 mA.
  const double load = (sc_.Load5vMa * 5.0 + sc_.LoadVccMa * 3.3) / 7.6 + sc_.LoadUserMa;

  // Charging in the sun, tapering near full with the shunt taking the excess; discharging in
  // eclipse. About 0.5 V out of the battery over one eclipse.
  constexpr double VoltsPerMaS = 7.5e-7;
  if (sun) {
    sc_.SolarV = Relax(sc_.SolarV, 16.5, dt, 60.0) + rng_.Noise(0.05);
    // Full charge rate holds up to an open-circuit 8.07 V, then falls linearly to the 5 % floor
    // near 8.31 V. At 8.2 V the taper is 0.48, so charging aims for about 250 mA and the shunt
    // takes about 312 mA.
    const double taper = std::clamp((8.32 - sc_.BattOcv) / 0.25, 0.05, 1.0);
    sc_.ChargeMa = Relax(sc_.ChargeMa, 520.0 * taper, dt, 90.0) + rng_.Noise(5.0);
    sc_.DischargeMa = Relax(sc_.DischargeMa, 0.0, dt, 30.0);
    sc_.ShuntMa = std::clamp(600.0 * (1.0 - taper) + rng_.Noise(15.0), 0.0, 900.0);
  } else {
    sc_.SolarV = Relax(sc_.SolarV, 0.4, dt, 40.0) + rng_.Noise(0.02);
    sc_.ChargeMa = Relax(sc_.ChargeMa, 0.0, dt, 30.0);
    sc_.DischargeMa = Relax(sc_.DischargeMa, load, dt, 30.0) + rng_.Noise(4.0);
    sc_.ShuntMa = 0.0;
  }
  // Noise added after Relax can make a current negative, so both are floored at zero before they
  // move the battery.
  sc_.ChargeMa = std::max(sc_.ChargeMa, 0.0);
  sc_.DischargeMa = std::max(sc_.DischargeMa, 0.0);
  sc_.BattOcv =
      std::clamp(sc_.BattOcv + (sc_.ChargeMa - sc_.DischargeMa) * dt * VoltsPerMaS, 7.05, 8.35);

  const bool shunt = sc_.ShuntMa > 50.0;
  // Bit 21 of EnableControl follows the shunt: it is set above 50 mA and cleared otherwise.
  sc_.EnableControl = shunt ? (sc_.EnableControl | 1U << 21) : (sc_.EnableControl & ~(1U << 21));
}

void SpacecraftModel::Events(bool inPass) {
  // A ground command lands only in a pass, in 8 % of intervals. 90 % of commands are acknowledged;
  // the rest record a NACK whose count wraps at 256.
  if (inPass && rng_.Chance(0.08)) {
    ++sc_.CommandCount;
    sc_.LastModId = static_cast<int>(rng_.Between(1, 9));
    sc_.LastCmdId = static_cast<int>(rng_.Between(1, 60));
    sc_.TimeLastCmdS = sc_.OsMs / 1000;
    ++sc_.MfibCmdCnt;
    sc_.MfibLastCmd = static_cast<int>(rng_.Between(0x10, 0x3F));
    if (rng_.Chance(0.9)) {
      sc_.MfibLastAck = sc_.MfibLastCmd;
    } else {
      sc_.MfibLastNack = sc_.MfibLastCmd;
      sc_.MfibNotAck = (sc_.MfibNotAck + 1) % 256;
    }
    if (rng_.Chance(0.1)) sc_.CmdSeqStatus1 ^= 1U << rng_.Below(8);
  }
  if (rng_.Chance(0.02)) {
    sc_.GpsOn = !sc_.GpsOn;
    ++(sc_.GpsOn ? sc_.NovatelOn : sc_.NovatelOff);
    if (sc_.GpsOn) {
      ++sc_.GpsFileName;
      ++sc_.GpsNumFiles;
      sc_.GpsFileSize = 0;
    }
  }
  if (sc_.GpsOn)
    sc_.GpsFileSize = (sc_.GpsFileSize + static_cast<int>(rng_.Between(20, 90))) % 32000;
  if (rng_.Chance(0.015)) {
    sc_.PayloadOn = !sc_.PayloadOn;
    ++(sc_.PayloadOn ? sc_.PlOn : sc_.PlOff);
  }
  if (rng_.Chance(0.03)) sc_.JournalRead = !sc_.JournalRead;
  if (rng_.Chance(0.02)) sc_.DataCached = !sc_.DataCached;
  if (rng_.Chance(0.01)) {
    // A new payload configuration now and then; some set points are 0xC0 or 0xDB.
    sc_.PayloadConfig[4] = rng_.Chance(0.5) ? 219 : 200;
    sc_.PayloadConfig[5] = rng_.Chance(0.5) ? 192 : 180;
    sc_.PayloadConfig[1] = static_cast<int>(rng_.Between(5, 30));
  }
  if (rng_.Chance(0.01)) sc_.EnableControl ^= 1U << 26;  // user unregulated bus 2
  if (rng_.Chance(0.005)) ++sc_.FileErrCode;
  if (rng_.Chance(0.01)) ++sc_.AstroInvPkts;
  if (rng_.Chance(0.03)) ++sc_.AstroInvCrc;
  if (rng_.Chance(0.005)) ++sc_.AstroInvChecksum;
  if (rng_.Chance(0.004)) sc_.CmdMgrInvPkts = (sc_.CmdMgrInvPkts + 1) % 256;
  if (rng_.Chance(0.01)) sc_.MfibInvRcvd[static_cast<std::size_t>(rng_.Below(3))] += 1;
  for (int& v : sc_.MfibInvRcvd) v %= 256;

  sc_.MfibPktsRcvd = (sc_.MfibPktsRcvd + static_cast<int>(rng_.Between(0, 3))) % 32768;
  sc_.PacketsInUse = static_cast<int>(rng_.Between(0, 9));
  sc_.PacketsMaxUsed = std::max(sc_.PacketsMaxUsed, sc_.PacketsInUse);

  if (sc_.PayloadOn && sc_.DataRun) {
    for (std::size_t i = 0; i < 4; ++i) {
      sc_.PageAddr[i] += static_cast<int>(rng_.Between(0, 3));
      // Pages roll over into blocks: page 62 plus 3 becomes page 1 with the block advanced by one,
      // and blocks wrap at 2048.
      if (sc_.PageAddr[i] >= 64) {
        sc_.PageAddr[i] -= 64;
        sc_.BlockAddr[i] = (sc_.BlockAddr[i] + 1) % 2048;
      }
      sc_.FileUse[i] = std::min(100.0, sc_.FileUse[i] + rng_.Unit() * 0.05);
      sc_.FatUse[i] = std::min(100.0, sc_.FatUse[i] + rng_.Unit() * 0.01);
    }
    sc_.DataTimesUse = std::min(100.0, sc_.DataTimesUse + rng_.Unit() * 0.02);
  }
  if (rng_.Chance(0.001)) ++sc_.BadBlocks;
}

}  // namespace kelvaron::genlog
