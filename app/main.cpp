// kelvaron: the desktop viewer. Logs named on the command line are loaded as one Open.

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "config/product.h"
#include "viewer/main_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvaron"));
  QApplication::setApplicationVersion(QString::fromLatin1(
      kelvaron::ProgramVersion.data(), static_cast<qsizetype>(kelvaron::ProgramVersion.size())));

  kelvaron::MainWindow window;
  window.show();

  const QStringList logs = QApplication::arguments().mid(1);
  if (!logs.isEmpty()) {
    // Loaded from the event loop, so the window is on screen and responsive meanwhile.
    QTimer::singleShot(0, &window, [&window, logs] { window.OpenListedLogs(logs); });
  }
  return QApplication::exec();
}
