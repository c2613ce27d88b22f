/*
 * Parses the viewer's arguments in two passes. The first pass sets Qt's own options, with their
 * values, aside in QtArgv, a null-terminated argv for QApplication. The second hands everything
 * else, in order, to a QCommandLineParser holding the viewer's options. The result asks for the
 * version, for help with or without Qt's options, or for a usage error, checked in that order;
 * otherwise it carries the options and logs, and combinations that conflict are rejected. A usage
 * error empties QtArgv. ViewerHelpText builds the same parser for the help text and appends the
 * table of Qt options for --help-all.
 */
#include "viewer/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("ViewerCommandLine", text);
}

// How a Qt option takes its value: none, the next argument, or also "-option=value".
enum class QtValue { None, Next, NextOrEquals };

struct QtOption {
  std::string_view Name;  // without the dash; "-name" and "--name" both work
  QtValue Value;
};

// The standard options of QGuiApplication and QApplication, and the X11 ones that Qt has long
// accepted (Qt 6 leaves most of these to its xcb plugin or ignores them).
constexpr std::array<QtOption, 32> QtOptions{{
    {"platform", QtValue::Next},
    {"platformpluginpath", QtValue::Next},
    {"platformtheme", QtValue::Next},
    {"plugin", QtValue::Next},
    {"qmljsdebugger", QtValue::NextOrEquals},
    {"qwindowgeometry", QtValue::Next},
    {"geometry", QtValue::Next},
    {"qwindowicon", QtValue::Next},
    {"icon", QtValue::Next},
    {"qwindowtitle", QtValue::Next},
    {"title", QtValue::Next},
    {"reverse", QtValue::None},
    {"session", QtValue::Next},
    {"style", QtValue::NextOrEquals},
    {"stylesheet", QtValue::NextOrEquals},
    {"widgetcount", QtValue::None},
    {"display", QtValue::Next},
    {"name", QtValue::Next},
    {"nograb", QtValue::None},
    {"dograb", QtValue::None},
    {"sync", QtValue::None},
    {"visual", QtValue::Next},
    {"ncols", QtValue::Next},
    {"cmap", QtValue::None},
    {"fn", QtValue::Next},
    {"font", QtValue::Next},
    {"bg", QtValue::Next},
    {"background", QtValue::Next},
    {"fg", QtValue::Next},
    {"foreground", QtValue::Next},
    {"btn", QtValue::Next},
    {"button", QtValue::Next},
}};

// The Qt option an argument names, with whether the next argument is its value; nothing for
// any other argument. Misused: "-option=value" for an option that takes no "=".
struct QtOptionUse {
  const QtOption* Option = nullptr;
  bool TakesNext = false;
  bool Misused = false;
};
// Matches "-name" or "--name" exactly, or "name=..." with a value inside. For example,
// "-style=fusion" is accepted with nothing taken next, "-platform=xcb" is misused, and "-reverse"
// takes nothing. The bare "-" and "--" never match, and the first entry in the table that matches
// wins.
QtOptionUse FindQtOption(const QString& arg) {
  if (!arg.startsWith(QLatin1Char('-')) || arg == QStringLiteral("-")) return {};
  const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
  for (const QtOption& option : QtOptions) {
    const QString known = FromText(option.Name);
    if (name == known) return {&option, option.Value != QtValue::None, false};
    // With "=", the value is already inside the argument, so the next argument is never taken.
    if (name.startsWith(known + QLatin1Char('=')))
      return {&option, false, option.Value != QtValue::NextOrEquals};
  }
  return {};
}

struct ViewerOptions {
  QCommandLineOption KissTcp{
      QStringLiteral("kiss-tcp"),
      Tr("Connect to the KISS TCP server at HOST:PORT (an IPv6 address in brackets)."),
      QStringLiteral("HOST:PORT")};
  QCommandLineOption Record{QStringLiteral("record"),
                            Tr("Append the frames received to LOG (default: "
                               "~/.local/share/kelvaron/live-YYYY-MM-DD.kss, the UTC date)."),
                            QStringLiteral("LOG")};
  QCommandLineOption Follow{QStringLiteral("follow"),
                            Tr("Follow LOG as it grows (the logs named before it load first)."),
                            QStringLiteral("LOG")};
  QCommandLineOption DropDuplicates{
      QStringLiteral("drop-duplicates"),
      Tr("Leave out mission frames equal to one read earlier (Drop Duplicate Frames).")};
  QCommandLineOption Help;
  QCommandLineOption Version;

  // Help and Version come from the parser's own add calls. Both parsing and help build this
  // object, so the two always describe the same set of options.
  explicit ViewerOptions(QCommandLineParser& parser)
      : Help(parser.addHelpOption()), Version(parser.addVersionOption()) {
    // "-bogus" is one unknown option, not six.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        Tr("KELVARON telemetry viewer\n"
           "Qt's standard options (-style, -platform, -reverse, ...) are passed to Qt;\n"
           "--help-all lists them."));
    parser.addOptions({KissTcp, Record, Follow, DropDuplicates});
    parser.addPositionalArgument(QStringLiteral("logs"), Tr("Logs to open."),
                                 QStringLiteral("[LOG...]"));
  }

  // An option of ours whose value, unless given with "=", is the next argument, whatever it
  // looks like (as QCommandLineParser reads it).
  bool TakesNext(const QString& arg) const {
    // Only an exact name counts: "--follow=x" names "follow=x" and gives false. Keeping the next
    // argument with its option stops the Qt scan from taking it; for example, "--record -geometry"
    // keeps "-geometry" as the LOG.
    if (!arg.startsWith(QLatin1Char('-'))) return false;
    const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    const std::array<const QCommandLineOption*, 3> valued{&KissTcp, &Record, &Follow};
    return std::any_of(valued.begin(), valued.end(), [&name](const QCommandLineOption* option) {
      return option->names().contains(name);
    });
  }
};

// Qt's options for --help-all, wrapped to 80 columns.
QString QtOptionsText() {
  QString text =
      Tr("\nQt's standard options, passed to Qt (see the documentation of\n"
         "QGuiApplication and QApplication), also with two dashes:\n");
  QString line;
  for (std::size_t i = 0; i < QtOptions.size(); ++i) {
    const QtOption& option = QtOptions[i];
    QString item = QLatin1Char('-') + FromText(option.Name);
    if (option.Value != QtValue::None) item += Tr(" <value>");
    if (i + 1 < QtOptions.size()) item += QLatin1Char(',');
    // A line is flushed before an item that would take it past 78 characters, which is 80 with the
    // two-space indent. An item too long on its own still gets a line of its own.
    if (!line.isEmpty() && line.size() + 1 + item.size() > 78) {
      text += QStringLiteral("  ") + line + QLatin1Char('\n');
      line.clear();
    }
    line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + item;
  }
  return text + QStringLiteral("  ") + line + QLatin1Char('\n');
}

}  // namespace

ViewerCommandLine ParseViewerCommandLine(int argc, char* argv[]) {
  ViewerCommandLine result;
  QCommandLineParser parser;
  const ViewerOptions options(parser);
  // Sets the action and the problem, empties QtArgv, and returns a copy of the result.
  const auto usageError = [&result](const QString& problem) {
    result.Do = ViewerCommandLine::Action::UsageError;
    result.Problem = problem;
    result.QtArgv.clear();
    return result;
  };

  // Qt's options go aside for QApplication; everything else, in its order, to the parser.
  result.QtArgv.push_back(argv[0]);
  // The parser reads its first entry as the program name, so argv[0] leads the list.
  QStringList ours{QString::fromLocal8Bit(argv[0])};
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    QString arg = QString::fromLocal8Bit(argv[i]);
    if (!optionsEnded) {
      // The "--" itself still goes to the parser, which then reads everything after it as
      // positional, and Qt options after it are no longer split off.
      optionsEnded = arg == QStringLiteral("--");  // the rest are logs, also for Qt
      if (const QtOptionUse qt = FindQtOption(arg); qt.Option != nullptr) {
        if (qt.Misused) {
          // The message names only the part before the "=".
          const QString name = arg.section(QLatin1Char('='), 0, 0);
          return usageError(
              qt.Option->Value == QtValue::None
                  ? Tr("'%1' takes no value.").arg(name)
                  : Tr("'%1' takes its value as the next argument, not after '='.").arg(name));
        }
        result.QtArgv.push_back(argv[i]);
        if (!qt.TakesNext) continue;
        // A Qt option that needs a value but comes last is an error here, since the parser never
        // sees it.
        if (i + 1 >= argc) return usageError(Tr("Missing value after '%1'.").arg(arg));
        result.QtArgv.push_back(argv[++i]);
        continue;
      }
      // When a valued option of ours comes last, it falls through to the parser, which reports the
      // missing value.
      if (options.TakesNext(arg) && i + 1 < argc) {
        ours.append(arg);
        arg = QString::fromLocal8Bit(argv[++i]);
      }
    }
    ours.append(arg);
  }
  // QtArgv ends with a null pointer, as an argv does.
  result.QtArgv.push_back(nullptr);

  if (!parser.parse(ours)) return usageError(parser.errorText());
  // Version wins over help-all, and help-all wins over help, all before the conflict checks. So
  // "--kiss-tcp h --follow f --version" still gives Version.
  if (parser.isSet(options.Version)) {
    result.Do = ViewerCommandLine::Action::Version;
    return result;
  }
  if (parser.isSet(QStringLiteral("help-all"))) {
    result.Do = ViewerCommandLine::Action::HelpAll;
    return result;
  }
  if (parser.isSet(options.Help)) {
    result.Do = ViewerCommandLine::Action::Help;
    return result;
  }

  if (parser.isSet(options.KissTcp)) result.KissTcp = parser.value(options.KissTcp);
  if (parser.isSet(options.Record)) result.Record = parser.value(options.Record);
  if (parser.isSet(options.Follow)) result.Follow = parser.value(options.Follow);
  result.DropDuplicates = parser.isSet(options.DropDuplicates);
  result.Logs = parser.positionalArguments();
  if (result.KissTcp && result.Follow)
    return usageError(Tr("--kiss-tcp and --follow cannot be used together"));
  // Recording writes the frames of a KISS session, so it is an error without one.
  if (result.Record && !result.KissTcp) return usageError(Tr("--record needs --kiss-tcp"));
  // A session begins its own set of records: logs named with it would be gone at once.
  if (result.KissTcp && !result.Logs.isEmpty())
    return usageError(Tr("logs cannot be opened with --kiss-tcp (open the record log later)"));
  return result;
}

QString ViewerHelpText(bool withQtOptions) {
  QCommandLineParser parser;
  const ViewerOptions options(parser);
  QString text = parser.helpText();
  if (withQtOptions) text += QtOptionsText();
  return text;
}

}  // namespace kelvaron
