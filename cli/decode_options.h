#pragma once

// The command line of kelvaron-decode: every option in one struct, read by one parser (CLI11),
// so that a new option is one field, one line in the option table and one line of help. The
// parser checks what the arguments say by themselves; what depends on the file system (the
// kind of a file named, where an export goes) is checked by the run before anything is read
// or written.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "live/name_resolver.h"
#include "sharing/share_delivery.h"
#include "telemetry/record_selection.h"

namespace kelvaron {

enum class RunMode : std::uint8_t {
  Files,      // LOG...: read the logs, export, end
  KissTcp,    // --kiss-tcp HOST:PORT: a live session until a stop signal
  Follow,     // --follow LOG...: the logs, then the last one as it grows, until a stop signal
  SpoolOnly,  // --share or --share-dry-run without a log: what waits in the spool
};

// One export asked for: "--csv", "--csv=PATH" or "--csv=-".
struct ExportAsk {
  bool Asked = false;
  std::string Path;  // the path given; "-" for standard output; empty: named after the log
};

struct DecodeOptions {
  RunMode Mode = RunMode::Files;
  std::vector<std::string> Logs;  // "-" (or /dev/stdin) reads standard input
  std::string KissTcp;            // as typed; Host and Port split from it
  std::string Host;
  std::string Port;
  std::string RecordLog;

  ExportAsk Csv;
  ExportAsk Table;
  ExportAsk JsonLines;
  std::optional<long long> TlmRecord;
  std::string OutputDir;
  std::vector<int> Channels;  // --channels, ascending; empty: each output's own default
  TimeRange Range;            // --from, --to

  char DecimalSeparator = '.';
  bool Quiet = false;
  bool DropDuplicates = false;

  // Limits of channel values: read only when one of these three is given.
  std::string LimitsFile;  // --limits FILE, instead of the program's and the user's files
  bool CheckLimits = false;
  std::string OnAlarm;  // --on-alarm PROGRAM: live modes

  bool Share = false;  // --share: the configured server (conf.ini)
  bool ShareDryRun = false;

  // How host names are looked up; the system's resolver unless a test sets one.
  LookupFunction Lookup = SystemLookup;
  // How long a run over logs goes on sending what waits, and the forwarder's timings; the
  // program's unless a test sets them.
  std::chrono::milliseconds ShareWait{std::chrono::seconds(30)};
  ShareTiming ShareTimes;

  bool AnyExport() const { return Csv.Asked || Table.Asked || JsonLines.Asked || TlmRecord; }
  bool LimitsInForce() const { return !LimitsFile.empty() || CheckLimits || !OnAlarm.empty(); }
};

struct ParsedOptions {
  enum class Outcome : std::uint8_t { Run, Help, Version, ListChannels, Usage };
  Outcome What = Outcome::Run;
  DecodeOptions Options;
  std::string Problem;  // for Usage: what is wrong, in words
};

// Reads the arguments (without the program's name). defaultSeparator is the locale's decimal
// separator, which --decimal-separator overrides. --help, --version and --list-channels answer
// alone, whatever else is given.
ParsedOptions ParseDecodeOptions(std::span<const std::string> args, char defaultSeparator);

// The text of --help: at most 80 columns.
extern const std::string_view DecodeHelpText;

// Whether a LOG argument stands for standard input: "-", or /dev/stdin and its aliases, which
// are read from descriptor 0 and never name an export.
bool IsStandardInputName(std::string_view log);

}  // namespace kelvaron
