#pragma once

// Builds small KISS logs for the viewer's tests and benchmarks: reception-time frames
// (command byte 9 and a text) and mission data frames (AX.25 header with the source
// callsign, control 0x03, PID 0xF0 and 226 bytes of telemetry whose second byte is the
// unit mark), every frame between FENDs of its own and escaped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QString>

namespace kelvaron::testing {

class KissLogWriter {
 public:
  static constexpr int TelemetryBytes = 226;

  // "2014/05/10 12:34:56.789 UTC;1;2;3" and the like.
  KissLogWriter& TimeFrame(std::string_view text) {
    Open(0x09);
    for (char c : text) Put(static_cast<std::uint8_t>(c));
    bytes_.push_back(0xC0);
    return *this;
  }

  // A data frame whose telemetry bytes follow from seed, so records differ from each other.
  KissLogWriter& DataFrame(int seed, std::uint8_t unitMark = 0, std::string_view source = "Q7ZXV",
                           std::uint8_t command = 0x00) {
    Open(command);
    Address("CQ", 0, false);
    Address(source, 1, true);
    Put(0x03);
    Put(0xF0);
    for (int i = 0; i < TelemetryBytes; ++i) {
      Put(i == 1 ? unitMark : static_cast<std::uint8_t>((seed * 7 + i * 13 + seed * i) & 0xFF));
    }
    bytes_.push_back(0xC0);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  bool WriteTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto size = static_cast<qint64>(bytes_.size());
    return file.write(reinterpret_cast<const char*>(bytes_.data()), size) == size;
  }

 private:
  void Open(std::uint8_t command) {
    bytes_.push_back(0xC0);
    Put(command);
  }
  // Escapes the two framing bytes.
  void Put(std::uint8_t byte) {
    if (byte == 0xC0) {
      bytes_.insert(bytes_.end(), {0xDB, 0xDC});
    } else if (byte == 0xDB) {
      bytes_.insert(bytes_.end(), {0xDB, 0xDD});
    } else {
      bytes_.push_back(byte);
    }
  }
  // Six characters shifted left one bit, then the SSID byte (the last address ends the list).
  void Address(std::string_view callsign, int ssid, bool last) {
    std::string padded(callsign.substr(0, 6));
    padded.resize(6, ' ');
    for (char c : padded) Put(static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) << 1));
    Put(static_cast<std::uint8_t>(0x60 | ((ssid & 0x0F) << 1) | (last ? 1 : 0)));
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace kelvaron::testing
