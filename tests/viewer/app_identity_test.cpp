// The viewer's icon: built into the program, so a copy run from the build folder shows it too,
// and drawn at the smallest and largest sizes a desktop asks for.

#include <QImage>
#include <QPixmap>
#include <QtTest>

#include "viewer/app_identity.h"

using namespace kelvaron;

class AppIdentityTest : public QObject {
  Q_OBJECT

 private slots:
  void iconDrawn_data();
  void iconDrawn();
};

void AppIdentityTest::iconDrawn_data() {
  QTest::addColumn<int>("size");
  for (const int size : {16, 48, 256}) QTest::addRow("%d px", size) << size;
}

void AppIdentityTest::iconDrawn() {
  QFETCH(int, size);
  const QIcon icon = ApplicationIcon();
  QVERIFY(!icon.isNull());
  const QImage image = icon.pixmap(size, size).toImage();
  QCOMPARE(image.size(), QSize(size, size));
  // The rounded square fills the middle; its corners stay transparent.
  QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
  QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

QTEST_MAIN(AppIdentityTest)
#include "app_identity_test.moc"
