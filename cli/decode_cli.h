#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>

#include "export/output_file.h"
#include "loader/log_files.h"

namespace kelvaron {

inline constexpr int ExitOk = 0;
inline constexpr int ExitExportFailed = 1;
inline constexpr int ExitUsage = 2;

// The command-line decoder: loads the logs as one Open and writes the requested exports or a
// summary. args excludes the program name. The decimal separator is the caller's default
// (from the locale); --decimal-separator overrides it.
int RunDecodeCli(std::span<const std::string> args, char decimalSeparator, std::ostream& out,
                 std::ostream& err);

// The exports a run asks for.
struct ExportRequest {
  bool Csv = false;
  bool Table = false;
  std::optional<long long> TlmRecord;  // within 1 and max(RecordCount, 1)
  char DecimalSeparator = '.';
  bool Quiet = false;
};

// Writes the exports asked for beside the loader's CurrentFile and says what became of each.
// Returns the exit status.
int WriteRequestedExports(const LoadRun& loader, const ExportRequest& request, std::ostream& out,
                          std::ostream& err);

// The outcome of an export as the tool prints it: "PATH has been written", "no input file"
// or "cannot write PATH: reason".
std::string DescribeExport(const ExportResult& result);

// The decimal separator of the user's numeric locale, '.' when it is not a single byte.
char DecimalSeparatorFromLocale();

}  // namespace kelvaron
