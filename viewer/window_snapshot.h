#pragma once

// The window snapshot: the client area painted into a canvas, the canvas written as a BMP
// named after the current log, and the image converter started on it. The outcome comes
// back as facts (paths and cause); the window words it in its status line.

#include <string>

#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace kelvaron {

struct SnapshotOutcome {
  enum class Result {
    Converted,         // the BMP is written and the converter started on it
    ConverterMissing,  // the BMP is written; there is no converter program to start
    ConverterFailed,   // the BMP is written; the converter is there but did not start (Reason)
    NotWritten,        // nothing is written; Reason says why
  };
  Result Outcome = Result::NotWritten;
  QString BmpPath;
  QString PngPath;  // what the converter writes
  QString Reason;
};

class WindowSnapshot {
 public:
  // The converter is "nconvert" when program is empty.
  explicit WindowSnapshot(const QString& converterProgram = {});

  const QString& ConverterProgram() const { return converterProgram_; }
  void SetConverterProgram(const QString& program) { converterProgram_ = program; }

  // Paints the area into the top left of the canvas at the area's device pixel ratio, one
  // canvas pixel per device pixel.
  static void Capture(QWidget& area, QImage& canvas);
  // The canvas size for the area: its size in device pixels.
  static QSize CanvasSize(const QWidget& area);

  // Writes the canvas to imagePath + "kelvaron_<log name>.bmp" and starts the converter on
  // it (arguments one by one, not waited for). A loaded log is never overwritten, and a
  // failed write leaves no file behind. A converter is missing when a path names no file or a
  // bare name is not found on the search path; any other failed start gives its cause.
  SnapshotOutcome Save(const QImage& canvas, const QString& imagePath,
                       const std::string& currentFile, const QStringList& loadedLogs) const;

 private:
  QString converterProgram_;
};

}  // namespace kelvaron
