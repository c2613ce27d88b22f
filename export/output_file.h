#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// Name of an export beside its log: the log's path cut at the first "." of its file name
// (never at a dot in a folder name, nor at the leading dots of a hidden file's name, which
// belong to the name: ".hidden.kss" gives ".hidden"), then "." and the extension. A file name
// without such a dot gets the extension appended.
std::string ExportPathFor(std::string_view logPath, std::string_view extension);
// The same cut without the extension: "/data/pass.2014.kss" gives "/data/pass".
std::string ExportStemFor(std::string_view logPath);

// The files a run reads (its logs, a followed log, the record log), known by device and
// inode, so that a name reaching one of them through a symbolic or hard link, or spelled
// otherwise, is known as that file. An export never replaces one of them.
class InputFiles {
 public:
  // Adds the file that path names (a link counts as the file it leads to). A path that names
  // nothing yet is not added; add it once it exists. Returns whether it was added.
  bool Add(const std::string& path);
  // Adds the regular file open as descriptor: standard input (0) redirected from a file is
  // an input too. A pipe or a terminal is not added. Returns whether it was added.
  bool AddOpenFile(int descriptor);
  // Whether path names one of the inputs: the file an input path named when it was added or
  // the one it names now (a followed log may have been replaced meanwhile).
  bool Contains(const std::string& path) const;
  // Whether descriptor is open on one of the inputs: standard output (1) redirected onto an
  // input ("--jsonl=- >>pass.kss") would feed a followed log its own export.
  bool ContainsOpenFile(int descriptor) const;
  bool Empty() const { return files_.empty(); }

 private:
  bool ContainsId(std::uint64_t device, std::uint64_t inode) const;

  struct File {
    std::string Path;  // empty for a file added by its descriptor
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
  };
  std::vector<File> files_;
};

// "PATH would replace an input of this run", then "; " and the hint when there is one (the
// command-line tool names its options there; the window leaves it out).
std::string ReplaceInputText(std::string_view path, std::string_view hint);

// Content made piece by piece, so that a large export is never held whole in memory: the
// producer hands each piece, in order, to put.
using PutPiece = std::function<void(std::string_view piece)>;
using ContentProducer = std::function<void(const PutPiece& put)>;

struct WriteResult {
  bool Ok = false;
  std::string Error;           // the cause, when not Ok
  bool ReplacesInput = false;  // refused: the target is one of the inputs
};

// Writes content to a temporary file in the target's folder and renames it over the target,
// so the target is either the old file or the complete new one. A read-only target is left
// alone, a target that is one of inputs is refused, and no temporary file survives a failure.
WriteResult WriteFileReplacing(const std::string& path, std::string_view content,
                               const InputFiles& inputs);
// The same with content made piece by piece; after a failed write the rest is let go.
WriteResult WriteFileReplacing(const std::string& path, const ContentProducer& produce,
                               const InputFiles& inputs);
// The same for a caller that reads no file of its own (nothing to protect but the rules
// above).
WriteResult WriteFileReplacing(const std::string& path, std::string_view content);

// What became of an export; the front ends put it into words.
enum class ExportOutcome : std::uint8_t {
  Written,
  NoInputFile,  // no log has been opened, so there is nothing to name the file after
  NoRecord,     // there is no record to write
  WriteFailed,  // Error holds the cause
};

struct ExportResult {
  ExportOutcome Outcome = ExportOutcome::NoInputFile;
  std::string Path;   // the file written or attempted; empty when there was none to name
  std::string Error;  // the cause of a failed write (the system's message or a reason)
  // WriteFailed because Path is an input of this run; nothing was written. ReplaceInputText
  // words it.
  bool ReplacesInput = false;

  bool Written() const { return Outcome == ExportOutcome::Written; }
};

// Writes content to path, whole or not at all, never over one of inputs.
ExportResult WriteExport(const std::string& path, std::string_view content,
                         const InputFiles& inputs);
ExportResult WriteExport(const std::string& path, const ContentProducer& produce,
                         const InputFiles& inputs);
ExportResult WriteExport(const std::string& path, std::string_view content);

}  // namespace kelvaron
