#pragma once

// The status line's words for what the core and the snapshot report: exports, a load's
// problems and snapshots. The results carry paths and causes; only the viewer words them.

#include <cstdint>
#include <vector>

#include <QString>

#include "export/output_file.h"
#include "loader/log_loader.h"
#include "viewer/window_snapshot.h"

namespace kelvaron {

// "<path> has been written", "no input file" or "cannot write <path>: <cause>".
QString ExportStatusText(const ExportResult& result);

// Logs that could not be read or ended in a fault, and frames left out because the store
// was full, joined by "; "; empty when nothing needs saying.
QString LoadProblemsText(const std::vector<LoadResult>& results, std::int64_t droppedFrames);

// "<png> converted and saved", "<bmp> saved" or "cannot write <bmp>: <cause>".
QString SnapshotStatusText(const SnapshotOutcome& outcome);

}  // namespace kelvaron
