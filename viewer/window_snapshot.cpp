#include "viewer/window_snapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidget>

#include "export/snapshot.h"
#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

// A file of that name in a folder of PATH, runnable or not: a converter that is there but
// cannot be run is not "missing".
QString FindOnSearchPath(const QString& name) {
  const QString path = qEnvironmentVariable("PATH");
  for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QFileInfo candidate(QDir(folder), name);
    if (candidate.isFile()) return candidate.filePath();
  }
  return {};
}

}  // namespace

WindowSnapshot::WindowSnapshot(const QString& converterProgram)
    : converterProgram_(converterProgram.isEmpty() ? FromText(SnapshotConverter)
                                                   : converterProgram) {}

QSize WindowSnapshot::CanvasSize(const QWidget& area) {
  const qreal ratio = area.devicePixelRatioF();
  return {qRound(area.width() * ratio), qRound(area.height() * ratio)};
}

void WindowSnapshot::Capture(QWidget& area, QImage& canvas) {
  QPixmap shot = area.grab();  // in device pixels, at the screen's scale
  shot.setDevicePixelRatio(1.0);
  QPainter painter(&canvas);
  painter.drawPixmap(0, 0, shot);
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
  // A bare name is looked for on the search path, a path must name a file.
  const bool bareName = !converterProgram_.contains(QLatin1Char('/'));
  const bool present = bareName ? !QStandardPaths::findExecutable(converterProgram_).isEmpty() ||
                                      !FindOnSearchPath(converterProgram_).isEmpty()
                                : QFileInfo::exists(converterProgram_);
  if (!present) {
    outcome.Outcome = SnapshotOutcome::Result::ConverterMissing;
    return outcome;
  }
  QProcess converter;
  converter.setProgram(converterProgram_);
  converter.setArguments(arguments);
  if (converter.startDetached()) {
    outcome.Outcome = SnapshotOutcome::Result::Converted;
    outcome.PngPath = FromPath(SnapshotPngPath(bmpPath));
  } else {
    outcome.Outcome = SnapshotOutcome::Result::ConverterFailed;
    outcome.Reason = converter.errorString();
  }
  return outcome;
}

}  // namespace kelvaron
