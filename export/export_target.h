#pragma once

// Where an export goes: beside the log it is named after (as the window writes it), in a
// folder of the user's choice under the same name, at a path the user gives, or to standard
// output. The names follow the log's file name; a log that is no regular file (standard
// input, a device, a pipe) gives no name, so its exports need a path or a folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "export/output_file.h"

namespace kelvaron {

enum class ExportKind : std::uint8_t {
  Csv,        // "<log name>.csv"
  Table,      // "<log name>_table.csv"
  JsonLines,  // "<log name>.jsonl"
  Report,     // "<log name>.tlm"
};

// The command-line option that asks for the export: "--csv", "--table", "--jsonl", "--tlm".
std::string_view ExportOptionName(ExportKind kind);

// The export's path beside its log: ExportStemFor(logPath) and the kind's ending.
std::string ExportPathBeside(ExportKind kind, std::string_view logPath);

// The log name that stands for standard input, and the export path that stands for standard
// output.
inline constexpr std::string_view StandardStreamPath = "-";
// The file name that exports of standard input get in an output folder ("stdin.csv").
inline constexpr std::string_view StandardInputName = "stdin";

// Where the user asked an export to go.
struct ExportDestination {
  std::string Path;       // an explicit path ("--csv=PATH"); "-" is standard output; empty: none
  std::string OutputDir;  // a folder for the name after the log ("--output-dir"); empty: none
};

enum class TargetProblem : std::uint8_t {
  None,
  NoLog,            // nothing to name the export after (no log, no record log)
  NotARegularFile,  // the log is standard input, a device, a pipe or a socket
};

struct ExportTarget {
  TargetProblem Problem = TargetProblem::None;
  bool ToStandardOutput = false;  // the caller writes the content to standard output itself
  std::string Path;               // the file to write; empty for standard output or a problem

  bool Ok() const { return Problem == TargetProblem::None; }
};

// The target of one export. An explicit path wins and is taken as given; otherwise the name
// after namingLog (the last log, the followed log or the record log; "-" is standard input)
// goes into the output folder, or beside the log when there is none. A namingLog that names
// nothing yet is a plain name. No file is touched.
ExportTarget ResolveExportTarget(ExportKind kind, std::string_view namingLog,
                                 const ExportDestination& destination);

// Words for a NotARegularFile target, naming the options that help: "--csv needs a path
// (--csv=PATH) or --output-dir: /dev/ttyS0 is not a regular file to name it after"; for
// standard input "... when the logs come from standard input".
std::string NotARegularFileText(ExportKind kind, std::string_view namingLog);

// The hint after ReplaceInputText on the command line: "choose another name (--output-dir,
// or --csv=PATH)"; the report has no path form: "choose another name (--output-dir)".
std::string ReplaceInputHint(ExportKind kind);

// The export as the window writes it: beside namingLog, never over namingLog itself nor over
// one of inputs. A namingLog that is no regular file gives WriteFailed with the reason.
ExportResult WriteExportBeside(ExportKind kind, const std::string& namingLog,
                               std::string_view content, const InputFiles& inputs);

}  // namespace kelvaron
