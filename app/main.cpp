// kelvaron: the desktop viewer. Logs named on the command line are loaded as one Open;
// --kiss-tcp starts the window connected to a modem's KISS TCP port, --follow following a log.

#include <cstdio>
#include <span>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "config/product.h"
#include "config/settings.h"
#include "viewer/app_identity.h"
#include "viewer/main_window.h"
#include "viewer/qt_text.h"

namespace {

struct ViewerOptions {
  QCommandLineOption KissTcp{
      QStringLiteral("kiss-tcp"),
      QStringLiteral("Connect to the KISS TCP server at HOST:PORT (an IPv6 address in brackets)."),
      QStringLiteral("HOST:PORT")};
  QCommandLineOption Record{QStringLiteral("record"),
                            QStringLiteral("Append the frames received to LOG (default: "
                                           "~/.local/share/kelvaron/live-YYYY-MM-DD.kss, the "
                                           "UTC date)."),
                            QStringLiteral("LOG")};
  QCommandLineOption Follow{
      QStringLiteral("follow"),
      QStringLiteral("Follow LOG as it grows (the logs named before it load first)."),
      QStringLiteral("LOG")};
  QCommandLineOption DropDuplicates{
      QStringLiteral("drop-duplicates"),
      QStringLiteral(
          "Leave out mission frames equal to one read earlier (Drop Duplicate Frames).")};
  QCommandLineOption Help;
  QCommandLineOption Version;

  explicit ViewerOptions(QCommandLineParser& parser)
      : Help(parser.addHelpOption()), Version(parser.addVersionOption()) {
    parser.setApplicationDescription(QStringLiteral("KELVARON telemetry viewer"));
    parser.addOptions({KissTcp, Record, Follow, DropDuplicates});
    parser.addPositionalArgument(QStringLiteral("logs"), QStringLiteral("Logs to open."),
                                 QStringLiteral("[LOG...]"));
  }
};

// --help and --version are answered before the window system is opened, so that they work
// without a display. Anything wrong on the command line is left to the full parse.
void AnswerHelpOrVersion(int& argc, char* argv[]) {
  QCommandLineParser parser;
  const ViewerOptions options(parser);
  QStringList args;
  for (const char* arg : std::span<char*>(argv, static_cast<std::size_t>(argc))) {
    args.append(QString::fromLocal8Bit(arg));
  }
  (void)parser.parse(args);
  if (!parser.isSet(options.Help) && !parser.isSet(options.Version)) return;
  const QCoreApplication app(argc, argv);
  if (parser.isSet(options.Version)) parser.showVersion();
  parser.showHelp();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("kelvaron"));
  QCoreApplication::setApplicationVersion(kelvaron::FromText(kelvaron::ProgramVersion));
  AnswerHelpOrVersion(argc, argv);

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kelvaron::ApplicationId));
  QApplication::setWindowIcon(kelvaron::ApplicationIcon());

  QCommandLineParser parser;
  const ViewerOptions cli(parser);
  const QCommandLineOption& kissTcp = cli.KissTcp;
  const QCommandLineOption& record = cli.Record;
  const QCommandLineOption& follow = cli.Follow;
  const QCommandLineOption& dropDuplicates = cli.DropDuplicates;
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
