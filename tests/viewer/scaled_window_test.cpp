// The main window on a screen scaled to 2x (QT_SCALE_FACTOR=2, set by the test's
// environment): the snapshot holds the window's device pixels, not its size in logical ones,
// and the value boxes still show their whole text.

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/viewer/kiss_log_writer.h"
#include "viewer/main_window.h"

using namespace kelvaron;

namespace {

class QuietDialogs : public ViewerDialogs {
 public:
  QStringList Messages;
  OpenDialogAnswer AskForLogs(QWidget* /*parent*/, const QString& /*startFolder*/) override {
    return {};
  }
  std::optional<QString> AskForRecord(QWidget* /*parent*/, const QString& /*initial*/) override {
    return std::nullopt;
  }
  void ShowMessage(QWidget* /*parent*/, const QString& text, const QString& /*title*/,
                   QMessageBox::Icon /*icon*/) override {
    Messages.append(text);
  }
};

}  // namespace

class ScaledWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void snapshotAtTheDevicePixelRatio() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    testing::KissLogWriter log;
    log.TimeFrame("2014/05/10 12:34:56.789 UTC;1").DataFrame(1).DataFrame(2);
    const QString path = dir.filePath(QStringLiteral("pass1.kss"));
    QVERIFY(log.WriteTo(path));

    QuietDialogs dialogs;
    MainWindow window(MainWindowOptions{dir.path(), &dialogs, QStringLiteral("/bin/true")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.devicePixelRatioF(), 2.0);
    window.OpenListedLogs({path});
    window.ImagePath = dir.path() + "/";
    window.snapshotButton->click();
    QVERIFY(dialogs.Messages.isEmpty());

    const QImage image(dir.filePath(QStringLiteral("kelvaron_pass1.bmp")), "BMP");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), window.ClientArea()->size() * 2);
    // The whole canvas is the window: its bottom right corner is the window's grey, not the
    // black of a canvas left unpainted.
    QCOMPARE(image.pixelColor(image.width() - 2, image.height() - 2), QColor(240, 240, 240));
  }

  void valueBoxesShowTheirWholeTextAtThisScale() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    testing::KissLogWriter log;
    for (int seed = 0; seed < 8; ++seed) log.DataFrame(seed);
    const QString path = dir.filePath(QStringLiteral("pass1.kss"));
    QVERIFY(log.WriteTo(path));
    QuietDialogs dialogs;
    MainWindow window(MainWindowOptions{dir.path(), &dialogs, QStringLiteral("/bin/true")});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenListedLogs({path});
    for (int n = 1; n <= 8; ++n) {
      window.recordScroll->setValue(n);
      for (QLineEdit* box : window.valueBoxes) {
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
