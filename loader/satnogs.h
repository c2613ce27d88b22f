#pragma once

// SatNOGS database frame exports: text lines "YYYY-MM-DD HH:MM:SS|HEX", where HEX is one AX.25
// frame without flags and CRC, and more "|" fields (the station, ...) may follow. Lines end
// with LF or CR LF. The loader tells such a file from a KISS log by its first bytes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// Bytes needed to recognise an export: the time and the first "|".
inline constexpr std::size_t SatnogsSignatureLength = 20;

// A line longer than this, before its LF, cannot be a frame of an export: it is a bad line.
inline constexpr std::size_t MaxSatnogsLineLength = std::size_t{64} * 1024;

// True when bytes (the start of a file, after a UTF-8 byte order mark) begin like an export:
// "DDDD-DD-DD DD:DD:DD|".
bool LooksLikeSatnogsExport(std::span<const std::uint8_t> bytes);

struct SatnogsFrame {
  std::chrono::sys_time<std::chrono::milliseconds> Time;
  std::vector<std::uint8_t> Bytes;  // the AX.25 frame
};

// One line without its line end; nullopt when it does not hold a valid time and a non-empty,
// even-length hex frame.
std::optional<SatnogsFrame> ParseSatnogsLine(std::string_view line);

// Receives the lines of an export.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line without its LF (a CR before the LF stays). False stops the reading.
  virtual bool OnLine(std::string_view line) = 0;
  // A line longer than MaxSatnogsLineLength, told once however the blocks split it.
  virtual void OnLongLine() = 0;
};

// Cuts an export's bytes into lines, in blocks of any split; a line not yet ended waits for
// the rest of its bytes.
class SatnogsLines {
 public:
  // Returns the bytes consumed: all of them, unless the sink stopped the reading.
  std::size_t Feed(std::span<const std::uint8_t> bytes, LineSink& sink);
  // The source has ended: a last line without LF is handed over.
  void Finish(LineSink& sink);
  // Drops a line not yet ended.
  void Discard();

 private:
  std::string pending_;    // the start of a line not yet ended
  bool skipping_ = false;  // inside a long line already told
};

}  // namespace kelvaron
