#pragma once

// Names and the converter call for window snapshots. The picture itself is the window's
// business; these are plain text rules so they can be checked without a display.

#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

inline constexpr std::string_view SnapshotPrefix = "kelvaron_";
inline constexpr std::string_view SnapshotConverter = "nconvert";

// imagePath & "kelvaron_" & the log's file name without any "kelvaron_", its extension
// replaced by "bmp" (".bmp" appended when it has none). Only the file name is rewritten,
// so the folder of the log and the snapshot folder stay as they are.
std::string SnapshotBmpPath(std::string_view imagePath, std::string_view currentFile);

// The converted file as the status line names it: ".bmp" at the end becomes ".png".
std::string SnapshotPngPath(std::string_view bmpPath);

// Arguments for the converter, the BMP path passed whole as the last one.
std::vector<std::string> SnapshotConverterArguments(const std::string& bmpPath);

}  // namespace kelvaron
