#include "tools/genlog/log_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "loader/ax25_frame.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"
#include "tools/genlog/random.h"
#include "tools/genlog/spacecraft_model.h"

namespace kelvaron::genlog {

namespace {

constexpr std::size_t BufferSize = std::size_t{4} << 20U;

// The first bytes of the telemetry frame, before the channel fields.
constexpr std::uint8_t HousekeepingFrame = 0x01;
constexpr std::uint8_t FrameLayoutVersion = 0x02;

// Another station's packet: an APRS position or beacon text, or binary data of some other
// mission, of some other length.
std::vector<std::uint8_t> OtherStationFrame(Random& rng) {
  static constexpr std::array<std::string_view, 4> Beacons{
      "=4807.38N/01131.78E#PHG5130 DK0XX digi", ">DK0XX-10 iGate, 145.825 MHz",
      "!4811.50N/01622.20E-OE3YYY portable", "QST de OE3YYY satellite station QRV"};
  const std::int64_t kind = rng.Below(4);
  const Ax25Station source{kind < 2 ? "DK0XX" : "OE3YYY", kind == 1 ? 10 : 0};
  if (kind == 3) {
    std::vector<std::uint8_t> info(static_cast<std::size_t>(rng.Between(12, 300)));
    for (auto& b : info) b = static_cast<std::uint8_t>(rng.Next());
    return Ax25UiFrame({"CQ", 0}, source, info);
  }
  const std::string_view text = Beacons[static_cast<std::size_t>(kind)];
  const std::vector<std::uint8_t> info(text.begin(), text.end());
  return Ax25UiFrame({kind == 2 ? "APRS" : "BEACON", 0}, source, info);
}

// The receiving station: its time frames count up.
class Receiver {
 public:
  explicit Receiver(std::int64_t counter) : counter_(counter) {}

  void TimeFrame(LogOutput& out, std::int64_t ms, std::int64_t freqHz, std::int64_t level) {
    using namespace std::chrono;
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, ";%lld;%lld;%lld", static_cast<long long>(freqHz),
                  static_cast<long long>(level), static_cast<long long>(++counter_));
    out.TimeFrame(FormatReceptionTime(sys_time<milliseconds>{milliseconds{ms}}) + numbers);
  }

 private:
  std::int64_t counter_;
};

// The frames of one pass are split evenly, the first passes taking one more.
std::uint64_t FramesOfPass(const Options& opt, int pass, int passes) {
  const auto n = static_cast<std::uint64_t>(passes);
  return opt.Frames / n + (static_cast<std::uint64_t>(pass) < opt.Frames % n ? 1 : 0);
}

}  // namespace

LogOutput::LogOutput(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {
  pending_.reserve(BufferSize);
}

void LogOutput::Frame(std::uint8_t command, std::span<const std::uint8_t> payload) {
  // Every byte may need escaping; the buffer never grows past its reserved size.
  if (pending_.size() + 2 * (payload.size() + 1) + 2 > BufferSize) Flush();
  AppendKissFrame(pending_, command, payload);
}

void LogOutput::TimeFrame(const std::string& text) {
  Frame(ReceptionTimeCommand, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool LogOutput::Flush() {
  if (!pending_.empty() && ok_ &&
      std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size()) {
    Fail();
  }
  pending_.clear();
  return ok_;
}

void LogOutput::Fail() {
  if (!ok_) return;
  ok_ = false;
  error_ = name_ + ": " + std::strerror(errno);
}

void WriteLog(const Options& opt, LogOutput& out) {
  Random rng(opt.Seed);
  SpacecraftModel model(rng, opt.StartMs);
  Receiver receiver(rng.Between(0, 500));
  auto sequence = static_cast<std::uint16_t>(rng.Next());

  std::int64_t now = opt.StartMs;
  InfoField info{};
  std::vector<std::uint8_t> frame;
  const int passes = std::max(1, opt.Passes);
  std::int64_t passStart = now;
  for (int pass = 0; pass < passes; ++pass) {
    const std::uint64_t frames = FramesOfPass(opt, pass, passes);
    if (pass > 0) {
      // The next pass comes about one orbit after the previous one began, or after it ended
      // when the pass was longer than that. Now and then the spacecraft rebooted meanwhile.
      const std::int64_t gap = rng.Between(95 * MinuteMs, 100 * MinuteMs);
      const std::int64_t next = passStart + gap > now + MinuteMs ? passStart + gap : now + gap;
      model.AdvanceTo(next - rng.Between(MinuteMs, 50 * MinuteMs), false);
      if (rng.Chance(0.25)) model.Reboot();
      now = next;
      passStart = now;
    }
    const bool unitB =
        opt.Unit == UnitChoice::B || (opt.Unit == UnitChoice::Mixed && pass % 2 == 1);
    const Ax25Station source{MissionCallsign, rng.Chance(0.3) ? 1 : 0};
    const Ax25Station destination{rng.Chance(0.5) ? "CQ" : "TLM", 0};

    for (std::uint64_t i = 0; i < frames; ++i) {
      if (i > 0) {
        // About every 20 s, with jitter; now and then a frame is missed.
        now += rng.Between(17 * SecondMs, 23 * SecondMs);
        if (rng.Chance(0.08)) now += rng.Between(15 * SecondMs, 25 * SecondMs);
      }
      model.AdvanceTo(now, true);
      if (rng.Chance(0.0005)) model.Reboot();
      model.Events(true);

      // Frame kind, unit, sequence number, seconds since boot, layout version and length.
      ++sequence;
      const std::uint32_t osSeconds = model.OsSeconds();
      info = {HousekeepingFrame,
              unitB ? UnitBMark : UnitAMark,
              static_cast<std::uint8_t>(sequence >> 8U),
              static_cast<std::uint8_t>(sequence),
              static_cast<std::uint8_t>(osSeconds >> 24U),
              static_cast<std::uint8_t>(osSeconds >> 16U),
              static_cast<std::uint8_t>(osSeconds >> 8U),
              static_cast<std::uint8_t>(osSeconds),
              FrameLayoutVersion,
              static_cast<std::uint8_t>(InfoFieldLength)};
      EncodeChannels(model.Telemetry(true), info);

      // Doppler sweeps from + to - over the pass.
      const auto span = static_cast<std::int64_t>(frames > 1 ? frames - 1 : 1);
      const std::int64_t doppler =
          2900 - 5800 * static_cast<std::int64_t>(i) / span + rng.Between(-40, 40);
      const std::int64_t level = rng.Between(-112, -78);
      receiver.TimeFrame(out, now + rng.Between(0, 999), doppler, level);
      frame.clear();
      AppendAx25UiFrame(frame, destination, source, info);
      out.Frame(rng.Chance(0.02) ? 0x10 : 0x00, frame);

      if (rng.Below(10000) < static_cast<std::int64_t>(opt.OthersPercent) * 100) {
        // One draw after the other, in this order, so that every compiler gives the same log.
        const std::int64_t otherLevel = rng.Between(-100, -60);
        const std::int64_t otherFreq = rng.Between(-300, 300);
        const std::int64_t otherMs = now + rng.Between(2 * SecondMs, 9 * SecondMs);
        receiver.TimeFrame(out, otherMs, otherFreq, otherLevel);
        out.Frame(0x00, OtherStationFrame(rng));
      }
      if (!out.Ok()) return;
    }
  }
}

}  // namespace kelvaron::genlog
