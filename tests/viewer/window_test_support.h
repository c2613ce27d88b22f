#pragma once

// What the window's tests share: a fresh folder and scripted dialogs for every test function,
// logs written into that folder, Open through the dialog and the check of the grid's record.

#include <memory>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "telemetry/value_format.h"
#include "tests/viewer/fake_dialogs.h"
#include "tests/viewer/kiss_log_writer.h"
#include "viewer/main_window.h"

namespace kelvaron::testing {

class WindowFixture {
 protected:
  // For a test class's init(): false when the folder cannot be made.
  bool Renew() {
    dir_ = std::make_unique<QTemporaryDir>();
    dialogs_ = FakeDialogs();
    return dir_->isValid();
  }

  // The log as the file name in the test's folder; a test cannot go on without its log.
  QString WriteTestLog(const KissLogWriter& log, const QString& name) const {
    const QString path = dir_->filePath(name);
    if (!log.WriteTo(path)) qFatal("cannot write test log %s", qPrintable(path));
    return path;
  }

  // "File > Open..." with the dialog choosing paths.
  void Open(MainWindow& window, const QStringList& paths) {
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, paths});
    window.openAction->trigger();
  }

  // The grid shows record n, or nothing when there is no such record.
  static void VerifyShows(const MainWindow& window, int n) {
    if (n > window.Loader().RecordCount()) {
      for (const QLineEdit* box : window.valueBoxes) QVERIFY(box->text().isEmpty());
      QVERIFY(window.timeLabel->text().isEmpty());
      return;
    }
    const TelemetryRecord& record = window.Loader().Records()[n];
    for (int channel = 0; channel < ChannelCount; ++channel) {
      QCOMPARE(window.valueBoxes[static_cast<std::size_t>(channel)]->text(),
               QString::fromStdString(
                   FormatChannelValue(channel, record.Values[static_cast<std::size_t>(channel)],
                                      window.DecimalSeparator())));
    }
    QCOMPARE(window.timeLabel->text(), QString::fromLatin1(record.UtcText));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  FakeDialogs dialogs_;
};

}  // namespace kelvaron::testing
