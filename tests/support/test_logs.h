#pragma once

// Builds KISS logs for the tests and benchmarks with the core's frame writers, and gives them
// a scratch folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "loader/ax25_frame.h"
#include "loader/kiss_writer.h"
#include "telemetry/encode.h"

namespace kelvaron::test {

using Bytes = std::vector<std::uint8_t>;

// The 226-byte information field of a mission frame; Slot(n) addresses it by buffer slot.
struct Telemetry {
  InfoField Bytes{};
  std::uint8_t& Slot(int slot) { return Bytes[InfoIndexOfSlot(slot)]; }
  Telemetry& Set(int slot, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) Slot(slot++) = v;
    return *this;
  }
};

// Telemetry with the unit mark (slot 19) and the OS fill (slot 46) set, which tell records apart.
inline Telemetry UnitAndFill(std::uint8_t unit, std::uint8_t fill = 0) {
  Telemetry t;
  t.Slot(19) = unit;
  t.Slot(46) = fill;
  return t;
}

inline Bytes Escape(const Bytes& raw) {
  Bytes out;
  AppendKissEscaped(out, raw);
  return out;
}

// AX.25 address field: six characters shifted left one bit, then the SSID byte as given.
inline Bytes Address(std::string_view call, std::uint8_t ssidByte) {
  Bytes out;
  AppendAx25Address(out, call, ssidByte);
  return out;
}

// The AX.25 bytes of a mission frame (no KISS framing): destination CQ, the source, control,
// PID and the telemetry, as KissLog::Mission frames them.
inline Bytes MissionAx25(const Telemetry& t, std::string_view source = "Q7ZXV",
                         std::uint8_t ssidByte = 0x61) {
  Bytes body = Address("CQ", 0x60);
  const Bytes src = Address(source, ssidByte);
  body.insert(body.end(), src.begin(), src.end());
  body.push_back(0x03);
  body.push_back(0xF0);
  body.insert(body.end(), t.Bytes.begin(), t.Bytes.end());
  return body;
}

// Bytes as upper-case hex digits, as SatNOGS exports write frames.
inline std::string HexText(std::span<const std::uint8_t> bytes) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const std::uint8_t b : bytes) {
    hex += Digits[b >> 4];
    hex += Digits[b & 15];
  }
  return hex;
}

// One line of a SatNOGS database frame export: "YYYY-MM-DD HH:MM:SS|HEX" and more fields.
inline std::string SatnogsLine(std::string_view time, const Bytes& frame,
                               std::string_view more = "|station 1", std::string_view end = "\n") {
  std::string line(time);
  line += '|';
  line += HexText(frame);
  line += more;
  line += end;
  return line;
}

class KissLog {
 public:
  // FEND, command, escaped body, FEND.
  KissLog& Frame(std::uint8_t command, const Bytes& body) {
    AppendKissFrame(bytes_, command, body);
    return *this;
  }
  KissLog& Time(std::string_view text) {
    AppendTimeFrame(bytes_, text);
    return *this;
  }
  // A UI frame to "CQ" whose SSID bytes are given as they are sent: 0x61 is SSID 0 with the
  // address extension bit, 0x63 SSID 1; the destination's byte is 0x60.
  KissLog& Mission(const Telemetry& t, std::string_view source = "Q7ZXV",
                   std::uint8_t ssidByte = 0x61, std::uint8_t command = 0x00) {
    Bytes body;
    body.reserve(Ax25HeaderLength + t.Bytes.size());
    AppendAx25Header(body, "CQ", 0x60, source, ssidByte);
    body.insert(body.end(), t.Bytes.begin(), t.Bytes.end());
    return Frame(command, body);
  }
  KissLog& Raw(const Bytes& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  const Bytes& Data() const { return bytes_; }

  void WriteTo(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes_.data()),
              static_cast<std::streamsize>(bytes_.size()));
  }

 private:
  Bytes bytes_;
};

// A fresh folder that every user may enter and read, removed with its contents at the end
// (also folders inside that a test made read-only).
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kelvaron-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->is_directory(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvaron::test
