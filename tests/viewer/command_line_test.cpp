// The viewer's command line read before the window system is opened: our options and logs,
// Qt's standard options set aside for QApplication (and read by it: this test's own
// QApplication is made from a parsed command line with -style windows, not the default Fusion,
// and -reverse), and usage errors that name what is wrong.

#include <array>
#include <string>
#include <vector>

#include <QApplication>
#include <QStyle>
#include <QtTest>

#include "viewer/command_line.h"

using namespace kelvaron;
using Action = ViewerCommandLine::Action;

namespace {

// An argv of the given arguments after the program's name, kept alive as long as it is used.
class Argv {
 public:
  // The program's name goes first, as in a real argv, so the parser sees index 0 as the program
  // and the test's words from index 1.
  explicit Argv(const QStringList& arguments) {
    strings_.emplace_back("kelvaron");
    for (const QString& argument : arguments) strings_.push_back(argument.toStdString());
    // Pointers are taken only once every string is in place: a later push_back could reallocate
    // strings_ and move short strings held inside the std::string objects, which would leave
    // earlier pointers dangling.
    for (std::string& s : strings_) pointers_.push_back(s.data());
    // A trailing null, as a C main's argv[argc] is.
    pointers_.push_back(nullptr);
  }
  // Counts the program's name but not the trailing null: {"a.kss"} gives 2.
  int Count() const { return static_cast<int>(strings_.size()); }
  // The pointers reach into this object's own strings, so the Argv must outlive every use of them,
  // QApplication included.
  char** Data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Starts at 1 to skip the program's name and stops at QtArgc(), so the trailing null is never
// read.
QStringList QtArguments(const ViewerCommandLine& cli) {
  QStringList arguments;
  for (int i = 1; i < cli.QtArgc(); ++i) arguments.append(QString::fromLocal8Bit(cli.QtArgv[i]));
  return arguments;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // The arguments of every Qt option reach QApplication, ours and the logs stay ours.
  void parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("qt");  // Qt's arguments, in their order
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("kissTcp");  // empty: not given
    QTest::addColumn<QString>("follow");
    // Actions are kept as ints in the table and compared as ints in parse().
    const auto run = static_cast<int>(Action::Run);
    // Bare words are logs; nothing is left for Qt.
    QTest::newRow("logs") << QStringList{"a.kss", "b.kss"} << run << QStringList{}
                          << QStringList{"a.kss", "b.kss"} << ""
                          << "";
    // -reverse is matched as one Qt word, not split into single-letter flags.
    QTest::newRow("-reverse is not -r -e -v ...")
        << QStringList{"-reverse", "a.kss"} << run << QStringList{"-reverse"}
        << QStringList{"a.kss"} << ""
        << "";
    // The word after a Qt option that takes a value is consumed with it and never becomes a log.
    QTest::newRow("-style's value is no log")
        << QStringList{"-style", "fusion", "a.kss"} << run << QStringList{"-style", "fusion"}
        << QStringList{"a.kss"} << ""
        << "";
    // The two-dash and '=' forms reach Qt unchanged and in their order.
    QTest::newRow("two dashes and =")
        << QStringList{"--style=fusion", "--platformtheme", "qt6ct", "-qmljsdebugger=port:1234"}
        << run
        << QStringList{"--style=fusion", "--platformtheme", "qt6ct", "-qmljsdebugger=port:1234"}
        << QStringList{} << ""
        << "";
    // Every option here but -nograb, -sync and -cmap takes the next word; -cmap takes none, so
    // x.kss after it stays a log.
    QTest::newRow("X11 options") << QStringList{"-display", ":1",    "-geometry", "800x600",
                                                "-fn",      "fixed", "-bg",       "grey",
                                                "-nograb",  "-sync", "-name",     "k",
                                                "-title",   "T",     "-cmap",     "x.kss"}
                                 << run
                                 << QStringList{"-display", ":1",  "-geometry", "800x600", "-fn",
                                                "fixed",    "-bg", "grey",      "-nograb", "-sync",
                                                "-name",    "k",   "-title",    "T",       "-cmap"}
                                 << QStringList{"x.kss"} << ""
                                 << "";
    // --kiss-tcp takes the next word and --record its text after '='; neither reaches Qt, while
    // the Qt options around them keep their order.
    QTest::newRow("with our options")
        << QStringList{"--kiss-tcp", "127.0.0.1:8001",    "-platform",
                       "offscreen",  "--record=pass.kss", "-widgetcount"}
        << run << QStringList{"-platform", "offscreen", "-widgetcount"} << QStringList{}
        << "127.0.0.1:8001"
        << "";
    // --follow takes the next word as its value even when it looks like a Qt option, so -style is
    // not handed to Qt.
    QTest::newRow("our value is taken as it is")
        << QStringList{"--follow", "-style", "a.kss"} << run << QStringList{}
        << QStringList{"a.kss"} << ""
        << "-style";
    // After "--" every word is a log, even ones spelled like options.
    QTest::newRow("after --, logs only")
        << QStringList{"-style", "fusion", "--", "-reverse", "--version"} << run
        << QStringList{"-style", "fusion"} << QStringList{"-reverse", "--version"} << ""
        << "";
    // In the version and help rows Qt's arguments are still gathered; parse() returns before
    // checking logs and values.
    const auto version = static_cast<int>(Action::Version);
    const auto help = static_cast<int>(Action::Help);
    QTest::newRow("-reverse --version") << QStringList{"-reverse", "--version"} << version
                                        << QStringList{"-reverse"} << QStringList{} << ""
                                        << "";
    QTest::newRow("-platformtheme qt6ct --version")
        << QStringList{"-platformtheme", "qt6ct", "--version"} << version
        << QStringList{"-platformtheme", "qt6ct"} << QStringList{} << ""
        << "";
    // -v asks for the version, as --version does.
    QTest::newRow("-stylesheet FILE -v")
        << QStringList{"-stylesheet", "s.qss", "-v"} << version
        << QStringList{"-stylesheet", "s.qss"} << QStringList{} << ""
        << "";
    QTest::newRow("-h") << QStringList{"-style", "fusion", "-h"} << help
                        << QStringList{"-style", "fusion"} << QStringList{} << ""
                        << "";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << static_cast<int>(Action::HelpAll)
                                << QStringList{} << QStringList{} << ""
                                << "";
  }
  void parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, action);
    QFETCH(QStringList, qt);
    QFETCH(QStringList, logs);
    QFETCH(QString, kissTcp);
    QFETCH(QString, follow);
    Argv argv(arguments);
    const ViewerCommandLine cli = ParseViewerCommandLine(argv.Count(), argv.Data());
    // On failure the parser's problem text is printed.
    QVERIFY2(cli.Problem.isEmpty(), qPrintable(cli.Problem));
    QCOMPARE(static_cast<int>(cli.Do), action);
    QCOMPARE(QtArguments(cli), qt);
    // QtArgv begins with the program's name from argv[0].
    QCOMPARE(cli.QtArgv.front(), argv.Data()[0]);
    // QtArgv ends in a null, so it can be passed where an argv is expected.
    QCOMPARE(cli.QtArgv.back(), nullptr);
    // Logs and option values are checked only for rows that run.
    if (cli.Do != Action::Run) return;
    QCOMPARE(cli.Logs, logs);
    // value_or maps "not given" to the empty string the table uses for it.
    QCOMPARE(cli.KissTcp.value_or(QString()), kissTcp);
    QCOMPARE(cli.Follow.value_or(QString()), follow);
  }

  // A usage error names what is wrong; nothing is handed to Qt.
  void usageErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("problem");
    // The message names the option without its dashes.
    QTest::newRow("unknown") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
    QTest::newRow("unknown, one dash")
        << QStringList{"-style", "fusion", "-x"} << "Unknown option 'x'.";
    // Qt's options that take a value take it only as the next word.
    QTest::newRow("a Qt option with = it does not take")
        << QStringList{"-platform=offscreen"}
        << "'-platform' takes its value as the next argument, not after '='.";
    // A Qt flag given with '=' is refused with a message of its own.
    QTest::newRow("a flag with =") << QStringList{"--reverse=1"} << "'--reverse' takes no value.";
    // An unknown one-dash word is reported whole, not split into letters.
    QTest::newRow("unknown word, one dash") << QStringList{"-bogus"} << "Unknown option 'bogus'.";
    QTest::newRow("--kiss-tcp without a value")
        << QStringList{"--kiss-tcp"} << "Missing value after '--kiss-tcp'.";
    // A value option as the last word has nothing to take, wherever it stands after the logs.
    QTest::newRow("-style without a value")
        << QStringList{"a.kss", "-style"} << "Missing value after '-style'.";
    QTest::newRow("--platform without a value")
        << QStringList{"--platform"} << "Missing value after '--platform'.";
    // Our own flags word this problem differently from Qt's flags.
    QTest::newRow("a value for a flag")
        << QStringList{"--drop-duplicates=yes"} << "Unexpected value after '--drop-duplicates'.";
    // These rules join several options and can only be checked once the whole line is read.
    QTest::newRow("--record alone")
        << QStringList{"--record", "x.kss"} << "--record needs --kiss-tcp";
    QTest::newRow("session and follow") << QStringList{"--kiss-tcp", "h:1", "--follow", "x.kss"}
                                        << "--kiss-tcp and --follow cannot be used together";
    QTest::newRow("session and logs")
        << QStringList{"--kiss-tcp", "h:1", "x.kss"}
        << "logs cannot be opened with --kiss-tcp (open the record log later)";
  }
  // On any usage error QtArgv is empty, so nothing could be handed to QApplication.
  void usageErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, problem);
    Argv argv(arguments);
    const ViewerCommandLine cli = ParseViewerCommandLine(argv.Count(), argv.Data());
    QCOMPARE(cli.Do, Action::UsageError);
    QCOMPARE(cli.Problem, problem);
    QVERIFY(cli.QtArgv.empty());
  }

  // This program's QApplication was made from a parsed command line: Qt read its options.
  void qtReadItsOptions() {
    // main built this program's QApplication from a line with -style windows; the name is
    // lower-cased before comparing.
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    // The -reverse from main's line turns the layout right to left.
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
  }

  // --help-all adds Qt's options to --help, in 80 columns.
  void helpText() {
    // false gives the text for --help, true the text for --help-all.
    const QString help = ViewerHelpText(false);
    const QString all = ViewerHelpText(true);
    QVERIFY(help.contains(QStringLiteral("--kiss-tcp <HOST:PORT>")));
    // --help-all's text is --help's text with more appended, so the Qt options are searched only
    // in the appended part.
    QVERIFY(all.startsWith(help));
    for (const char* option : {"-platformtheme <value>", "-reverse,", "-stylesheet <value>",
                               "-qwindowgeometry <value>", "-button <value>"}) {
      QVERIFY2(all.mid(help.size()).contains(QLatin1String(option)), option);
    }
    // Every line of the longer text, and so of both, fits in 80 columns.
    for (const QString& line : all.split('\n')) QVERIFY2(line.size() <= 80, qPrintable(line));
  }
};

int main(int argc, char* argv[]) {
  // The viewer's start-up: its command line parsed, Qt's part handed to QApplication. (A
  // style sheet would hide the style's name behind its own.)
  Argv start({"-style", "windows", "--kiss-tcp", "127.0.0.1:8001", "-reverse"});
  // The line is parsed before any QApplication exists, as the viewer must do to split off Qt's
  // part.
  ViewerCommandLine cli = ParseViewerCommandLine(start.Count(), start.Data());
  // qFatal aborts, so no test runs on a line that does not parse to Run.
  if (cli.Do != Action::Run) qFatal("not a command line to run: %s", qPrintable(cli.Problem));
  // QApplication keeps a reference to its argc, so the count lives in a local that outlasts app.
  int qtArgc = cli.QtArgc();
  // cli stays alive to the end of main, so the pointers in QtArgv stay valid while app uses them.
  const QApplication app(qtArgc, cli.QtArgv.data());
  CommandLineTest test;
  // The test runner gets main's real argc and argv, not the parsed line, so its own options still
  // work.
  return QTest::qExec(&test, argc, argv);
}

#include "command_line_test.moc"
