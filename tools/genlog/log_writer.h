#pragma once

// The log as the receiving software records it: every received packet preceded by a
// reception-time frame (command byte 9, text "yyyy/mm/dd hh:mm:ss.fff UTC;<frequency offset
// Hz>;<signal level>;<frame counter>"). Mission packets are AX.25 UI frames from Q7ZXV
// carrying the 226-byte telemetry frame; packets of other stations are mixed in. The frames
// come from the core's writers.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tools/genlog/options.h"

namespace kelvaron::genlog {

// KISS frames into a large buffer that goes to the file as it fills: the log is streamed.
class LogOutput {
 public:
  LogOutput(std::FILE* file, std::string name);

  void Frame(std::uint8_t command, std::span<const std::uint8_t> payload);
  void TimeFrame(const std::string& text);
  // Writes what is buffered; false once any write has failed.
  bool Flush();
  // Records the failure of the last file operation (errno).
  void Fail();
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

 private:
  std::FILE* file_;
  std::string name_;
  std::vector<std::uint8_t> pending_;
  bool ok_ = true;
  std::string error_;
};

// Writes the whole log for the options; stops early when the output fails.
void WriteLog(const Options& opt, LogOutput& out);

}  // namespace kelvaron::genlog
