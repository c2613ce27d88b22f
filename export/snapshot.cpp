/*
 * Builds snapshot file names from the log's name, and the converter's argument list, by string
 * rules alone with no file access. SnapshotBmpPath makes the BMP name, SnapshotPngPath maps that
 * name to the converted one, and the arguments pass the BMP path last.
 */
#include "export/snapshot.h"

namespace kelvaron {

std::string SnapshotBmpPath(std::string_view imagePath, std::string_view currentFile) {
  const std::size_t slash = currentFile.rfind('/');
  std::string name(slash == std::string_view::npos ? currentFile : currentFile.substr(slash + 1));
  // The search resumes at the erase point, so repeats are all removed:
  // "kelvaron_kelvaron_pass.kss" becomes "pass.kss".
  for (std::size_t at = name.find(SnapshotPrefix); at != std::string::npos;
       at = name.find(SnapshotPrefix, at)) {
    name.erase(at, SnapshotPrefix.size());
  }
  // The last dot counts, so "pass.2014.kss" becomes "pass.2014.bmp".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    name += ".bmp";
  } else {
    name.replace(dot + 1, std::string::npos, "bmp");
  }
  // imagePath is joined with no separator added, so a folder must be given with its trailing '/'.
  std::string path(imagePath);
  path += SnapshotPrefix;
  path += name;
  return path;
}

std::string SnapshotPngPath(std::string_view bmpPath) {
  std::string path(bmpPath);
  // Only a lowercase ".bmp" ending is changed; any other path comes back as it is.
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".bmp") == 0) {
    path.replace(path.size() - 3, 3, "png");
  }
  return path;
}

std::vector<std::string> SnapshotConverterArguments(const std::string& bmpPath) {
  return {"-out",    "png", "-transpcolor", "240", "240",  "240",
          "-colors", "256", "-quiet",       "-D",  bmpPath};
}

}  // namespace kelvaron
