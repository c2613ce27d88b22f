// kelvaron: the desktop viewer. Logs named on the command line are loaded as one Open;
// --kiss-tcp starts the window connected to a modem's KISS TCP port, --follow following a log.

#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <QTimer>

#include "config/product.h"
#include "config/settings.h"
#include "viewer/main_window.h"
#include "viewer/qt_text.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kelvaron"));
  QApplication::setApplicationVersion(kelvaron::FromText(kelvaron::ProgramVersion));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("KELVARON telemetry viewer"));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption kissTcp(
      QStringLiteral("kiss-tcp"),
      QStringLiteral("Connect to the KISS TCP server at HOST:PORT (an IPv6 address in brackets)."),
      QStringLiteral("HOST:PORT"));
  const QCommandLineOption record(
      QStringLiteral("record"),
      QStringLiteral("Append the frames received to LOG (default: "
                     "~/.local/share/kelvaron/live-YYYY-MM-DD.kss, the UTC date)."),
      QStringLiteral("LOG"));
  const QCommandLineOption follow(
      QStringLiteral("follow"),
      QStringLiteral("Follow LOG as it grows (the logs named before it load first)."),
      QStringLiteral("LOG"));
  const QCommandLineOption dropDuplicates(
      QStringLiteral("drop-duplicates"),
      QStringLiteral(
          "Leave out mission frames equal to one read earlier (Drop Duplicate Frames)."));
  parser.addOptions({kissTcp, record, follow, dropDuplicates});
  parser.addPositionalArgument(QStringLiteral("logs"), QStringLiteral("Logs to open."),
                               QStringLiteral("[LOG...]"));
  parser.process(app);
  if (parser.isSet(kissTcp) && parser.isSet(follow)) {
    std::fputs("kelvaron: --kiss-tcp and --follow cannot be used together\n", stderr);
    return 2;
  }
  if (parser.isSet(record) && !parser.isSet(kissTcp)) {
    std::fputs("kelvaron: --record needs --kiss-tcp\n", stderr);
    return 2;
  }
  // A session begins its own set of records: logs named with it would be gone at once.
  if (parser.isSet(kissTcp) && !parser.positionalArguments().isEmpty()) {
    std::fputs("kelvaron: logs cannot be opened with --kiss-tcp (open the record log later)\n",
               stderr);
    return 2;
  }

  kelvaron::MainWindowOptions options;
  options.UserConfigFolder = kelvaron::FromPath(kelvaron::UserConfigFolder().string());
  kelvaron::MainWindow window(options);
  window.dropDuplicatesAction->setChecked(parser.isSet(dropDuplicates));
  window.show();

  // Started from the event loop, so the window is on screen and responsive meanwhile.
  QStringList logs = parser.positionalArguments();
  if (parser.isSet(kissTcp)) {
    const QString address = parser.value(kissTcp);
    const QString recordLog = parser.value(record);
    QTimer::singleShot(0, &window,
                       [&window, address, recordLog] { window.ConnectTo(address, recordLog); });
  } else if (parser.isSet(follow)) {
    logs.append(parser.value(follow));
    QTimer::singleShot(0, &window, [&window, logs] { window.FollowLogs(logs); });
  } else if (!logs.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, logs] { window.OpenListedLogs(logs); });
  }
  return QApplication::exec();
}
