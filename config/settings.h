#pragma once

// conf.ini: lines of KEY=VALUE, read once at start-up, beside the program and then in the
// user's configuration folder (~/.config/kelvaron), whose keys win.
// Lines end at CR LF, a lone CR or a lone LF. Empty lines and lines
// whose very first character is "#" are skipped, as are lines without "=". Keys are
// matched without regard to case, with blanks (spaces only) trimmed; later lines win.
//   IMAGE_PATH  prefix of snapshot files; ends with "/" when it names a folder
//   SCREENSHOT  the snapshot button is offered when the value is YES (any case)

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

inline constexpr std::string_view SettingsFileName = "conf.ini";

inline constexpr std::string_view ImagePathKey = "IMAGE_PATH";
inline constexpr std::string_view ScreenshotKey = "SCREENSHOT";

// What the file sets; an absent key leaves the caller's default in force.
struct Settings {
  std::optional<std::string> ImagePath;
  std::optional<bool> ShowSnapshotButton;
};

Settings ReadSettingsFile(std::string_view text);

// Reads the file at path; a missing, unreadable or non-regular file sets nothing.
Settings ReadSettingsFileAt(const std::filesystem::path& path);

// Reads conf.ini in each folder in turn; a key set by a later file wins over an earlier one.
Settings ReadSettingsFolders(const std::vector<std::filesystem::path>& folders);

// The program's folder in the user's configuration: $XDG_CONFIG_HOME/kelvaron when that is an
// absolute path, otherwise $HOME/.config/kelvaron; empty when neither is known.
std::filesystem::path UserConfigFolder(const char* xdgConfigHome, const char* home);
// The same from this process's environment.
std::filesystem::path UserConfigFolder();

}  // namespace kelvaron
