#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaron {

// Name of an export beside its log: the log's path cut at the first "." of its file name
// (never at a dot in a folder name), then "." and the extension. A file name without a dot
// gets the extension appended.
std::string ExportPathFor(std::string_view logPath, std::string_view extension);
// The same cut without the extension: "/data/pass.2014.kss" gives "/data/pass".
std::string ExportStemFor(std::string_view logPath);

struct WriteResult {
  bool Ok = false;
  std::string Error;  // the cause, when not Ok
};

// Writes content to a temporary file in the target's folder and renames it over the target,
// so the target is either the old file or the complete new one. A read-only target is left
// alone, and no temporary file survives a failure.
WriteResult WriteFileReplacing(const std::string& path, std::string_view content);

// What became of an export; the front ends put it into words.
enum class ExportOutcome : std::uint8_t {
  Written,
  NoInputFile,  // no log has been opened, so there is nothing to name the file after
  NoRecord,     // there is no record to write
  WriteFailed,  // Error holds the cause
};

struct ExportResult {
  ExportOutcome Outcome = ExportOutcome::NoInputFile;
  std::string Path;   // the file written or attempted; empty when there was none to name
  std::string Error;  // the cause of a failed write (the system's message or a reason)

  bool Written() const { return Outcome == ExportOutcome::Written; }
};

// Writes content to path, whole or not at all.
ExportResult WriteExport(const std::string& path, std::string_view content);

}  // namespace kelvaron
