#include "config/settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace kelvaron {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void ApplyLine(std::string_view line, Settings& settings) {
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key = Upper(TrimBlanks(line.substr(0, eq)));
  // The value keeps its case: paths on this system are case-sensitive.
  const std::string_view value = TrimBlanks(line.substr(eq + 1));
  if (key == ImagePathKey) {
    settings.ImagePath = std::string(value);
  } else if (key == ScreenshotKey) {
    settings.ShowSnapshotButton = Upper(value) == "YES";
  }
}

}  // namespace

Settings ReadSettingsFile(std::string_view text) {
  Settings settings;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    const std::size_t end = brk == std::string_view::npos ? text.size() : brk;
    ApplyLine(text.substr(start, end - start), settings);
    if (brk == std::string_view::npos) break;
    start = brk + 1;
    if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return settings;
}

Settings ReadSettingsFileAt(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadSettingsFile(text);
}

Settings ReadSettingsFolders(const std::vector<std::filesystem::path>& folders) {
  Settings settings;
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    const Settings later = ReadSettingsFileAt(folder / SettingsFileName);
    if (later.ImagePath) settings.ImagePath = later.ImagePath;
    if (later.ShowSnapshotButton) settings.ShowSnapshotButton = later.ShowSnapshotButton;
  }
  return settings;
}

std::filesystem::path UserConfigFolder(const char* xdgConfigHome, const char* home) {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    return std::filesystem::path(xdgConfigHome) / "kelvaron";
  }
  if (home != nullptr && home[0] == '/')
    return std::filesystem::path(home) / ".config" / "kelvaron";
  return {};
}

std::filesystem::path UserConfigFolder() {
  return UserConfigFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

}  // namespace kelvaron
