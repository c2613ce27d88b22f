#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

inline constexpr std::string_view NoInputFileText = "no input file";
inline constexpr std::string_view WrittenSuffix = " has been written";

// Name of an export beside its log: the log's path cut at the first "." of its file name
// (never at a dot in a folder name), then "." and the extension. A file name without a dot
// gets the extension appended.
std::string ExportPathFor(std::string_view logPath, std::string_view extension);

struct WriteResult {
  bool Ok = false;
  std::string Error;  // the cause, when not Ok
};

// Writes content to a temporary file in the target's folder and renames it over the target,
// so the target is either the old file or the complete new one. A read-only target is left
// alone, and no temporary file survives a failure.
WriteResult WriteFileReplacing(const std::string& path, std::string_view content);

struct ExportResult {
  bool Written = false;
  std::string Path;
  std::string StatusText;  // for the status line: "<path> has been written", or why not
};

// Writes content to path and builds the status text of the outcome.
ExportResult WriteExport(const std::string& path, std::string_view content);

}  // namespace kelvaron
