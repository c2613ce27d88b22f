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
#include "viewer/channel_grid_panel.h"
#include "viewer/chart_panel.h"
#include "viewer/main_window.h"
#include "viewer/record_strip.h"

namespace kelvaron::testing {

class WindowFixture {
 protected:
  static constexpr int IdleWaitMs = 20000;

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

  // "File > Open..." with the dialog choosing paths, and the logs read.
  void Open(MainWindow& window, const QStringList& paths) {
    dialogs_.Answers.append({OpenDialogAnswer::Outcome::Choice, paths});
    window.Actions().Open->trigger();
    WaitIdle(window);
  }

  // The window's loop turns until the load under way, if any, is done.
  static void WaitIdle(const MainWindow& window) {
    if (!QTest::qWaitFor([&window] { return !window.Session().Busy(); }, IdleWaitMs))
      qFatal("a load did not end within %d ms", IdleWaitMs);
  }

  static QList<QLineEdit*> ValueBoxes(const MainWindow& window) {
    QList<QLineEdit*> boxes;
    for (int channel = 0; channel < ChannelCount; ++channel)
      boxes.append(window.Grid().ValueBox(channel));
    return boxes;
  }

  // The grid shows record n, or nothing when there is no such record.
  static void VerifyShows(const MainWindow& window, int n) {
    if (n > window.Loader().RecordCount()) {
      for (const QLineEdit* box : ValueBoxes(window)) QVERIFY(box->text().isEmpty());
      QVERIFY(window.Grid().TimeLabel()->text().isEmpty());
      return;
    }
    const TelemetryRecord& record = window.Loader().Records()[n];
    for (int channel = 0; channel < ChannelCount; ++channel) {
      QCOMPARE(window.Grid().ValueBox(channel)->text(),
               QString::fromStdString(
                   FormatChannelValue(channel, record.Values[static_cast<std::size_t>(channel)],
                                      window.DecimalSeparator())));
    }
    QCOMPARE(window.Grid().TimeLabel()->text(), QString::fromLatin1(record.UtcText));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  FakeDialogs dialogs_;
};

}  // namespace kelvaron::testing
