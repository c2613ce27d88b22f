#include "tests/fuzz/seeds.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "loader/ax25_frame.h"
#include "loader/kiss_reader.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"
#include "telemetry/encode.h"
#include "tests/support/test_logs.h"
#include "tools/genlog/log_writer.h"
#include "tools/genlog/options.h"
#include "tools/genlog/random.h"

namespace kelvaron::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;
using genlog::Random;

constexpr std::string_view TimeText = "2014/05/10 12:34:56.789 UTC;1;2;3";

// The choice bytes of CheckLoadPath: files, decimal separator and block size, and the cuts.
struct Choice {
  std::uint8_t Mode = 0;
  std::uint8_t CutA = 0;
  std::uint8_t CutB = 0;
};

class SeedLog {
 public:
  SeedLog(Choice choice, std::uint64_t seed) : rng_(seed) {
    bytes_ = {choice.Mode, choice.CutA, choice.CutB};
  }

  // An information field of random bytes with the unit mark of unit A.
  InfoField RandomInfo() {
    InfoField info{};
    for (auto& b : info) b = static_cast<std::uint8_t>(rng_.Next());
    info[InfoIndexOfSlot(UnitMarkSlot)] = UnitAMark;
    return info;
  }
  static Bytes Mission(const InfoField& info, Ax25Station source = {MissionCallsign, 0}) {
    return Ax25UiFrame({"CQ", 0}, source, info);
  }

  SeedLog& Time(std::string_view text = TimeText) {
    AppendTimeFrame(bytes_, text);
    return *this;
  }
  SeedLog& Frame(const Bytes& payload, std::uint8_t command = 0x00) {
    AppendKissFrame(bytes_, command, payload);
    return *this;
  }
  SeedLog& RandomMission() { return Frame(Mission(RandomInfo())); }
  // A mission frame with one byte that needs escaping at slot.
  SeedLog& MissionWith(int slot, std::uint8_t special) {
    InfoField info = RandomInfo();
    info[InfoIndexOfSlot(slot)] = special;
    return Frame(Mission(info));
  }
  // A mission frame that shares its opening FEND with the frame before.
  SeedLog& SharingMission() {
    bytes_.pop_back();
    return RandomMission();
  }
  // The first count bytes of a mission frame: the input ends inside it.
  SeedLog& CutMission(std::size_t count) {
    Bytes frame;
    AppendKissFrame(frame, 0x00, Mission(RandomInfo()));
    bytes_.insert(bytes_.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(count));
    return *this;
  }
  // A frame without its closing FEND.
  SeedLog& Unclosed() {
    bytes_.pop_back();
    return *this;
  }
  SeedLog& Raw(std::span<const std::uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  Random& Rng() { return rng_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Random rng_;
  Bytes bytes_;
};

Bytes Text(std::string_view text) {
  return {text.begin(), text.end()};
}

Bytes EscapesSeed() {
  SeedLog log({0x04, 0, 0}, 2);
  InfoField info{};
  static constexpr std::uint8_t Specials[] = {FEND, FESC, TFEND, TFESC};
  for (std::size_t i = 0; i < info.size(); ++i) info[i] = Specials[i % 4];
  return log.Time("10:20:30 UTC").Frame(SeedLog::Mission(info)).Take();
}

Bytes LongFrameSeed() {
  SeedLog log({0x01, 0x80, 0}, 7);
  Bytes longFrame(600);
  for (auto& b : longFrame) b = static_cast<std::uint8_t>(log.Rng().Next());
  return log.MissionWith(40, FEND).Frame(longFrame).RandomMission().Take();
}

Bytes PendingEscapeSeed() {
  // A FESC followed by a plain byte right after the command byte: the escape stays pending
  // into the frames after it.
  SeedLog log({0x10, 0, 0}, 9);
  Bytes frame;
  AppendKissFrame(frame, 0x00, SeedLog::Mission(log.RandomInfo()));
  frame.insert(frame.begin() + 2, {FESC, 0x41});
  return log.Raw(frame).Frame({TFEND}).RandomMission().Take();
}

Bytes OtherSourcesSeed() {
  SeedLog log({0x02, 0x55, 0xAA}, 11);
  log.Time().MissionWith(60, FESC).Frame(SeedLog::Mission(log.RandomInfo(), {"OTHER", 0}));
  log.Time("no time;1").Frame(SeedLog::Mission(log.RandomInfo(), {"q7zxv", 0}));
  log.Frame(SeedLog::Mission(log.RandomInfo(), {MissionCallsign, 1}), 0x10);
  return log.Time().Frame(SeedLog::Mission(log.RandomInfo(), {MissionCallsign, 15})).Take();
}

// A SatNOGS frame export: a byte order mark, one frame heard by two stations, CR LF, bad lines
// and a frame too short for its fields.
std::string SatnogsText(std::uint64_t seed) {
  SeedLog log({}, seed);
  const std::string hex = test::HexText(SeedLog::Mission(log.RandomInfo()));
  std::string text = "\xEF\xBB\xBF";
  text += "2024-03-09 21:04:05|" + hex + "|station 1\n";
  text += "2024-03-09 21:04:05|" + hex + "|station 2\r\n";
  text += "garbage\n2024-02-30 10:00:00|" + hex + "\n";
  text += "2024-03-09 21:04:07|" + hex.substr(0, 60) + "\n";
  return text;
}

Bytes SatnogsSeed() {
  return SeedLog({}, 12).Raw(Text(SatnogsText(12))).Take();
}

// The SatNOGS target's inputs: two choice bytes (duplicates dropped, the split), then the text.
Bytes SatnogsInput(std::uint8_t options, std::uint8_t split, std::string_view text) {
  Bytes bytes(2 + text.size());
  bytes[0] = options;
  bytes[1] = split;
  std::copy(text.begin(), text.end(), bytes.begin() + 2);
  return bytes;
}

std::vector<Seed> SatnogsSeeds() {
  SeedLog log({}, 14);
  const std::string a = test::HexText(SeedLog::Mission(log.RandomInfo()));
  const std::string b = test::HexText(SeedLog::Mission(log.RandomInfo(), {MissionCallsign, 3}));
  const std::string other = test::HexText(SeedLog::Mission(log.RandomInfo(), {"DK0XX", 0}));
  std::string lower = a;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  std::vector<Seed> seeds;
  seeds.push_back({"export", SatnogsInput(0x00, 0x11, SatnogsText(12))});
  seeds.push_back({"duplicates_dropped", SatnogsInput(0x01, 0x37, SatnogsText(13))});
  seeds.push_back(
      {"stations_and_blanks",
       SatnogsInput(0x02, 0x5A,
                    "2024-12-31 23:59:59|" + b + "|x|y\r\n \t \n\n2025-01-01 00:00:00|" + other +
                        "\n2024-03-09 21:04:05|" + lower + " \t|z\n" + "2024-03-09 21:04:06|" + a +
                        "\r")});
  seeds.push_back({"not_told_by_its_start",
                   SatnogsInput(0x04, 0x99, "garbage first\n2024-03-09 21:04:05|" + a + "\n")});
  return seeds;
}

// A binary reception time: big-endian milliseconds since 1970.
Bytes Milliseconds(std::uint64_t value) {
  Bytes bytes(8);
  for (int i = 7; i >= 0; --i, value >>= 8) bytes[static_cast<std::size_t>(i)] = value & 0xFF;
  return bytes;
}

// Binary reception times (one in range, one beyond year 9999), then frames that share their
// FENDs with a dangling escape between them.
Bytes BinaryTimesSeed() {
  SeedLog log({0x09, 0x80, 0x40}, 13);
  log.Frame(Milliseconds(1710030379776), ReceptionTimeCommand).RandomMission();
  log.Frame(Milliseconds(~std::uint64_t{0}), ReceptionTimeCommand).RandomMission();
  return log.Raw(Bytes{FEND, 0x00, FESC, 0x41, FEND, 0x00, TFEND, 0x07, FEND}).Take();
}

// The binary-times target's inputs: a split byte, then pieces of a length byte and the bytes
// of a reception-time frame.
Bytes BinaryTimesInput(std::uint8_t split, const std::vector<Bytes>& pieces) {
  Bytes bytes{split};
  for (const Bytes& piece : pieces) {
    bytes.push_back(static_cast<std::uint8_t>(piece.size()));
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return bytes;
}

std::vector<Seed> BinaryTimeSeeds() {
  std::vector<Seed> seeds;
  // 1970, a time with FEND and FESC bytes, the last millisecond of 9999, the first after it,
  // and all bits set.
  seeds.push_back(
      {"binary",
       BinaryTimesInput(
           0x21, {Milliseconds(0), Milliseconds(0x0000018E2FC0DB00), Milliseconds(253402300799999),
                  Milliseconds(253402300800000), Milliseconds(~std::uint64_t{0})})});
  // Texts: with "UTC" (eight bytes of it too), without, and lengths around eight.
  seeds.push_back(
      {"texts", BinaryTimesInput(0x42, {Text("10:20:30 UTC;1"), Text("1 UTC;23"), Text("no time"),
                                        Text("abcdefghi"), Bytes{}, Milliseconds(1710030379776)})});
  return seeds;
}

// A log of kelvaron-genlog with these options, after the choice bytes.
Bytes GenlogSeed(Choice choice, std::vector<std::string> args) {
  args.emplace_back("-");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  const genlog::ParsedCommandLine parsed = genlog::ParseCommandLine(argv);
  Bytes bytes{choice.Mode, choice.CutA, choice.CutB};
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return bytes;
  genlog::LogOutput out(file, "seed");
  genlog::WriteLog(parsed.Opt, out);
  out.Flush();
  std::rewind(file);
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    bytes.push_back(static_cast<std::uint8_t>(c));
  }
  std::fclose(file);
  return bytes;
}

std::vector<Seed> LoadSeeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"empty", SeedLog({}, 0).Take()});
  seeds.push_back(
      {"basic", SeedLog({}, 1).Time().MissionWith(50, FEND).MissionWith(90, FESC).Take()});
  seeds.push_back({"escapes", EscapesSeed()});
  seeds.push_back({"garbage_before",
                   SeedLog({}, 3).Raw(Text("hello world")).RandomMission().RandomMission().Take()});
  seeds.push_back({"cut_data", SeedLog({0x01, 0xC8, 0}, 4).RandomMission().CutMission(100).Take()});
  seeds.push_back({"cut_end", SeedLog({}, 5).RandomMission().Time().Unclosed().Take()});
  seeds.push_back({"double_fend", SeedLog({0x08, 0, 0}, 6)
                                      .RandomMission()
                                      .Raw(Bytes{FEND, FEND})
                                      .RandomMission()
                                      .RandomMission()
                                      .Take()});
  seeds.push_back({"long_frame", LongFrameSeed()});
  seeds.push_back({"many_short", SeedLog({}, 8).RandomMission().Raw(Bytes(600, FEND)).Take()});
  seeds.push_back({"pending_escape", PendingEscapeSeed()});
  seeds.push_back(
      {"shared_fends", SeedLog({}, 10).RandomMission().SharingMission().SharingMission().Take()});
  seeds.push_back({"three_files", OtherSourcesSeed()});
  seeds.push_back({"genlog_one_file", GenlogSeed({}, {"--frames", "12", "--seed", "3"})});
  seeds.push_back({"genlog_three_files", GenlogSeed({0x02, 0x50, 0xA0}, {"--frames", "30", "--seed",
                                                                         "5", "--others", "50"})});
  seeds.push_back({"genlog_unit_b_comma",
                   GenlogSeed({0x04, 0, 0}, {"--frames", "8", "--seed", "9", "--unit", "B"})});
  seeds.push_back({"satnogs_export", SatnogsSeed()});
  seeds.push_back({"binary_times_shared_fends", BinaryTimesSeed()});
  return seeds;
}

// The live target's inputs: the options (bit 0: a record log of an earlier session, bit 1:
// duplicates dropped) and two bytes of the seed of the pieces and drops, then the stream.
std::vector<Seed> LiveSeeds() {
  std::vector<Seed> seeds;
  seeds.push_back({"frames", SeedLog({0x00, 0x01, 0x00}, 21)
                                 .RandomMission()
                                 .Time()
                                 .RandomMission()
                                 .MissionWith(60, FEND)
                                 .Take()});
  seeds.push_back({"earlier_log_and_duplicates", [] {
                     SeedLog log({0x03, 0x17, 0x00}, 22);
                     const Bytes frame = SeedLog::Mission(log.RandomInfo());
                     return log.Frame(frame).Frame(frame).Time().Frame(frame).Take();
                   }()});
  seeds.push_back({"garbage_escapes_long_frame", [] {
                     SeedLog log({0x00, 0x42, 0x99}, 23);
                     Bytes longFrame(900);
                     for (auto& b : longFrame) b = static_cast<std::uint8_t>(log.Rng().Next());
                     return log.Raw(Text("noise before the first FEND"))
                         .MissionWith(40, FESC)
                         .Frame(longFrame)
                         .Raw(Bytes{FEND, FEND, FEND})
                         .RandomMission()
                         .SharingMission()
                         .CutMission(120)
                         .Take();
                   }()});
  seeds.push_back(
      {"server_time_frames", SeedLog({0x02, 0xA0, 0x05}, 24)
                                 .Frame(Milliseconds(1710030379776), ReceptionTimeCommand)
                                 .RandomMission()
                                 .Time()
                                 .RandomMission()
                                 .Take()});
  return seeds;
}

}  // namespace

std::vector<TargetSeeds> AllSeeds() {
  return {{"load", LoadSeeds()},
          {"satnogs", SatnogsSeeds()},
          {"binary_times", BinaryTimeSeeds()},
          {"live", LiveSeeds()}};
}

}  // namespace kelvaron::fuzz
