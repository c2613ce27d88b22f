#pragma once

// The command line of kelvaron-genlog.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvaron::genlog {

enum class UnitChoice : std::uint8_t { A, B, Mixed };

struct Options {
  std::uint64_t Frames = 300;
  std::uint64_t Seed = 1;
  int Passes = 3;
  std::int64_t StartMs = 0;  // reception time of the first frame
  UnitChoice Unit = UnitChoice::Mixed;
  int OthersPercent = 3;
  std::string Out;  // "-" for stdout
};

struct ParsedCommandLine {
  enum class Outcome : std::uint8_t { Run, Help, Version, Usage } What = Outcome::Run;
  Options Opt;
  std::string Problem;  // for Usage
};

extern const std::string_view HelpText;

// The arguments after the program name. OUT "-" is standard output; an option takes its
// value as the next argument or after "=" ("--frames=20").
ParsedCommandLine ParseCommandLine(std::span<char* const> args);

}  // namespace kelvaron::genlog
