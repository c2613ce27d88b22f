// kelvaron-genlog: writes a synthetic KISS log as the receiving software records it.
//
// Every received packet is preceded by a reception-time frame (command byte 9, text
// "yyyy/mm/dd hh:mm:ss.fff UTC;<freq offset Hz>;<signal level>;<frame counter>"). Mission
// packets are AX.25 UI frames from Q7ZXV carrying the 226-byte telemetry frame; packets of
// other stations are mixed in. Each frame has its own opening and closing FEND.
//
// The bytes depend only on the options: the random numbers come from our own splitmix64 and
// the physics uses nothing but + - * / and rounding, so a seed gives the same log everywhere.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/channel_table.h"

namespace {

using kelvaron::ChannelTable;
using kelvaron::FieldKind;

// KISS framing bytes: FEND opens and closes each frame, and inside a frame a FEND byte is sent as
// FESC TFEND and a FESC byte as FESC TFESC (see PutEscaped).
constexpr std::uint8_t Fend = 0xC0;
constexpr std::uint8_t Fesc = 0xDB;
constexpr std::uint8_t Tfend = 0xDC;
constexpr std::uint8_t Tfesc = 0xDD;
constexpr std::uint8_t ReceptionTimeCommand = 9;

// All times are whole milliseconds since 1970 in 64 bits, so the timeline itself never uses
// floating point.
constexpr std::int64_t SecondMs = 1000;
constexpr std::int64_t MinuteMs = 60 * SecondMs;
constexpr std::int64_t HourMs = 60 * MinuteMs;
constexpr std::int64_t DayMs = 24 * HourMs;
// Sunlit treats the first 62 minutes of each 97-minute orbit as sun and the last 35 as eclipse.
constexpr std::int64_t OrbitMs = 97 * MinuteMs;
constexpr std::int64_t EclipseMs = 35 * MinuteMs;  // the last part of every orbit
// The physics advances in steps of at most this, so long gaps still see the eclipses.
constexpr std::int64_t MaxStepMs = MinuteMs;

// 16 address bytes plus 226 information bytes make a 242-byte body. Since body index 0 is slot 2,
// it spans slots 2 to 243.
constexpr std::size_t InfoLength = 226;
constexpr std::size_t AddressLength = 16;  // destination, source, control, PID
constexpr std::size_t MissionBodyLength = AddressLength + InfoLength;

// Mixed sends unit A on even passes and unit B on odd ones (see WriteLog).
enum class UnitChoice { A, B, Mixed };

// Defaults match the help text; main overwrites them from the arguments.
struct Options {
  std::uint64_t Frames = 300;
  std::uint64_t Seed = 1;
  int Passes = 3;
  std::string Start = "2014/05/10 12:00:00";
  UnitChoice Unit = UnitChoice::Mixed;
  int OthersPercent = 3;
  std::string Out;
};

constexpr std::string_view HelpText =
    "Usage: kelvaron-genlog [options] OUT\n"
    "Writes a synthetic KISS log of the KELVARON downlink to OUT (\"-\" for stdout).\n"
    "\n"
    "  --frames N        mission telemetry frames in all (default 300)\n"
    "  --seed S          random seed; the same options give the same bytes (default 1)\n"
    "  --passes P        passes over the station, ~95-100 min apart (default 3)\n"
    "  --start TIME      reception time of the first frame, \"yyyy/mm/dd hh:mm:ss\" UTC\n"
    "                    (default \"2014/05/10 12:00:00\")\n"
    "  --unit A|B|mixed  transmitting unit; mixed alternates per pass (default mixed)\n"
    "  --others PERCENT  chance in percent that another station's packet follows a\n"
    "                    mission frame (default 3)\n"
    "  --help            this text\n"
    "\n"
    "Every packet is preceded by a reception-time frame (command byte 9). Mission frames\n"
    "come from Q7ZXV (SSID 0 or 1) on KISS port 0, now and then on port 1.\n";

// splitmix64: small, fast and identical on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  // Each call advances the state by a fixed odd increment and mixes the result, so the whole
  // sequence depends only on the seed.
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1; the modulo bias is irrelevant here.
  std::int64_t Below(std::int64_t n) { return static_cast<std::int64_t>(Next() % n); }
  // Inclusive at both ends: Between(17000, 23000) returns 17000 to 23000. hi must not be below lo,
  // since Below needs a positive n.
  std::int64_t Between(std::int64_t lo, std::int64_t hi) { return lo + Below(hi - lo + 1); }
  // [0, 1) from the top 53 bits: exact, no library call.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [-amplitude, amplitude).
  double Noise(double amplitude) { return (Unit() * 2.0 - 1.0) * amplitude; }
  // Chance(0) is never true; Chance(1) is always true, because Unit is below 1.
  bool Chance(double probability) { return Unit() < probability; }

 private:
  std::uint64_t state_;
};

// --- Time ------------------------------------------------------------------------------------

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counts the year from 1 March, so January and February belong to the previous year and a leap
  // day falls at the year's end.
  y -= m <= 2 ? 1 : 0;
  // Floor division by 400, so years before 0 land in the right 400-year era.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: 1 March gives 0 and 1 January gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: y = 1969, era = 4, yoe = 369, doy = 306, doe = 134685 + 92 - 3 + 306 =
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil: it shifts day 0 to 1 March of year 0 and takes eras, years and months
// apart in the same March-based calendar.
void CivilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// Accepts only the exact 19-character form and returns milliseconds since 1970; anything else
// gives nullopt, which main reports as a usage error.
std::optional<std::int64_t> ParseStart(std::string_view text) {
  // yyyy/mm/dd hh:mm:ss
  if (text.size() != 19 || text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  // from_chars must consume exactly len characters, so blanks or a '+' in a number field fail.
  auto number = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int v = 0;
    const char* first = text.data() + pos;
    const auto res = std::from_chars(first, first + len, v);
    if (res.ec != std::errc() || res.ptr != first + len) return std::nullopt;
    return v;
  };
  const auto y = number(0, 4);
  const auto mo = number(5, 2);
  const auto d = number(8, 2);
  const auto h = number(11, 2);
  const auto mi = number(14, 2);
  const auto s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // Fields are checked only against fixed ranges; the day is allowed up to 31 in every month.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 59) {
    return std::nullopt;
  }
  // The default start 2014/05/10 12:00:00 gives 16200 days * 86400000 + 12 * 3600000 =
  // 1399723200000 ms.
  return DaysFromCivil(*y, *mo, *d) * DayMs + *h * HourMs + *mi * MinuteMs + *s * SecondMs;
}

// "yyyy/mm/dd hh:mm:ss.fff UTC"
void AppendTimeText(std::string& out, std::int64_t ms) {
  // Floor division, so a time before 1970 still leaves rest in [0, DayMs): ms = -1 gives days = -1
  // and rest = 86399999, which prints as 1969/12/31 23:59:59.999.
  const std::int64_t days = (ms >= 0 ? ms : ms - DayMs + 1) / DayMs;
  std::int64_t rest = ms - days * DayMs;
  std::int64_t y = 0;
  int m = 0;
  int d = 0;
  CivilFromDays(days, y, m, d);
  // The text is 27 characters for a four-digit year; 40 leaves room for longer years.
  char text[40];
  const int n = std::snprintf(
      text, sizeof text, "%04lld/%02d/%02d %02lld:%02lld:%02lld.%03lld UTC",
      static_cast<long long>(y), m, d, static_cast<long long>(rest / HourMs),
      static_cast<long long>(rest / MinuteMs % 60), static_cast<long long>(rest / SecondMs % 60),
      static_cast<long long>(rest % SecondMs));
  out.append(text, static_cast<std::size_t>(n));
}

// --- Output ----------------------------------------------------------------------------------

// KISS framing into a large buffer that is flushed as it fills: the log is streamed.
class KissWriter {
 public:
  // The 4 MiB buffer is allocated once. file_ is only borrowed; main closes it.
  KissWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {
    buffer_.resize(BufferSize);
  }

  // Worst case, every byte of the command and body is escaped into two, plus the two FENDs: a
  // 242-byte mission body needs at most 2 * 243 + 2 = 488 free bytes, so the buffer is flushed
  // first when less is free.
  void Frame(std::uint8_t command, std::span<const std::uint8_t> body) {
    if (used_ + 2 * (body.size() + 1) + 2 > buffer_.size()) Flush();
    Put(Fend);
    PutEscaped(command);
    for (const std::uint8_t b : body) PutEscaped(b);
    Put(Fend);
  }

  // After a failure, buffered bytes are dropped instead of written, but used_ still returns to 0,
  // so later frames never overrun the buffer.
  bool Flush() {
    if (used_ > 0 && ok_ && std::fwrite(buffer_.data(), 1, used_, file_) != used_) Fail();
    used_ = 0;
    return ok_;
  }
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  // Keeps the first failure only, with errno read at the moment of the call, so the caller must
  // call Fail straight after the failing operation.
  void Fail() {
    if (!ok_) return;
    ok_ = false;
    error_ = path_ + ": " + std::strerror(errno);
  }

 private:
  static constexpr std::size_t BufferSize = std::size_t{4} << 20;

  void Put(std::uint8_t b) { buffer_[used_++] = b; }
  // Any byte can reach here, including the payload configuration values 219 and 192 that Events
  // writes.
  void PutEscaped(std::uint8_t b) {
    if (b == Fend) {
      Put(Fesc);
      Put(Tfend);
    } else if (b == Fesc) {
      Put(Fesc);
      Put(Tfesc);
    } else {
      Put(b);
    }
  }

  std::FILE* file_;
  std::string path_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
  std::string error_;
};

// AX.25 address field: 6 characters shifted left one bit, blank-padded, then the SSID byte.
void PutAddress(std::uint8_t* out, std::string_view call, int ssid, bool last) {
  // Calls shorter than six characters are padded with blanks, and longer ones are cut after six.
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = i < call.size() ? call[i] : ' ';
    out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1);
  }
  // 0x60 sets bits 5 and 6, the SSID goes in bits 1 to 4 and bit 0 marks the last address: source
  // Q7ZXV with SSID 1 gives 0x63.
  out[6] = static_cast<std::uint8_t>(0x60 | (ssid << 1) | (last ? 1 : 0));
}

// The destination comes first, with SSID 0 and not last; the source follows with the last-address
// bit. Then come control 0x03, PID 0xF0 and the information bytes.
std::vector<std::uint8_t> UiFrame(std::string_view dest, std::string_view source, int ssid,
                                  std::span<const std::uint8_t> info) {
  std::vector<std::uint8_t> body(AddressLength + info.size());
  PutAddress(body.data(), dest, 0, false);
  PutAddress(body.data() + 7, source, ssid, true);
  body[14] = 0x03;  // UI
  body[15] = 0xF0;  // no layer 3
  std::copy(info.begin(), info.end(), body.begin() + AddressLength);
  return body;
}

// --- Telemetry fields ------------------------------------------------------------------------

// The mission frame without the KISS command byte: index 0 is slot 2.
using MissionBody = std::array<std::uint8_t, MissionBodyLength>;

// Slot s is body index s - 2: the first channel slot, 36, is body index 34, which is information
// byte 18, just past the header that WriteLog fills.
std::uint8_t* FieldAt(MissionBody& body, int slot) {
  return body.data() + static_cast<std::size_t>(slot - 2);
}

// Big-endian. S16BE comes back as its raw 16 bits without sign extension, which is enough for
// masking flag bits.
std::uint32_t ReadWord(const std::uint8_t* p, FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
      return p[0];
    case FieldKind::S16BE:
    case FieldKind::U16BE:
      return static_cast<std::uint32_t>(p[0] << 8 | p[1]);
    case FieldKind::U32BE:
      return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
             static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  }
  // Reached only for a kind outside the four handled.
  return 0;
}

// Stores the low 8, 16 or 32 bits of w, big-endian.
void WriteWord(std::uint8_t* p, FieldKind kind, std::uint32_t w) {
  switch (kind) {
    case FieldKind::U8:
      p[0] = static_cast<std::uint8_t>(w);
      break;
    case FieldKind::S16BE:
    case FieldKind::U16BE:
      p[0] = static_cast<std::uint8_t>(w >> 8);
      p[1] = static_cast<std::uint8_t>(w);
      break;
    case FieldKind::U32BE:
      p[0] = static_cast<std::uint8_t>(w >> 24);
      p[1] = static_cast<std::uint8_t>(w >> 16);
      p[2] = static_cast<std::uint8_t>(w >> 8);
      p[3] = static_cast<std::uint8_t>(w);
      break;
  }
}

// Writes the physical value of a channel into its field, the inverse of the decoder:
// raw = round((value - Offset) / Scale), clamped to the field's range. A flag channel sets or
// clears its bit of the word and leaves the other bits alone.
void SetChannel(MissionBody& body, int channel, double value) {
  const kelvaron::ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
  std::uint8_t* p = FieldAt(body, info.Slot);
  // A flag channel does a read-modify-write on its word, so several flag channels can share one
  // word without clearing each other's bits.
  if (info.Bit >= 0) {
    std::uint32_t w = ReadWord(p, info.Kind);
    const std::uint32_t mask = std::uint32_t{1} << info.Bit;
    w = value != 0.0 ? (w | mask) : (w & ~mask);
    WriteWord(p, info.Kind, w);
    return;
  }
  // Scaled channels invert value = Scale * raw + Offset, the form the viewer's descriptions show:
  // with scale 0.546208008 and offset -273, the value 10.0 becomes round(283 / 0.546208008) = 518.
  const double raw =
      info.IsScaled() ? std::round((value - info.Offset) / info.Scale) : std::round(value);
  double lo = 0.0;
  double hi = 0.0;
  switch (info.Kind) {
    case FieldKind::U8:
      hi = 255.0;
      break;
    case FieldKind::S16BE:
      lo = -32768.0;
      hi = 32767.0;
      break;
    case FieldKind::U16BE:
      hi = 65535.0;
      break;
    case FieldKind::U32BE:
      hi = 4294967295.0;
      break;
  }
  // After clamping, a negative s16 goes through int64 and uint32 to its two's complement, and
  // WriteWord keeps the low 16 bits: -5 is stored as FF FB.
  const auto clamped = static_cast<std::int64_t>(std::clamp(raw, lo, hi));
  WriteWord(p, info.Kind, static_cast<std::uint32_t>(clamped));  // two's complement for s16
}

// --- Spacecraft model ------------------------------------------------------------------------

// First-order approach of x to target over dt with time constant tau, without exp().
double Relax(double x, double target, double dtS, double tauS) {
  // Moves x the fraction dt / (tau + dt) of the way to target, which never overshoots for dt >= 0:
  // dt 60 s with tau 300 s closes one sixth of the gap.
  return x + (target - x) * (dtS / (tauS + dtS));
}

// State carried from frame to frame: Step and Events change it, and FillChannels writes it into
// the channel fields.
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
  // Step keeps this between 7.05 and 8.35 V.
  double BattOcv = 7.7;  // open-circuit battery voltage
  double ChargeMa = 0.0, DischargeMa = 250.0, ShuntMa = 0.0;
  double SolarV = 0.5;
  double Load5vMa = 180.0, LoadVccMa = 120.0, LoadUserMa = 90.0;
  // FillChannels moves each entry 30 % of the way toward the new bus value on every frame.
  std::array<double, 10> Smoothed{};  // channels 88-97 follow 77-86
  bool SmoothedValid = false;
  bool GpsOn = true, PayloadOn = true, DataRun = true, DataCached = false;
  int NovatelOn = 12, NovatelOff = 11;
  int AstroInvPkts = 3, AstroInvCrc = 41, AstroInvChecksum = 7;
  int CmdMgrInvPkts = 0, CmdMgrInvScId = 0, CmdSeqCrcErr = 0;
  std::uint32_t CmdSeqStatus1 = 0x00010003, CmdSeqStatus2 = 0x00000000;
  bool JournalRead = false;
  int FileErrCode = 0, FileTypeErr = 0, FileNameErr = 0;
  int GpsFileSize = 0, GpsFileName = 101, GpsNumFiles = 7;
  // Step drives bit 21 from the shunt current, Events toggles bit 26, and channels 61 to 72 show
  // the word.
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
  std::uint16_t MfibStatus = 0;
  std::int64_t WdtMs = 0;
};

// The double modulo keeps t in [0, OrbitMs) even when ms + orbitPhaseMs is negative.
bool Sunlit(std::int64_t ms, std::int64_t orbitPhaseMs) {
  const std::int64_t t = ((ms + orbitPhaseMs) % OrbitMs + OrbitMs) % OrbitMs;
  return t < OrbitMs - EclipseMs;
}

// Restarts the OS clock, the idle, command and watchdog counters, and the high-water mark of
// packets in use.
void Reboot(Spacecraft& sc, Random& rng) {
  sc.OsMs = 0;
  ++sc.BootCount;
  // One cause, sometimes with the brown-out bit: power-on, watchdog, software or external.
  static constexpr std::array<int, 4> Causes{0, 4, 6, 7};
  // Sets exactly one cause bit, chosen uniformly from bits 0, 4, 6 and 7.
  sc.ResetFlags = static_cast<std::uint16_t>(1U << Causes[static_cast<std::size_t>(rng.Below(4))]);
  if (rng.Chance(0.3)) sc.ResetFlags |= 1U << 1;
  sc.IdleTicks = 0;
  sc.PacketsMaxUsed = sc.PacketsInUse;
  sc.CommandCount = 0;
  sc.WdtMs = 0;
}

// Advances the model by one step of at most MaxStepMs.
void Step(Spacecraft& sc, Random& rng, std::int64_t dtMs, bool sun, bool inPass) {
  const double dt = static_cast<double>(dtMs) / 1000.0;
  sc.OsMs += dtMs;
  // The watchdog time shown in channel 87 wraps every 48 hours.
  sc.WdtMs = (sc.WdtMs + dtMs) % (48 * HourMs);

  // Processor load wanders around a busier level while a station is in view.
  sc.Prct = std::clamp(Relax(sc.Prct, inPass ? 30.0 : 14.0, dt, 300.0) + rng.Noise(6.0), 5.0, 60.0);
  sc.SmoothPrct = Relax(sc.SmoothPrct, sc.Prct, dt, 120.0);
  // (100 - Prct) / 100 of the 512 ticks a second is (100 - Prct) * 5.12: 20 s at 20 % load adds 20
  // * 80 * 5.12 = 8192 ticks, cut to a whole number on each step.
  sc.IdleTicks += static_cast<std::uint32_t>(dt * (100.0 - sc.Prct) * 5.12);

  // Solar arrays swing hard with the sun; the inside follows slowly; the radio warms up
  // while it transmits over a station.
  const double saTarget = sun ? 58.0 : -38.0;
  sc.Temp[1] = Relax(sc.Temp[1], saTarget, dt, 700.0) + rng.Noise(0.2);
  sc.Temp[2] = Relax(sc.Temp[2], saTarget - 9.0, dt, 800.0) + rng.Noise(0.2);
  const double inside = sun ? 24.0 : 6.0;
  sc.Temp[0] = Relax(sc.Temp[0], inside, dt, 2400.0) + rng.Noise(0.1);
  sc.Temp[3] = Relax(sc.Temp[3], inside + (sc.GpsOn ? 6.0 : 0.0), dt, 2000.0) + rng.Noise(0.1);
  sc.Temp[4] = Relax(sc.Temp[4], inside + (inPass ? 14.0 : 2.0), dt, 900.0) + rng.Noise(0.1);

  sc.Load5vMa = std::clamp(sc.Load5vMa + rng.Noise(6.0) + (inPass ? 1.0 : -1.0), 120.0, 320.0);
  sc.LoadVccMa = std::clamp(sc.LoadVccMa + rng.Noise(4.0), 80.0, 180.0);
  sc.LoadUserMa =
      std::clamp(sc.LoadUserMa + rng.Noise(5.0) + (sc.PayloadOn ? 0.5 : -2.0), 20.0, 260.0);
  // The 5 V and 3.3 V loads are converted to current at 7.6 V by power and added to the user load:
  // the defaults give (900 + 396) / 7.6 + 90 ≈ 260.5 mA.
  const double load = (sc.Load5vMa * 5.0 + sc.LoadVccMa * 3.3) / 7.6 + sc.LoadUserMa;

  // Charging in the sun, tapering near full with the shunt taking the excess; discharging in
  // eclipse. About 0.5 V out of the battery over one eclipse.
  constexpr double VoltsPerMaS = 7.5e-7;
  if (sun) {
    sc.SolarV = Relax(sc.SolarV, 16.5, dt, 60.0) + rng.Noise(0.05);
    // Full charge below 8.07 V, falling linearly to 5 % at 8.32 V: at 8.2 V, (8.32 - 8.2) / 0.25 =
    // 0.48.
    const double taper = std::clamp((8.32 - sc.BattOcv) / 0.25, 0.05, 1.0);
    sc.ChargeMa = Relax(sc.ChargeMa, 520.0 * taper, dt, 90.0) + rng.Noise(5.0);
    sc.DischargeMa = Relax(sc.DischargeMa, 0.0, dt, 30.0);
    // The shunt takes what the taper holds back: 600 * (1 - 0.48) ≈ 312 mA at 8.2 V, plus noise.
    sc.ShuntMa = std::clamp(600.0 * (1.0 - taper) + rng.Noise(15.0), 0.0, 900.0);
  } else {
    sc.SolarV = Relax(sc.SolarV, 0.4, dt, 40.0) + rng.Noise(0.02);
    sc.ChargeMa = Relax(sc.ChargeMa, 0.0, dt, 30.0);
    sc.DischargeMa = Relax(sc.DischargeMa, load, dt, 30.0) + rng.Noise(4.0);
    sc.ShuntMa = 0.0;
  }
  sc.ChargeMa = std::max(sc.ChargeMa, 0.0);
  sc.DischargeMa = std::max(sc.DischargeMa, 0.0);
  // 260 mA drawn through a 35-minute eclipse (2100 s) gives 260 * 2100 * 7.5e-7 ≈ 0.41 V.
  sc.BattOcv =
      std::clamp(sc.BattOcv + (sc.ChargeMa - sc.DischargeMa) * dt * VoltsPerMaS, 7.05, 8.35);

  const bool shunt = sc.ShuntMa > 50.0;
  // The shunt bit follows the current directly, with no hysteresis around 50 mA.
  sc.EnableControl = shunt ? (sc.EnableControl | 1U << 21) : (sc.EnableControl & ~(1U << 21));
}

// Things that happen now and then in a frame interval: commands from the ground, GPS and
// payload switching, files growing, counters ticking.
void Events(Spacecraft& sc, Random& rng, bool inPass) {
  // Ground commands come only during a pass, with 8 % chance per frame.
  if (inPass && rng.Chance(0.08)) {
    ++sc.CommandCount;
    sc.LastModId = static_cast<int>(rng.Between(1, 9));
    sc.LastCmdId = static_cast<int>(rng.Between(1, 60));
    sc.TimeLastCmdS = sc.OsMs / 1000;
    ++sc.MfibCmdCnt;
    sc.MfibLastCmd = static_cast<int>(rng.Between(0x10, 0x3F));
    if (rng.Chance(0.9)) {
      sc.MfibLastAck = sc.MfibLastCmd;
    } else {
      sc.MfibLastNack = sc.MfibLastCmd;
      sc.MfibNotAck = (sc.MfibNotAck + 1) % 256;
    }
    if (rng.Chance(0.1)) sc.CmdSeqStatus1 ^= 1U << rng.Below(8);
  }
  if (rng.Chance(0.02)) {
    sc.GpsOn = !sc.GpsOn;
    // Counts the switch-on or the switch-off, whichever state the GPS has just entered.
    ++(sc.GpsOn ? sc.NovatelOn : sc.NovatelOff);
    if (sc.GpsOn) {
      ++sc.GpsFileName;
      ++sc.GpsNumFiles;
      sc.GpsFileSize = 0;
    }
  }
  // Grows only while the GPS is on and wraps at 32000.
  if (sc.GpsOn) sc.GpsFileSize = (sc.GpsFileSize + static_cast<int>(rng.Between(20, 90))) % 32000;
  if (rng.Chance(0.015)) {
    sc.PayloadOn = !sc.PayloadOn;
    ++(sc.PayloadOn ? sc.PlOn : sc.PlOff);
  }
  if (rng.Chance(0.03)) sc.JournalRead = !sc.JournalRead;
  if (rng.Chance(0.02)) sc.DataCached = !sc.DataCached;
  if (rng.Chance(0.01)) {
    // A new payload configuration now and then; some set points are 0xC0 or 0xDB.
    sc.PayloadConfig[4] = rng.Chance(0.5) ? 219 : 200;
    sc.PayloadConfig[5] = rng.Chance(0.5) ? 192 : 180;
    sc.PayloadConfig[1] = static_cast<int>(rng.Between(5, 30));
  }
  if (rng.Chance(0.01)) sc.EnableControl ^= 1U << 26;  // user unregulated bus 2
  if (rng.Chance(0.005)) ++sc.FileErrCode;
  if (rng.Chance(0.01)) ++sc.AstroInvPkts;
  if (rng.Chance(0.03)) ++sc.AstroInvCrc;
  if (rng.Chance(0.005)) ++sc.AstroInvChecksum;
  if (rng.Chance(0.004)) sc.CmdMgrInvPkts = (sc.CmdMgrInvPkts + 1) % 256;
  if (rng.Chance(0.01)) sc.MfibInvRcvd[static_cast<std::size_t>(rng.Below(3))] += 1;
  // Keeps each counter below 256, since a counter not picked above could still have been raised
  // elsewhere.
  for (int& v : sc.MfibInvRcvd) v %= 256;

  sc.MfibPktsRcvd = (sc.MfibPktsRcvd + static_cast<int>(rng.Between(0, 3))) % 32768;
  sc.PacketsInUse = static_cast<int>(rng.Between(0, 9));
  sc.PacketsMaxUsed = std::max(sc.PacketsMaxUsed, sc.PacketsInUse);

  // Memory pointers move only while the payload is on and collecting: 64 pages make a block, and
  // blocks wrap at 2048.
  if (sc.PayloadOn && sc.DataRun) {
    for (std::size_t i = 0; i < 4; ++i) {
      sc.PageAddr[i] += static_cast<int>(rng.Between(0, 3));
      if (sc.PageAddr[i] >= 64) {
        sc.PageAddr[i] -= 64;
        sc.BlockAddr[i] = (sc.BlockAddr[i] + 1) % 2048;
      }
      sc.FileUse[i] = std::min(100.0, sc.FileUse[i] + rng.Unit() * 0.05);
      sc.FatUse[i] = std::min(100.0, sc.FatUse[i] + rng.Unit() * 0.01);
    }
    sc.DataTimesUse = std::min(100.0, sc.DataTimesUse + rng.Unit() * 0.02);
  }
  if (rng.Chance(0.001)) ++sc.BadBlocks;
}

// Fills the 208 bytes of channel fields (slots 36 to 243) from the model.
void FillChannels(MissionBody& body, Spacecraft& sc, Random& rng, bool inPass) {
  auto set = [&](int ch, double v) { SetChannel(body, ch, v); };
  // Counters wrap like the spacecraft's own instead of sticking at the top of their field.
  auto count = [&](int ch, std::int64_t v) {
    // U8 counters wrap at 256 and every other kind at 32768, so 300 shows as 44 in a byte field.
    const FieldKind kind = ChannelTable[static_cast<std::size_t>(ch)].Kind;
    const std::int64_t span = kind == FieldKind::U8 ? 256 : 32768;
    SetChannel(body, ch, static_cast<double>(v % span));
  };

  // The OS clock counts 512 ticks a second in 32 bits and wraps after about 97 days.
  constexpr std::int64_t OsWrapMs = (std::int64_t{1} << 32) * 1000 / 512;
  set(0, static_cast<double>(sc.OsMs % OsWrapMs) / static_cast<double>(HourMs));
  set(1, 0.0);
  // Channel 1 writes the whole reset-flags word, zero, before channels 2 to 17 set one bit each;
  // channel 2 + b is bit b. Writing the word after the bits would erase them.
  for (int bit = 0; bit < 16; ++bit) set(2 + bit, (sc.ResetFlags >> bit) & 1U);
  set(18, sc.IdleTicks);
  set(19, std::round(sc.Prct));
  set(20, std::round(sc.SmoothPrct));
  set(21, sc.PacketsInUse);
  set(22, sc.PacketsMaxUsed);
  set(23, 5.02 + rng.Noise(0.03));
  set(24, 9.8 + rng.Noise(0.1));
  // Channels 25 to 29 take Temp in its order.
  for (int i = 0; i < 5; ++i) set(25 + i, sc.Temp[static_cast<std::size_t>(i)]);
  set(30, 42.0 + rng.Noise(3.0));
  set(31, 3.30 + rng.Noise(0.02));
  set(32, sc.GpsOn ? 118.0 + rng.Noise(8.0) : rng.Unit());
  set(33, 21.0 + rng.Noise(1.5));
  set(34, sc.PayloadOn ? 96.0 + rng.Noise(10.0) : rng.Unit() * 0.5);
  set(35, sc.PayloadOn ? 5.0 + rng.Noise(0.05) : 0.0);
  count(36, sc.BootCount);
  set(37, 1);
  set(38, 0x4B);
  count(39, sc.CommandCount);
  count(40, sc.AstroInvPkts);
  count(41, sc.AstroInvCrc);
  count(42, sc.AstroInvChecksum);
  set(43, sc.LastModId);
  set(44, sc.LastCmdId);
  set(45, static_cast<double>(sc.TimeLastCmdS));
  count(46, sc.CmdMgrInvPkts);
  count(47, sc.CmdMgrInvScId);
  set(48, sc.CmdSeqStatus1);
  set(49, sc.CmdSeqStatus2);
  count(50, sc.CmdSeqCrcErr);
  set(51, 0x0012);  // the low bits carry the journal's file slot
  set(52, sc.JournalRead);
  set(53, inPass);
  set(54, 1);  // the SD card is powered
  set(55, sc.FileErrCode);
  set(56, sc.FileTypeErr);
  set(57, sc.FileNameErr);
  count(58, sc.GpsFileSize);
  count(59, sc.GpsFileName);
  count(60, sc.GpsNumFiles);
  set(61, sc.EnableControl & 0x001F'FFFFU);
  // Channel 61 holds the low 21 bits, and channels 62 to 72 each hold one of bits 21 to 31: bit
  // 21, the shunt bit, is channel 62.
  for (int bit = 21; bit <= 31; ++bit) set(62 + bit - 21, (sc.EnableControl >> bit) & 1U);

  // Terminal voltage: the open-circuit voltage sags 0.6 mV per mA drawn and rises 0.3 mV per mA of
  // charge.
  const double battery = sc.BattOcv - sc.DischargeMa * 0.0006 + sc.ChargeMa * 0.0003;
  // Values for channels 77 to 86, in this order, which also feed the smoothed copies in channels
  // 88 to 97.
  std::array<double, 10> bus{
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
  set(73, 8.30);
  set(74, sc.SolarV);
  set(75, sc.ShuntMa);
  set(76, std::min(sc.ShuntMa, 2000.0) + rng.Noise(1.0));
  // The first frame starts each smoothed value at the bus value itself; after that it moves 30 %
  // toward it: 7.60 with a new 7.70 becomes 7.63.
  for (std::size_t i = 0; i < bus.size(); ++i) {
    set(77 + static_cast<int>(i), bus[i]);
    sc.Smoothed[i] = sc.SmoothedValid ? sc.Smoothed[i] + (bus[i] - sc.Smoothed[i]) * 0.3 : bus[i];
  }
  sc.SmoothedValid = true;
  set(87, static_cast<double>(sc.WdtMs) / static_cast<double>(HourMs));
  for (std::size_t i = 0; i < bus.size(); ++i) set(88 + static_cast<int>(i), sc.Smoothed[i]);

  count(98, sc.NovatelOn);
  count(99, sc.NovatelOff);
  count(100, sc.MfibCmdCnt);
  count(101, sc.MfibInvCmd);
  count(102, sc.MfibPktsRcvd);
  for (int i = 0; i < 3; ++i) count(103 + i, sc.MfibInvRcvd[static_cast<std::size_t>(i)]);
  set(106, sc.MfibLastCmd);
  set(107, sc.MfibLastAck);
  count(108, sc.MfibNotAck);
  set(109, sc.MfibLastNack);
  for (int i = 0; i < 3; ++i) count(110 + i, sc.MfibInvSent[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 16; ++i) set(113 + i, sc.PayloadConfig[static_cast<std::size_t>(i)]);
  // For bank i, channels 129 + 2i and 130 + 2i take the block and page pointers; channels 137 to
  // 140 take file use and 143 to 146 FAT use, cut to whole percent.
  for (int i = 0; i < 4; ++i) {
    count(129 + 2 * i, sc.BlockAddr[static_cast<std::size_t>(i)]);
    set(130 + 2 * i, sc.PageAddr[static_cast<std::size_t>(i)]);
    set(137 + i, std::floor(sc.FileUse[static_cast<std::size_t>(i)]));
    set(143 + i, std::floor(sc.FatUse[static_cast<std::size_t>(i)]));
  }
  set(141, sc.BadBlocks);
  set(142, rng.Chance(0.3) ? 0xC0 : 0xE0);  // NAND ready / write-protect bits
  set(147, std::floor(sc.DataTimesUse));
  count(148, sc.MfibOn);
  count(149, sc.MfibOff);
  count(150, sc.PlOn);
  count(151, sc.PlOff);
  set(152, 0x0003);  // low bits: the active memory bank
  set(153, 1);
  set(154, sc.PayloadOn);
  set(155, sc.PayloadOn && sc.DataRun);
  set(156, sc.DataCached);
  set(157, inPass && sc.DataCached);
  set(158, inPass && !sc.DataCached);
}

// --- Other stations --------------------------------------------------------------------------

std::vector<std::uint8_t> OtherStationFrame(Random& rng) {
  static constexpr std::array<std::string_view, 4> Beacons{
      "=4807.38N/01131.78E#PHG5130 DK0XX digi", ">DK0XX-10 iGate, 145.825 MHz",
      "!4811.50N/01622.20E-OE3YYY portable", "QST de OE3YYY satellite station QRV"};
  // Kinds 0 to 2 send a fixed text beacon and kind 3 random bytes. The first source call goes with
  // kinds 0 and 1, SSID 10 only with kind 1.
  const std::int64_t kind = rng.Below(4);
  const std::string_view source = kind < 2 ? "DK0XX" : "OE3YYY";
  const int ssid = kind == 1 ? 10 : 0;
  if (kind == 3) {
    // Binary payload of another mission, of some other length.
    std::vector<std::uint8_t> info(static_cast<std::size_t>(rng.Between(12, 300)));
    for (auto& b : info) b = static_cast<std::uint8_t>(rng.Next());
    return UiFrame("CQ", source, ssid, info);
  }
  const std::string_view text = Beacons[static_cast<std::size_t>(kind)];
  const std::vector<std::uint8_t> info(text.begin(), text.end());
  return UiFrame(kind == 2 ? "APRS" : "BEACON", source, ssid, info);
}

// --- The log ---------------------------------------------------------------------------------

struct Receiver {
  // Pre-incremented, so the first time frame shows the starting value plus one.
  std::int64_t Counter = 0;
  std::string Text;

  // Builds "time;freq;level;counter" in the reused Text, for example ";-1200;-95;42" after the
  // time, and sends it with command 9 and no terminator.
  void TimeFrame(KissWriter& out, std::int64_t ms, int freqHz, int level) {
    Text.clear();
    AppendTimeText(Text, ms);
    char numbers[48];
    const int n = std::snprintf(numbers, sizeof numbers, ";%d;%d;%lld", freqHz, level,
                                static_cast<long long>(++Counter));
    Text.append(numbers, static_cast<std::size_t>(n));
    out.Frame(ReceptionTimeCommand,
              {reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()});
  }
};

// Every random draw comes from one generator seeded with opt.Seed, in a fixed order, so adding,
// removing or reordering any rng call changes every byte written after it.
void WriteLog(const Options& opt, KissWriter& out, std::int64_t startMs) {
  Random rng(opt.Seed);
  Spacecraft sc;
  sc.BootCount = static_cast<int>(rng.Between(20, 60));
  sc.CommandCount = static_cast<int>(rng.Between(100, 900));
  sc.OsMs = rng.Between(2 * HourMs, 400 * HourMs);
  sc.ResetFlags = 1U << 4;  // the last reset was a watchdog time-out
  sc.BattOcv = 7.5 + rng.Unit() * 0.6;
  const std::int64_t orbitPhase = rng.Below(OrbitMs);
  Receiver receiver;
  receiver.Counter = rng.Between(0, 500);

  std::int64_t now = startMs;
  // The model starts ten minutes early; the first advanceTo runs those steps before the first
  // frame.
  std::int64_t modelMs = startMs - 10 * MinuteMs;  // let the model settle before the first frame
  // Starts at a random value and wraps at 65536.
  std::uint16_t sequence = static_cast<std::uint16_t>(rng.Next());

  // Steps the model in pieces of at most a minute up to ms, judging sunlight at each piece's end:
  // a 150 s gap becomes 60 + 60 + 30 s.
  auto advanceTo = [&](std::int64_t ms, bool inPass) {
    while (modelMs < ms) {
      const std::int64_t dt = std::min(MaxStepMs, ms - modelMs);
      Step(sc, rng, dt, Sunlit(modelMs + dt, orbitPhase), inPass);
      modelMs += dt;
    }
  };

  MissionBody body{};
  // With the help of main's checks, Passes is at least 1 here; the max guards the division below.
  const int passes = std::max(1, opt.Passes);
  std::int64_t passStart = now;
  for (int pass = 0; pass < passes; ++pass) {
    // 300 frames over 7 passes give 42 each, and the first 300 % 7 = 6 passes get one more: 6 * 43
    // + 42 = 300.
    const std::uint64_t frames =
        opt.Frames / static_cast<std::uint64_t>(passes) +
        (static_cast<std::uint64_t>(pass) < opt.Frames % static_cast<std::uint64_t>(passes) ? 1
                                                                                            : 0);
    if (pass > 0) {
      // The next pass comes about one orbit after the previous one began, or after it ended
      // when the pass was longer than that. Now and then the spacecraft rebooted meanwhile.
      const std::int64_t gap = rng.Between(95 * MinuteMs, 100 * MinuteMs);
      // Normally the pass starts a gap after the previous one began. If that moment is not more
      // than a minute past the end, the gap is counted from the end instead: a pass that ran 120
      // minutes with a 97-minute gap starts 97 minutes after its last frame.
      const std::int64_t next = passStart + gap > now + MinuteMs ? passStart + gap : now + gap;
      // The model runs out of the pass until 1 to 50 minutes before the new pass, and the first
      // frame's advanceTo runs the rest with the station in view.
      advanceTo(next - rng.Between(MinuteMs, 50 * MinuteMs), false);
      if (rng.Chance(0.25)) Reboot(sc, rng);
      now = next;
      passStart = now;
    }
    const bool unitB =
        opt.Unit == UnitChoice::B || (opt.Unit == UnitChoice::Mixed && pass % 2 == 1);
    // SSID and destination are drawn once per pass, and the address is written into the reused
    // body, which every frame of the pass keeps.
    const int ssid = rng.Chance(0.3) ? 1 : 0;
    const std::string_view dest = rng.Chance(0.5) ? "CQ" : "TLM";
    PutAddress(body.data(), dest, 0, false);
    PutAddress(body.data() + 7, "Q7ZXV", ssid, true);
    body[14] = 0x03;
    body[15] = 0xF0;

    for (std::uint64_t i = 0; i < frames; ++i) {
      if (i > 0) {
        // About every 20 s, with jitter; now and then a frame is missed.
        now += rng.Between(17 * SecondMs, 23 * SecondMs);
        if (rng.Chance(0.08)) now += rng.Between(15 * SecondMs, 25 * SecondMs);
      }
      advanceTo(now, true);
      if (rng.Chance(0.0005)) Reboot(sc, rng);
      Events(sc, rng, true);

      std::uint8_t* info = body.data() + AddressLength;
      // Information bytes 0 to 17 form the header written here; FillChannels fills from byte 18,
      // slot 36, onward.
      info[0] = 0x01;  // housekeeping frame
      info[1] = unitB ? 255 : 0;
      // The sequence number is big-endian in bytes 2 and 3, and the OS seconds are big-endian in
      // bytes 4 to 7.
      ++sequence;
      info[2] = static_cast<std::uint8_t>(sequence >> 8);
      info[3] = static_cast<std::uint8_t>(sequence);
      const auto osSeconds = static_cast<std::uint32_t>(sc.OsMs / 1000);
      for (int k = 0; k < 4; ++k)
        info[4 + k] = static_cast<std::uint8_t>(osSeconds >> (24 - 8 * k));
      info[8] = 0x02;  // frame layout version
      // 226 fits in one byte.
      info[9] = static_cast<std::uint8_t>(InfoLength);
      std::fill(info + 10, info + 18, std::uint8_t{0});
      FillChannels(body, sc, rng, true);

      // Doppler sweeps from + to - over the pass.
      const auto span = static_cast<std::int64_t>(frames > 1 ? frames - 1 : 1);
      // Goes from +2900 Hz at the first frame to -2900 at the last, plus up to 40 Hz of jitter.
      // span is at least 1, so a one-frame pass does not divide by zero. With 100 frames, i = 50
      // gives 2900 - 290000 / 99 = 2900 - 2929 = -29.
      const int doppler = static_cast<int>(2900 - 5800 * static_cast<std::int64_t>(i) / span +
                                           rng.Between(-40, 40));
      const int level = static_cast<int>(rng.Between(-112, -78));
      // The time stamp lands 0 to 999 ms after the frame's time, and frames are at least 17 s
      // apart, so stamps stay in order.
      receiver.TimeFrame(out, now + rng.Between(0, 999), doppler, level);
      // 2 % of mission frames use command 0x10, whose high nibble is KISS port 1.
      out.Frame(rng.Chance(0.02) ? 0x10 : 0x00, body);

      // Below(10000) < percent * 100 is true percent % of the time: 3 gives 300 chances in 10000.
      if (rng.Below(10000) < static_cast<std::int64_t>(opt.OthersPercent) * 100) {
        // 2 to 9 s after the frame time, so it always follows the mission frame's stamp.
        receiver.TimeFrame(out, now + rng.Between(2 * SecondMs, 9 * SecondMs),
                           static_cast<int>(rng.Between(-300, 300)),
                           static_cast<int>(rng.Between(-100, -60)));
        out.Frame(0x00, OtherStationFrame(rng));
      }
      // Stops generating at the first write failure; main reports it.
      if (!out.Ok()) return;
    }
  }
}

// Unsigned from_chars rejects a minus sign, and the whole text must be digits, so "", "-1" and
// "12x" all fail.
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  std::uint64_t v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Exit status 2 marks bad arguments; main uses 1 for files that cannot be created or written.
int Usage(std::string_view problem) {
  std::cerr << "kelvaron-genlog: " << problem << "\n"
            << "Try 'kelvaron-genlog --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  bool haveOut = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help wins only if nothing before it has already failed, since earlier errors return at once.
    if (arg == "--help" || arg == "-h") {
      std::cout << HelpText;
      return 0;
    }
    // A "--name" always takes the next argument as its value, even one starting with "--". A lone
    // "-" or "--" counts as the output file.
    if (arg.size() > 2 && arg.substr(0, 2) == "--") {
      if (i + 1 >= argc) return Usage(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      if (arg == "--frames" || arg == "--seed" || arg == "--passes" || arg == "--others") {
        const auto n = ParseCount(value);
        if (!n) return Usage(std::string(arg) + ": not a number: " + std::string(value));
        if (arg == "--frames") {
          opt.Frames = *n;
        } else if (arg == "--seed") {
          opt.Seed = *n;
        } else if (arg == "--passes") {
          if (*n < 1 || *n > 100000) return Usage("--passes must be 1 to 100000");
          opt.Passes = static_cast<int>(*n);
        } else {
          if (*n > 100) return Usage("--others must be 0 to 100");
          opt.OthersPercent = static_cast<int>(*n);
        }
      } else if (arg == "--start") {
        opt.Start = value;
      } else if (arg == "--unit") {
        if (value == "A") {
          opt.Unit = UnitChoice::A;
        } else if (value == "B") {
          opt.Unit = UnitChoice::B;
        } else if (value == "mixed") {
          opt.Unit = UnitChoice::Mixed;
        } else {
          return Usage("--unit must be A, B or mixed");
        }
      } else {
        return Usage("unknown option " + std::string(arg));
      }
      continue;
    }
    // Only one output file is accepted.
    if (haveOut) return Usage("more than one output file");
    opt.Out = arg;
    haveOut = true;
  }
  if (!haveOut) return Usage("no output file given");
  // The start text is checked after all arguments, so a bad --start is reported only when nothing
  // else failed.
  const auto startMs = ParseStart(opt.Start);
  if (!startMs) return Usage("--start must look like \"2014/05/10 12:00:00\"");

  const bool toStdout = opt.Out == "-";
  std::FILE* file = toStdout ? stdout : std::fopen(opt.Out.c_str(), "wb");
  if (file == nullptr) {
    std::cerr << "kelvaron-genlog: cannot create " << opt.Out << ": " << std::strerror(errno)
              << "\n";
    return 1;
  }
  // Unbuffered, because KissWriter already hands over whole buffers of up to 4 MiB.
  std::setvbuf(file, nullptr, _IONBF, 0);  // KissWriter buffers already
  KissWriter out(file, toStdout ? std::string("stdout") : opt.Out);
  WriteLog(opt, out, *startMs);
  // The last partial buffer has to be written before fclose, or it would be lost.
  out.Flush();
  // A file is closed and stdout only flushed; a failure in either is recorded through Fail unless
  // an earlier write already failed.
  if (!toStdout && std::fclose(file) != 0) out.Fail();
  if (toStdout && std::fflush(file) != 0) out.Fail();
  // Exit status 1 with the first recorded failure, whether it came while writing, flushing or
  // closing.
  if (!out.Ok()) {
    std::cerr << "kelvaron-genlog: cannot write " << out.Error() << "\n";
    return 1;
  }
  return 0;
}
