// kelvaron: the desktop viewer. Logs named on the command line are loaded as one Open;
// --kiss-tcp starts the window connected to a modem's KISS TCP port, --follow following a log.
// Qt's standard options (-style, -platform, ...) reach QApplication untouched.

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "config/product.h"
#include "config/settings.h"
#include "viewer/app_identity.h"
#include "viewer/command_line.h"
#include "viewer/main_window.h"
#include "viewer/qt_text.h"

// Exit status: 0, or 2 for a usage error (an unknown option, a missing value, options that
// cannot go together), which is found before any window system is opened.
int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName(QStringLiteral("kelvaron"));
  QCoreApplication::setApplicationVersion(kelvaron::FromText(kelvaron::ProgramVersion));
  kelvaron::ViewerCommandLine cli = kelvaron::ParseViewerCommandLine(argc, argv);
  using Action = kelvaron::ViewerCommandLine::Action;
  switch (cli.Do) {
    case Action::UsageError:
      std::fprintf(stderr, "kelvaron: %s\nTry 'kelvaron --help'.\n", qPrintable(cli.Problem));
      return 2;
    case Action::Version:
      std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                  qPrintable(QCoreApplication::applicationVersion()));
      return 0;
    case Action::Help:
    case Action::HelpAll: {
      const QCoreApplication core(argc, argv);  // the usage line names the program
      std::fputs(qPrintable(kelvaron::ViewerHelpText(cli.Do == Action::HelpAll)), stdout);
      return 0;
    }
    case Action::Run:
      break;
  }

  int qtArgc = cli.QtArgc();
  QApplication app(qtArgc, cli.QtArgv.data());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kelvaron::ApplicationId));
  QApplication::setWindowIcon(kelvaron::ApplicationIcon());

  kelvaron::MainWindowOptions options;
  options.UserConfigFolder = kelvaron::FromPath(kelvaron::UserConfigFolder().string());
  kelvaron::MainWindow window(options);
  window.Actions().DropDuplicates->setChecked(cli.DropDuplicates);
  window.show();

  // Started from the event loop, so the window is on screen and responsive meanwhile.
  QStringList logs = cli.Logs;
  if (cli.KissTcp) {
    const QString address = *cli.KissTcp;
    const QString recordLog = cli.Record.value_or(QString());
    QTimer::singleShot(0, &window,
                       [&window, address, recordLog] { window.ConnectTo(address, recordLog); });
  } else if (cli.Follow) {
    logs.append(*cli.Follow);
    QTimer::singleShot(0, &window, [&window, logs] { window.FollowLogs(logs); });
  } else if (!logs.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, logs] { window.OpenListedLogs(logs); });
  }
  return QApplication::exec();
}
