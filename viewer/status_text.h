#pragma once

// The status line's words for what the core and the snapshot report: exports, a load's
// problems and snapshots. The results carry paths and causes; only the viewer words them.

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "export/output_file.h"
#include "loader/log_files.h"
#include "viewer/window_snapshot.h"

namespace kelvaron {

// "<path> has been written", "no input file", "<path> would replace an input of this run;
// choose another name" or "cannot write <path>: <cause>".
QString ExportStatusText(const ExportResult& result);

// Logs that could not be read or ended in a fault, and frames left out because the store
// was full, joined by "; "; empty when nothing needs saying.
QString LoadProblemsText(const std::vector<LoadResult>& results, std::int64_t droppedFrames);

// "<png> converted and saved", "<bmp> saved" or "cannot write <bmp>: <cause>".
QString SnapshotStatusText(const SnapshotOutcome& outcome);

// The message box after a snapshot whose converter did not start: "<name> not found" when
// the program is not there, "<name> could not be started: <cause>" otherwise; empty when
// the converter started or nothing was written.
QString ConverterProblemText(const SnapshotOutcome& outcome, const QString& converterProgram);

// "no frames found in <path>": a source in which not one frame could be read.
QString NoFramesFoundText(const std::string& path);

// The counts of a live session or follow since it began: "<n> frames received, " (a session
// only, framesReceived >= 0), "<n> records, <n> duplicates[ dropped], <n> left out".
QString LiveCountsText(std::int64_t framesReceived, int records, std::int64_t duplicates,
                       bool duplicatesDropped, std::int64_t leftOut);

// "no record found in <log>, <log>": an Open whose logs held no telemetry record.
QString NoRecordFoundText(const QStringList& logs);

}  // namespace kelvaron
