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

#include "tests/support/test_logs.h"

namespace kelvaron::testing {

class KissLogWriter {
 public:
  static constexpr int TelemetryBytes = 226;

  // "2014/05/10 12:34:56.789 UTC;1;2;3" and the like.
  KissLogWriter& TimeFrame(std::string_view text) {
    log_.Time(text);
    return *this;
  }

  // A data frame whose telemetry bytes follow from seed, so records differ from each other;
  // the source carries SSID 1.
  KissLogWriter& DataFrame(int seed, std::uint8_t unitMark = 0, std::string_view source = "Q7ZXV",
                           std::uint8_t command = 0x00) {
    test::Telemetry t;
    for (int i = 0; i < TelemetryBytes; ++i) {
      t.Bytes[static_cast<std::size_t>(i)] =
          i == 1 ? unitMark : static_cast<std::uint8_t>((seed * 7 + i * 13 + seed * i) & 0xFF);
    }
    log_.Mission(t, source, 0x63, command);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return log_.Data(); }

  bool WriteTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto size = static_cast<qint64>(Bytes().size());
    return file.write(reinterpret_cast<const char*>(Bytes().data()), size) == size;
  }

 private:
  test::KissLog log_;
};

}  // namespace kelvaron::testing
