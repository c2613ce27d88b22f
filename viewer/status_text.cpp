/*
 * Words the status line's messages: the outcomes of exports and snapshots, load problems, and the
 * counts of live sources and follows. Each function returns a finished QString. Several parts are
 * joined with "; ", the same separator the callers use between texts, and an empty result means
 * nothing to say.
 */
#include "viewer/status_text.h"

#include <QCoreApplication>
#include <QFileInfo>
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
  // An export that would overwrite its input is worded by ReplaceInputText, whatever its Error
  // holds.
  if (result.ReplacesInput) return FromPath(ReplaceInputText(result.Path, "choose another name"));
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
  // With 250 frames dropped, the text reads "record store full (N records): 250 frames left out",
  // with N being RecordStore::Size.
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
    case SnapshotOutcome::Result::ConverterFailed:
      // The BMP was still saved; the converter's own problem is worded separately by
      // ConverterProblemText.
      return outcome.BmpPath + QStringLiteral(" saved");
    case SnapshotOutcome::Result::NotWritten:
      break;
  }
  return CannotWrite(outcome.BmpPath, outcome.Reason);
}

QString ConverterProblemText(const SnapshotOutcome& outcome, const QString& converterProgram) {
  const QString name = QFileInfo(converterProgram).fileName();
  switch (outcome.Outcome) {
    case SnapshotOutcome::Result::ConverterMissing:
      return Tr("%1 not found").arg(name);
    case SnapshotOutcome::Result::ConverterFailed:
      return Tr("%1 could not be started: %2").arg(name, outcome.Reason);
    case SnapshotOutcome::Result::Converted:
    case SnapshotOutcome::Result::NotWritten:
      break;
  }
  // A converted or unwritten snapshot has no converter problem to tell, so the text is empty.
  return {};
}

QString NoFramesFoundText(const std::string& path) {
  return Tr("no frames found in %1").arg(FromPath(path));
}

QString LiveCountsText(std::int64_t framesReceived, int records, std::int64_t duplicates,
                       bool duplicatesDropped, std::int64_t leftOut) {
  QString text;
  // LiveCountsText(-1, 12, 3, true, 0) gives "12 records, 3 duplicates dropped, 0 left out"; a
  // negative frame count, as a follow passes, leaves the frames out.
  if (framesReceived >= 0) text = Tr("%1 frames received, ").arg(framesReceived);
  text += Tr("%1 records, %2 duplicates").arg(records).arg(duplicates);
  if (duplicatesDropped) text += Tr(" dropped");
  return text + Tr(", %1 left out").arg(leftOut);
}

QString NoRecordFoundText(const QStringList& logs) {
  return Tr("no record found in %1").arg(logs.join(QStringLiteral(", ")));
}

}  // namespace kelvaron
