#pragma once

// The live modes of kelvaron-decode: a KISS TCP server (--kiss-tcp) and growing logs
// (--follow). Both print one line per new record and run until SIGINT or SIGTERM, then write
// the exports asked for, named after the record log or the followed log.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/decode_cli.h"
#include "live/name_resolver.h"
#include "loader/log_files.h"

namespace kelvaron {

struct LiveCliOptions {
  std::string KissTcp;                  // HOST:PORT; empty for --follow
  std::string RecordLog;                // --record LOG
  std::vector<std::string> FollowLogs;  // --follow LOG...
  bool DropDuplicates = false;
  ExportRequest Exports;
  // How host names are looked up; the system's resolver unless a test sets one.
  LookupFunction Lookup = SystemLookup;
};

// Runs until SIGINT or SIGTERM arrives, or until stopFd (when given) becomes readable.
// Returns the exit status.
int RunLiveCli(const LiveCliOptions& options, std::ostream& out, std::ostream& err,
               int stopFd = -1);

// One line for a new record: number, reception time, unit and a few key channels.
std::string RecordLine(const LoadRun& loader, int n, char decimalSeparator);

}  // namespace kelvaron
