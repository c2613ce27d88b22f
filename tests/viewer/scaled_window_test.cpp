// The main window on a screen scaled to 2x (QT_SCALE_FACTOR=2, set by the test's
// environment): the snapshot holds the window's device pixels, not its size in logical ones,
// and the value boxes still show their whole text.

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/viewer/window_test_support.h"
#include "viewer/main_window.h"

using namespace kelvaron;

class ScaledWindowTest : public QObject, protected testing::WindowFixture {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(Renew()); }

  void snapshotAtTheDevicePixelRatio() {
    testing::KissLogWriter log;
    log.TimeFrame("2014/05/10 12:34:56.789 UTC;1").DataFrame(1).DataFrame(2);
    const QString path = WriteTestLog(log, QStringLiteral("pass1.kss"));

    MainWindow window(MainWindowOptions{dir_->path(), &dialogs_, QStringLiteral("/bin/true")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.devicePixelRatioF(), 2.0);
    window.OpenListedLogs({path});
    WaitIdle(window);
    window.SetImagePath(dir_->path() + "/");
    window.Strip().SnapshotButton()->click();
    QVERIFY(dialogs_.Messages.isEmpty());

    const QImage image(dir_->filePath(QStringLiteral("kelvaron_pass1.bmp")), "BMP");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), window.ClientArea()->size() * 2);
    // The whole canvas is the window: its bottom right corner is the window's grey, not the
    // black of a canvas left unpainted.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), QColor(240, 240, 240));
  }

  void valueBoxesShowTheirWholeTextAtThisScale() {
    testing::KissLogWriter log;
    for (int seed = 0; seed < 8; ++seed) log.DataFrame(seed);
    const QString path = WriteTestLog(log, QStringLiteral("pass1.kss"));
    MainWindow window(MainWindowOptions{dir_->path(), &dialogs_, QStringLiteral("/bin/true")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenListedLogs({path});
    WaitIdle(window);
    for (int n = 1; n <= 8; ++n) {
      window.Strip().Navigator()->setValue(n);
      for (QLineEdit* box : ValueBoxes(window)) {
        box->grab();
        const QRect area = box->contentsRect();
        QCOMPARE(box->cursorPositionAt(QPoint(area.left() + 1, area.center().y())), 0);
        QCOMPARE(box->cursorPositionAt(QPoint(area.right() - 1, area.center().y())),
                 box->text().size());
      }
    }
  }
};

QTEST_MAIN(ScaledWindowTest)
#include "scaled_window_test.moc"
