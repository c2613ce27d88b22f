#include "export/output_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>

#include "base/errno_text.h"

namespace kelvaron {

namespace fs = std::filesystem;

std::string ExportStemFor(std::string_view logPath) {
  const std::size_t nameStart =
      logPath.rfind('/') == std::string_view::npos ? 0 : logPath.rfind('/') + 1;
  // The leading dots of a hidden file's name are part of the name.
  const std::size_t afterDots = logPath.find_first_not_of('.', nameStart);
  if (afterDots == std::string_view::npos) return std::string(logPath);
  return std::string(logPath.substr(0, logPath.find('.', afterDots)));
}

std::string ExportPathFor(std::string_view logPath, std::string_view extension) {
  std::string path = ExportStemFor(logPath);
  path += '.';
  path += extension;
  return path;
}

namespace {

struct FileId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
};

// The file path names, following links; nothing when there is none.
std::optional<FileId> IdOf(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The regular file open as descriptor; nothing for a pipe, a terminal or a closed one (a
// terminal is both standard input and output, and is no file an export could replace).
std::optional<FileId> IdOfOpenFile(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

bool InputFiles::AddOpenFile(int descriptor) {
  const auto id = IdOfOpenFile(descriptor);
  if (!id) return false;
  files_.push_back({std::string(), id->Device, id->Inode});
  return true;
}

bool InputFiles::Add(const std::string& path) {
  const auto id = IdOf(path);
  if (!id) return false;
  files_.push_back({path, id->Device, id->Inode});
  return true;
}

bool InputFiles::Contains(const std::string& path) const {
  const auto target = IdOf(path);
  return target && ContainsId(target->Device, target->Inode);
}

bool InputFiles::ContainsOpenFile(int descriptor) const {
  const auto target = IdOfOpenFile(descriptor);
  return target && ContainsId(target->Device, target->Inode);
}

bool InputFiles::ContainsId(std::uint64_t device, std::uint64_t inode) const {
  const auto same = [&](const FileId& id) { return id.Device == device && id.Inode == inode; };
  return std::any_of(files_.begin(), files_.end(), [&](const File& file) {
    if (same({file.Device, file.Inode})) return true;
    const auto now = IdOf(file.Path);  // nothing for a descriptor's entry, which has no path
    return now && same(*now);
  });
}

std::string ReplaceInputText(std::string_view path, std::string_view hint) {
  std::string text(path);
  text += " would replace an input of this run";
  if (!hint.empty()) {
    text += "; ";
    text += hint;
  }
  return text;
}

namespace {

bool AnyoneMayWrite(fs::perms p) {
  return (p & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) !=
         fs::perms::none;
}

// Creates a fresh file next to target that no other writer can be using.
std::FILE* CreateTemporary(const std::string& target, std::string& tempPath, int& error) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
    // A short name of its own: the target's name plus a suffix could pass the name limit.
    tempPath = (fs::path(target).parent_path() / (".kelvaron" + std::string(suffix))).string();
    errno = 0;
    std::FILE* file = std::fopen(tempPath.c_str(), "wbx");  // fails if the name exists
    if (file != nullptr) return file;
    error = errno != 0 ? errno : EIO;
    if (error != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

WriteResult WriteFileReplacing(const std::string& path, std::string_view content) {
  return WriteFileReplacing(path, content, InputFiles{});
}

WriteResult WriteFileReplacing(const std::string& path, std::string_view content,
                               const InputFiles& inputs) {
  return WriteFileReplacing(
      path, [content](const PutPiece& put) { put(content); }, inputs);
}

WriteResult WriteFileReplacing(const std::string& path, const ContentProducer& produce,
                               const InputFiles& inputs) {
  WriteResult result;
  if (inputs.Contains(path)) {
    result.Error = "would replace an input of this run";
    result.ReplacesInput = true;
    return result;
  }
  std::error_code ec;
  const auto status = fs::status(path, ec);  // follows a link to the file it names
  const bool exists = !ec && fs::exists(status);
  if (exists && fs::is_directory(status)) {
    result.Error = "is a directory";
    return result;
  }
  // A device, pipe or socket (or a link to one) would be replaced by a plain file.
  if (exists && !fs::is_regular_file(status)) {
    result.Error = "not a regular file";
    return result;
  }
  if (exists && !AnyoneMayWrite(status.permissions())) {
    result.Error = "the file is read-only";
    return result;
  }

  std::string tempPath;
  int error = 0;
  std::FILE* file = CreateTemporary(path, tempPath, error);
  if (file == nullptr) {
    result.Error = ErrnoText(error != 0 ? error : EIO);
    return result;
  }
  // After the first failed write the rest of the content is let go.
  bool wrote = true;
  int writeError = 0;
  const PutPiece put = [&](std::string_view piece) {
    if (!wrote || piece.empty()) return;
    errno = 0;
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      wrote = false;
      writeError = errno;
    }
  };
  try {
    produce(put);
  } catch (...) {
    std::fclose(file);
    std::remove(tempPath.c_str());
    throw;
  }
  errno = 0;
  if (wrote && std::fflush(file) != 0) {
    wrote = false;
    writeError = errno;
  }
  const bool closed = std::fclose(file) == 0;
  if (!closed && writeError == 0) writeError = errno;
  if (!wrote || !closed) {
    std::remove(tempPath.c_str());
    result.Error = ErrnoText(writeError != 0 ? writeError : EIO);
    return result;
  }
  // An existing file keeps its permissions; a new one gets the temporary file's.
  if (exists) fs::permissions(tempPath, status.permissions(), ec);
  fs::rename(tempPath, path, ec);
  if (ec) {
    std::remove(tempPath.c_str());
    result.Error = ec.message();
    return result;
  }
  result.Ok = true;
  return result;
}

ExportResult WriteExport(const std::string& path, std::string_view content,
                         const InputFiles& inputs) {
  return WriteExport(
      path, [content](const PutPiece& put) { put(content); }, inputs);
}

ExportResult WriteExport(const std::string& path, const ContentProducer& produce,
                         const InputFiles& inputs) {
  ExportResult result;
  result.Path = path;
  const WriteResult written = WriteFileReplacing(path, produce, inputs);
  result.Outcome = written.Ok ? ExportOutcome::Written : ExportOutcome::WriteFailed;
  result.Error = written.Error;
  result.ReplacesInput = written.ReplacesInput;
  return result;
}

ExportResult WriteExport(const std::string& path, std::string_view content) {
  return WriteExport(path, content, InputFiles{});
}

}  // namespace kelvaron
