#pragma once

#include <ostream>
#include <span>
#include <string>

#include "cli/data_output.h"
#include "cli/decode_options.h"
#include "cli/run_outcome.h"
#include "export/output_file.h"

namespace kelvaron {

// The command-line decoder: reads the options, then loads the logs as one Open and writes the
// exports asked for or a summary, or runs a live session or a follow until a stop signal.
// args excludes the program name; the decimal separator is the caller's default (from the
// locale), which --decimal-separator overrides. out is standard output, err standard error;
// stopFd, when given, stops a run as a stop signal would (tests). Returns the exit status.
int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, DataOutput& out,
                 std::ostream& err, int stopFd = -1);
// The same with standard output as a stream (the tests).
int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, std::ostream& out,
                 std::ostream& err, int stopFd = -1);

// The same for options already read: the tests set what no argument sets (the share timings,
// a name lookup).
int RunDecodeOptions(const DecodeOptions& options, DataOutput& out, std::ostream& err,
                     int stopFd = -1);

// The outcome of an export as the tool prints it: "PATH has been written", "no input file"
// or "cannot write PATH: reason".
std::string DescribeExport(const ExportResult& result);

// The decimal separator of the user's numeric locale, '.' when it is not a single byte.
char DecimalSeparatorFromLocale();

}  // namespace kelvaron
