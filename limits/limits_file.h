#pragma once

// limits.ini: the limits of channel values, one section per channel.
//
//   # comment               a line whose first non-blank character is "#" or ";"
//   [SYSTEM_PIC_V]          a channel of the channel table
//   red_low = 3.0           value channels: any of red_low, yellow_low, yellow_high, red_high
//   yellow_high = 3.4
//   [SYSTEM_PIC_RESET_BOR]  a flag channel (a bit of a status word)
//   alarm = 1               flag channels: only alarm, 0 or 1, the state that is red
//
// Lines end at CR LF, a lone CR or a lone LF; a UTF-8 byte order mark at the start is
// skipped. Blanks (spaces and tabs) around names, keys and values are trimmed. Channel names
// and keys are matched without regard to case. Numbers are written with "." as the decimal
// point ("3", "-0.5", "1e3", a leading "+" allowed) and must be finite.
//
// A bad line is reported with its file and line number and changes nothing; the rest of the
// file still applies. Bad lines are: a key outside any section, an unknown key, bounds on a
// flag channel, alarm on a value channel, a key given twice in a channel's section, a value
// that is not a number (not 0 or 1 for alarm), a bound that breaks the order with the bounds
// given before it in the section, and any other line that is neither "[NAME]" nor
// "key = value". A section header naming no channel of the table, or without its "]", is
// reported once and the lines up to the next header are skipped. A channel's section may
// appear twice in a file: the second continues the first.
//
// Two files are read, the program's and then the user's; a section of the user's file
// replaces the program's section of that channel entirely, so an empty section there
// switches the channel's limits off.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limits.h"

namespace kelvaron {

inline constexpr std::string_view LimitsFileName = "limits.ini";

// A bad line of a limits file, or a file that cannot be read (Line 0).
struct LimitsProblem {
  std::string File;
  int Line = 0;
  std::string Message;

  bool operator==(const LimitsProblem&) const = default;
};

// "FILE:LINE: MESSAGE", or "FILE: MESSAGE" for a file that cannot be read.
std::string FormatLimitsProblem(const LimitsProblem& problem);

struct LimitsReadResult {
  LimitsTable Table;
  std::vector<LimitsProblem> Problems;           // in file and line order
  std::vector<std::filesystem::path> FilesRead;  // the files found and read, in order
};

// At most this many problems are listed per file; a last one says that more were left out.
inline constexpr int MaxListedProblems = 100;

// The limits in text; fileName names the file in the problems.
LimitsReadResult ParseLimitsText(std::string_view text, const std::string& fileName);

// One file given by the user: a file that is missing, not a regular file, larger than
// MaxLimitsFileSize or unreadable is a problem (line 0) with the system's reason.
LimitsReadResult ReadLimitsFile(const std::filesystem::path& path);
inline constexpr std::uintmax_t MaxLimitsFileSize = std::uintmax_t{1} << 20;

// The files in turn, each one's sections replacing the earlier ones' channel by channel. An
// empty path or a missing file is skipped without a word; any other failure is a problem.
LimitsReadResult ReadLimitsFiles(const std::vector<std::filesystem::path>& paths);

// The program's limits file for the folder that holds the program: <prefix>/bin gives
// <prefix>/share/kelvaron/limits.ini. The build copies the file to <build>/share/kelvaron, so
// the programs built in <build>/cli and <build>/app find it the same way.
std::filesystem::path ProgramLimitsPath(const std::filesystem::path& programFolder);
// The same for the running program (its folder from /proc/self/exe); empty when unknown.
std::filesystem::path ProgramLimitsPath();

// The user's limits file, limits.ini in UserConfigFolder() (config/settings.h); empty when
// neither variable gives a folder.
std::filesystem::path UserLimitsPath(const char* xdgConfigHome, const char* home);
std::filesystem::path UserLimitsPath();

// The program's then the user's limits file, for ReadLimitsFiles.
std::vector<std::filesystem::path> DefaultLimitsFiles(const std::filesystem::path& programFolder);
std::vector<std::filesystem::path> DefaultLimitsFiles();

}  // namespace kelvaron
