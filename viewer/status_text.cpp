#include "viewer/status_text.h"

#include <QCoreApplication>
#include <QStringList>

#include "telemetry/record_store.h"
#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("StatusText", text);
}

QString CannotWrite(const QString& path, const QString& cause) {
  return Tr("cannot write %1: %2").arg(path, cause);
}

}  // namespace

QString ExportStatusText(const ExportResult& result) {
  switch (result.Outcome) {
    case ExportOutcome::Written:
      return FromPath(result.Path) + QStringLiteral(" has been written");
    case ExportOutcome::NoInputFile:
      return QStringLiteral("no input file");
    case ExportOutcome::NoRecord:
      return QStringLiteral("no record to report");
    case ExportOutcome::WriteFailed:
      break;
  }
  return CannotWrite(FromPath(result.Path), FromPath(result.Error));
}

QString LoadProblemsText(const std::vector<LoadResult>& results, std::int64_t droppedFrames) {
  QStringList problems;
  for (const LoadResult& result : results) {
    if (!result.Opened) {
      problems.append(Tr("cannot read %1: %2").arg(FromPath(result.Path), FromPath(result.Error)));
    } else if (!result.Error.empty()) {
      problems.append(Tr("%1: %2").arg(FromPath(result.Path), FromPath(result.Error)));
    }
  }
  if (droppedFrames > 0) {
    problems.append(Tr("record store full (%1 records): %2 frames left out")
                        .arg(RecordStore::Size)
                        .arg(droppedFrames));
  }
  return problems.join(QStringLiteral("; "));
}

QString SnapshotStatusText(const SnapshotOutcome& outcome) {
  switch (outcome.Outcome) {
    case SnapshotOutcome::Result::Converted:
      return outcome.PngPath + QStringLiteral(" converted and saved");
    case SnapshotOutcome::Result::ConverterMissing:
      return outcome.BmpPath + QStringLiteral(" saved");
    case SnapshotOutcome::Result::NotWritten:
      break;
  }
  return CannotWrite(outcome.BmpPath, outcome.Reason);
}

}  // namespace kelvaron
