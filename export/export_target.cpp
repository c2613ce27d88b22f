/*
 * Decides where each kind of export goes and words the refusals. ResolveExportTarget checks in a
 * fixed order: "-" means standard output, an explicit path is taken as given, no log gives NoLog,
 * then the log's file name goes into the output folder, or beside the log when there is no folder
 * and the log is a regular file. WriteExportBeside runs that resolution with an empty destination
 * and turns a non-regular log into WriteFailed. It also adds the log to the protected inputs
 * before WriteExport.
 */
#include "export/export_target.h"

#include <sys/stat.h>

namespace kelvaron {

namespace {

// Report, and any value outside the listed enumerators, falls through the switch to ".tlm".
std::string_view EndingOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::Csv:
      return ".csv";
    case ExportKind::Table:
      return "_table.csv";
    case ExportKind::JsonLines:
      return ".jsonl";
    case ExportKind::Report:
      break;
  }
  return ".tlm";
}

bool IsStandardInput(std::string_view log) {
  return log == StandardStreamPath;
}

// Whether log names something other than a regular file (a link counts as what it leads to).
bool NamesNonRegularFile(std::string_view log) {
  if (IsStandardInput(log)) return true;
  // stat follows symbolic links; a path stat cannot read (such as one that names nothing yet)
  // counts as regular, so it is named like a plain file.
  struct stat info {};
  return ::stat(std::string(log).c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

std::string_view FileNameOf(std::string_view path) {
  // "/var/log/a.bin" gives "a.bin", a path without "/" is returned whole, and one ending in "/"
  // gives "".
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view ExportOptionName(ExportKind kind) {
  switch (kind) {
    case ExportKind::Csv:
      return "--csv";
    case ExportKind::Table:
      return "--table";
    case ExportKind::JsonLines:
      return "--jsonl";
    case ExportKind::Report:
      break;
  }
  return "--tlm";
}

std::string ExportPathBeside(ExportKind kind, std::string_view logPath) {
  std::string path = ExportStemFor(logPath);
  path += EndingOf(kind);
  return path;
}

ExportTarget ResolveExportTarget(ExportKind kind, std::string_view namingLog,
                                 const ExportDestination& destination) {
  ExportTarget target;
  // Checked before the general path case, so "-" means standard output rather than a file named
  // "-".
  if (destination.Path == StandardStreamPath) {
    target.ToStandardOutput = true;
    return target;
  }
  if (!destination.Path.empty()) {
    target.Path = destination.Path;
    return target;
  }
  if (namingLog.empty()) {
    target.Problem = TargetProblem::NoLog;
    return target;
  }
  const bool nonRegular = NamesNonRegularFile(namingLog);
  if (destination.OutputDir.empty()) {
    if (nonRegular) {
      target.Problem = TargetProblem::NotARegularFile;
    } else {
      target.Path = ExportPathBeside(kind, namingLog);
    }
    return target;
  }
  // A folder gives a name even to a non-regular log: standard input becomes "stdin" (as in
  // "stdin.csv"), and any other log keeps only its last path part, dropping its own folder.
  const std::string name = IsStandardInput(namingLog)
                               ? ExportPathBeside(kind, StandardInputName)
                               : ExportPathBeside(kind, FileNameOf(namingLog));
  target.Path = destination.OutputDir;
  // OutputDir is not empty here, so back() is valid; "out" and "a.csv" give "out/a.csv".
  if (target.Path.back() != '/') target.Path += '/';
  target.Path += name;
  return target;
}

std::string NotARegularFileText(ExportKind kind, std::string_view namingLog) {
  const std::string option(ExportOptionName(kind));
  std::string text = option;
  // The report has no path form, so only --output-dir is offered for it.
  text += kind == ExportKind::Report ? " needs --output-dir"
                                     : " needs a path (" + option + "=PATH) or --output-dir";
  if (IsStandardInput(namingLog)) {
    text += " when the logs come from standard input";
  } else {
    text += ": ";
    text += namingLog;
    text += " is not a regular file to name it after";
  }
  return text;
}

std::string ReplaceInputHint(ExportKind kind) {
  if (kind == ExportKind::Report) return "choose another name (--output-dir)";
  return "choose another name (--output-dir, or " + std::string(ExportOptionName(kind)) + "=PATH)";
}

ExportResult WriteExportBeside(ExportKind kind, const std::string& namingLog,
                               std::string_view content, const InputFiles& inputs) {
  const ExportTarget target = ResolveExportTarget(kind, namingLog, {});
  if (target.Problem == TargetProblem::NoLog) return {};
  if (target.Problem == TargetProblem::NotARegularFile) {
    ExportResult refused;
    refused.Outcome = ExportOutcome::WriteFailed;
    // The path is filled so the message can name what would have been written, though nothing is.
    refused.Path = ExportPathBeside(kind, namingLog);
    refused.Error = "named after " + namingLog + ", which is not a regular file";
    return refused;
  }
  // A copy, so the caller's list is left unchanged while the log itself is protected from being
  // overwritten.
  InputFiles protectedFiles = inputs;
  protectedFiles.Add(namingLog);
  return WriteExport(target.Path, content, protectedFiles);
}

}  // namespace kelvaron
