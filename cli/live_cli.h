#pragma once

// The live modes of kelvaron-decode: a KISS TCP server (--kiss-tcp) and growing logs
// (--follow). Both print one line per new record (with --jsonl=-, one JSON line per record
// instead, written as it comes) and run until a stop signal, then write the exports asked
// for, named after the record log or the followed log.

#include <ostream>
#include <span>
#include <string>

#include "cli/cli_run.h"
#include "cli/decode_options.h"
#include "loader/load_run.h"

namespace kelvaron {

// Each mode of a run whose options say so; the outcome goes into run.
void RunKissTcpMode(CliRun& run);
void RunFollowMode(CliRun& run);

// Runs the live mode of options until a stop signal or until stopFd (when given) becomes
// readable, standard output a stream (the tests). Returns the exit status.
int RunLiveCli(const DecodeOptions& options, std::ostream& out, std::ostream& err, int stopFd = -1);

// One line for a new record: number, reception time, unit and the channels given (a few key
// channels when none are).
std::string RecordLine(const LoadRun& loader, int n, char decimalSeparator,
                       std::span<const int> channels = {});

}  // namespace kelvaron
