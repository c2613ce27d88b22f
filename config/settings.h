#pragma once

// conf.ini: lines of KEY=VALUE, read once at start-up, beside the program and then in the
// user's configuration folder (~/.config/kelvaron), whose keys win.
// Lines end at CR LF, a lone CR or a lone LF. Empty lines and lines
// whose very first character is "#" are skipped, as are lines without "=". Keys are
// matched without regard to case, with blanks (spaces only) trimmed; later lines win.
// Values keep their case.
//   IMAGE_PATH       prefix of snapshot files; ends with "/" when it names a folder
//   SCREENSHOT       the snapshot button is offered when the value is YES (any case)
//   SHARE            frames are shared with a telemetry server when the value is YES (any case)
//   SHARE_URL        the server's http:// or https:// address
//   SHARE_NORAD_ID   the mission's catalogue number
//   SHARE_CALLSIGN   the station's callsign
//   SHARE_LATITUDE   the station's latitude in signed decimal degrees, north positive
//   SHARE_LONGITUDE  the station's longitude in signed decimal degrees, east positive
//   STALE_AFTER      seconds without a frame after which a live source's values are stale
//   NOTIFY           desktop notifications of red values; on unless the value is other than YES

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

inline constexpr std::string_view SettingsFileName = "conf.ini";

inline constexpr std::string_view ImagePathKey = "IMAGE_PATH";
inline constexpr std::string_view ScreenshotKey = "SCREENSHOT";
inline constexpr std::string_view ShareKey = "SHARE";
inline constexpr std::string_view ShareUrlKey = "SHARE_URL";
inline constexpr std::string_view ShareNoradIdKey = "SHARE_NORAD_ID";
inline constexpr std::string_view ShareCallsignKey = "SHARE_CALLSIGN";
inline constexpr std::string_view ShareLatitudeKey = "SHARE_LATITUDE";
inline constexpr std::string_view ShareLongitudeKey = "SHARE_LONGITUDE";
inline constexpr std::string_view StaleAfterKey = "STALE_AFTER";
inline constexpr std::string_view NotifyKey = "NOTIFY";

inline constexpr int DefaultStaleAfterSeconds = 120;

// The sharing of received frames, as written: the texts are checked by the sharing layer
// (CheckShareSettings), which says what is missing or wrong.
struct ShareSettings {
  std::optional<bool> Enabled;  // SHARE; nothing is sent unless it is YES
  std::optional<std::string> Url;
  std::optional<std::string> NoradId;
  std::optional<std::string> Callsign;
  std::optional<std::string> Latitude;
  std::optional<std::string> Longitude;
};

// What the file sets; an absent key leaves the caller's default in force.
struct Settings {
  std::optional<std::string> ImagePath;
  std::optional<bool> ShowSnapshotButton;
  ShareSettings Share;
  std::optional<std::string> StaleAfter;
  std::optional<bool> Notify;
};

// STALE_AFTER as seconds: a whole number from 1 to 86400; the default for anything else.
int StaleAfterSeconds(const Settings& settings);
// NOTIFY: on unless a file turns it off.
bool NotifyOn(const Settings& settings);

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

// One line to write: KEY=VALUE.
struct SettingValue {
  std::string Key;
  std::string Value;
};

// The lines that save share: the keys it sets, SHARE as YES or NO.
std::vector<SettingValue> SettingValuesOf(const ShareSettings& share);

// Gives every key of values its value in the file at path, keeping every other line as it
// was: the last line that sets a key (the one the reader obeys) is rewritten as KEY=VALUE, and
// a key no line sets is added at the end, in the line ends the file uses (LF in a new file).
// The folder is made when missing; the file is written whole to a temporary file beside it
// and renamed over it, so it is either the old file or the new one; a file reached through a
// symbolic link is written where the link points. A value must not hold a line end and its
// key must be a plain key (no "=", no line end, not empty). "" on success, otherwise the
// cause, the path included.
std::string UpdateSettingsFile(const std::filesystem::path& path,
                               const std::vector<SettingValue>& values);

}  // namespace kelvaron
