#pragma once

// The viewer's command line, checked whole before the window system is opened, so that a
// usage error, --help and --version never need a display. Our options and logs go to a
// QCommandLineParser; Qt's standard options (-style fusion, --platform offscreen, -reverse,
// ...) are set aside untouched, with their values, for QApplication. Without that split the
// parser would read "-reverse" as the bundle -r -e -v -e -r -s -e, that is --version.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace kelvaron {

struct ViewerCommandLine {
  enum class Action { Run, Help, HelpAll, Version, UsageError };
  Action Do = Action::Run;
  QString Problem;  // for UsageError: what is wrong, naming the option

  // For QApplication: argv[0], then Qt's options as given (argv's own strings), then a null
  // pointer, which QtArgc leaves out.
  std::vector<char*> QtArgv;
  int QtArgc() const { return static_cast<int>(QtArgv.size()) - 1; }

  std::optional<QString> KissTcp;  // HOST:PORT of a session to start
  std::optional<QString> Record;   // the session's record log
  std::optional<QString> Follow;   // the log to follow
  bool DropDuplicates = false;
  QStringList Logs;  // to open, or to load before the followed log
};

// Reads argv[1..argc-1]; argv must outlive the result (QtArgv points into it).
ViewerCommandLine ParseViewerCommandLine(int argc, char* argv[]);

// The text of --help, or of --help-all with Qt's standard options. Its usage line names the
// program as QCoreApplication::arguments() does, so an application object should exist.
QString ViewerHelpText(bool withQtOptions);

}  // namespace kelvaron
