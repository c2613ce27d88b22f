#include "viewer/window_snapshot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QWidget>

#include "export/snapshot.h"
#include "viewer/qt_text.h"

namespace kelvaron {

WindowSnapshot::WindowSnapshot(const QString& converterProgram)
    : converterProgram_(converterProgram.isEmpty() ? FromText(SnapshotConverter)
                                                   : converterProgram) {}

void WindowSnapshot::Capture(QWidget& area, QImage& canvas) {
  QPainter painter(&canvas);
  painter.drawPixmap(0, 0, area.grab());
}

SnapshotOutcome WindowSnapshot::Save(const QImage& canvas, const QString& imagePath,
                                     const std::string& currentFile,
                                     const QStringList& loadedLogs) const {
  // The name is built from currentFile without changing it, so exports keep the log's name.
  const std::string bmpPath = SnapshotBmpPath(ToPath(imagePath), currentFile);
  SnapshotOutcome outcome;
  outcome.BmpPath = FromPath(bmpPath);

  const QFileInfo target(outcome.BmpPath);
  for (const QString& log : loadedLogs) {
    if (target.exists() && QFileInfo(log) == target) {
      outcome.Reason =
          QCoreApplication::translate("WindowSnapshot", "it is one of the loaded logs");
      return outcome;
    }
  }

  // An uncommitted QSaveFile discards its temporary file, so a failed save leaves nothing.
  QSaveFile file(outcome.BmpPath);
  bool written = false;
  if (file.open(QIODevice::WriteOnly)) {
    if (canvas.save(&file, "BMP")) {
      written = file.commit();
    } else if (file.error() == QFileDevice::NoError) {
      outcome.Reason =
          QCoreApplication::translate("WindowSnapshot", "the image could not be encoded");
      return outcome;
    }
  }
  if (!written) {
    outcome.Reason = file.errorString();
    return outcome;
  }

  QStringList arguments;
  for (const std::string& argument : SnapshotConverterArguments(bmpPath)) {
    arguments.append(FromPath(argument));
  }
  if (QProcess::startDetached(converterProgram_, arguments)) {
    outcome.Outcome = SnapshotOutcome::Result::Converted;
    outcome.PngPath = FromPath(SnapshotPngPath(bmpPath));
  } else {
    outcome.Outcome = SnapshotOutcome::Result::ConverterMissing;
  }
  return outcome;
}

}  // namespace kelvaron
