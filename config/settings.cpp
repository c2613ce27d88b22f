/*
 * Reads and writes key=value settings files. ApplyLine parses one line at a time against two
 * tables that map each known key to a field of Settings; keys are compared in upper case, and text
 * values keep their case. ReadSettingsFolders layers the files of several folders so that a key
 * set in a later folder overrides an earlier one. UpdateSettingsFile rewrites the last line of
 * each given key, keeps every other line with its line end and the file's mode, and appends keys
 * not yet present. It writes through a temporary file that is renamed over the target.
 */
#include "config/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace kelvaron {

namespace {

namespace fs = std::filesystem;

// Upper-cases ASCII only and ignores the locale; other bytes, such as UTF-8, are left as they are.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Only spaces are trimmed, so a key preceded by a tab matches no known key.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Every key once: its name and where its value goes. Text values keep their case; a flag is
// on for YES in any case and off for any other value.
using TextField = std::optional<std::string>& (*)(Settings&);
using FlagField = std::optional<bool>& (*)(Settings&);

// A key with an accessor that returns a reference to its optional field, so one table serves
// parsing, merging and writing.
struct TextSetting {
  std::string_view Key;
  TextField Field;
};
struct FlagSetting {
  std::string_view Key;
  FlagField Field;
};

// The lambdas capture nothing, so they convert to TextField pointers and the table can be
// constexpr.
constexpr TextSetting TextSettings[] = {
    {ImagePathKey, [](Settings& s) -> std::optional<std::string>& { return s.ImagePath; }},
    {ShareUrlKey, [](Settings& s) -> std::optional<std::string>& { return s.Share.Url; }},
    {ShareNoradIdKey, [](Settings& s) -> std::optional<std::string>& { return s.Share.NoradId; }},
    {ShareCallsignKey, [](Settings& s) -> std::optional<std::string>& { return s.Share.Callsign; }},
    {ShareLatitudeKey, [](Settings& s) -> std::optional<std::string>& { return s.Share.Latitude; }},
    {ShareLongitudeKey,
     [](Settings& s) -> std::optional<std::string>& { return s.Share.Longitude; }},
    {StaleAfterKey, [](Settings& s) -> std::optional<std::string>& { return s.StaleAfter; }},
};

constexpr FlagSetting FlagSettings[] = {
    {ScreenshotKey, [](Settings& s) -> std::optional<bool>& { return s.ShowSnapshotButton; }},
    {ShareKey, [](Settings& s) -> std::optional<bool>& { return s.Share.Enabled; }},
    {NotifyKey, [](Settings& s) -> std::optional<bool>& { return s.Notify; }},
};

// The key a line sets, or nothing for an empty line, a comment or a line without "=".
std::optional<std::string> KeyOfLine(std::string_view line) {
  // Only a # in the first column marks a comment: " # notify=yes" gives the key "# NOTIFY", which
  // matches no known key.
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return Upper(TrimBlanks(line.substr(0, eq)));
}

void ApplyLine(std::string_view line, Settings& settings) {
  const std::optional<std::string> key = KeyOfLine(line);
  if (!key) return;
  // The value keeps its case: paths on this system are case-sensitive.
  const std::string_view value = TrimBlanks(line.substr(line.find('=') + 1));
  for (const TextSetting& s : TextSettings) {
    // When a key appears twice in one file, the later line wins, because each line overwrites the
    // field.
    if (*key == s.Key) s.Field(settings) = std::string(value);
  }
  for (const FlagSetting& s : FlagSettings) {
    // Any value but YES, in any case, sets the flag to false, so a key that is present always
    // leaves its field set.
    if (*key == s.Key) s.Field(settings) = Upper(value) == "YES";
  }
}

// One line of a file with the line end that closes it ("" for a last line without one).
struct Line {
  std::string_view Text;
  std::string_view End;
};

// "a\r\nb\nc" gives ("a","\r\n"), ("b","\n"), ("c",""). A text that ends with a line end yields no
// empty last line, and "\r\r" gives two empty lines, each ending in "\r".
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) {
      lines.push_back({text.substr(start), {}});
      break;
    }
    std::size_t next = brk + 1;
    if (text[brk] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({text.substr(start, brk - start), text.substr(brk, next - brk)});
    start = next;
  }
  return lines;
}

std::string Cause(const fs::path& path, int error) {
  return path.string() + ": " + std::generic_category().message(error);
}

// Writes content beside target and renames it over target; "" or the cause.
std::string ReplaceFile(const fs::path& target, const std::string& content, mode_t mode) {
  // A hidden name beside the target; mkostemp fills in the X.
  std::string name = ".";
  // The temporary file sits in the target's own folder, so rename stays within one file system and
  // replaces the target in one step.
  name += target.filename().string();
  name += ".XXXXXX";
  std::string temp = (target.parent_path() / name).string();
  // mkostemp rewrites the X's in temp, so temp then holds the real name used by rename and unlink.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Cause(target, errno);
  std::size_t written = 0;
  int error = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as EIO, so the loop cannot spin.
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600, so the wanted mode is set here. fsync makes the
  // content durable before the rename points the name at it.
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A close error counts too, but an earlier error keeps priority.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed and the target is left as it was.
  if (error != 0) {
    ::unlink(temp.c_str());
    return Cause(target, error);
  }
  return {};
}

// A key that reads back as itself: not empty, not a comment, no edge spaces for TrimBlanks to
// strip, and no '=' or line end.
bool PlainKey(std::string_view key) {
  return !key.empty() && key.front() != '#' && key.front() != ' ' && key.back() != ' ' &&
         key.find_first_of("=\r\n") == std::string_view::npos;
}

}  // namespace

// A "\r\n" pair counts as one break and does not produce an extra empty line.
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
  // A missing or non-regular file gives empty Settings, so it changes nothing in the merge.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ReadSettingsFile(text);
}

// Folders come in rising priority. A field set in a later file replaces the earlier value, and an
// unset field keeps it.
Settings ReadSettingsFolders(const std::vector<std::filesystem::path>& folders) {
  Settings settings;
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    Settings later = ReadSettingsFileAt(folder / SettingsFileName);
    for (const TextSetting& s : TextSettings) {
      if (s.Field(later)) s.Field(settings) = std::move(s.Field(later));
    }
    for (const FlagSetting& s : FlagSettings) {
      if (s.Field(later)) s.Field(settings) = s.Field(later);
    }
  }
  return settings;
}

// Only a whole decimal number from 1 to 86400 counts. "60s", "+60", "0" and an overflow all fall
// back to DefaultStaleAfterSeconds.
int StaleAfterSeconds(const Settings& settings) {
  if (!settings.StaleAfter) return DefaultStaleAfterSeconds;
  const std::string& text = *settings.StaleAfter;
  int seconds = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || seconds < 1 ||
      seconds > 86400) {
    return DefaultStaleAfterSeconds;
  }
  return seconds;
}

// Notifications stay on unless the key is present with a value other than YES.
bool NotifyOn(const Settings& settings) {
  return settings.Notify.value_or(true);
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

std::vector<SettingValue> SettingValuesOf(const ShareSettings& share) {
  std::vector<SettingValue> values;
  // Only fields that are set are written, so an unset field leaves its line in the file alone.
  if (share.Enabled) values.push_back({std::string(ShareKey), *share.Enabled ? "YES" : "NO"});
  const std::pair<std::string_view, const std::optional<std::string>*> texts[] = {
      {ShareUrlKey, &share.Url},
      {ShareNoradIdKey, &share.NoradId},
      {ShareCallsignKey, &share.Callsign},
      {ShareLatitudeKey, &share.Latitude},
      {ShareLongitudeKey, &share.Longitude},
  };
  for (const auto& [key, value] : texts) {
    if (*value) values.push_back({std::string(key), **value});
  }
  return values;
}

std::string UpdateSettingsFile(const std::filesystem::path& path,
                               const std::vector<SettingValue>& values) {
  for (const SettingValue& v : values) {
    // All values are checked before anything is opened, so one bad entry leaves the file
    // unchanged.
    if (!PlainKey(v.Key)) return "\"" + v.Key + "\" is not a settings key";
    if (v.Value.find_first_of("\r\n") != std::string::npos)
      return "the value of " + v.Key + " holds a line end";
  }

  std::error_code ec;
  fs::path target = path;
  // The link is resolved, so the rename replaces the file it points to and not the link itself.
  if (fs::is_symlink(path, ec)) {
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return path.string() + ": " + ec.message();
    target = resolved;
  }

  std::string text;
  mode_t mode = 0644;
  // O_NONBLOCK keeps open from hanging on a FIFO, and fstat then refuses anything but a regular
  // file.
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(st.st_mode)) {
      ::close(fd);
      return target.string() + ": not a regular file";
    }
    char block[65536];
    while (error == 0) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (error != 0) return Cause(target, error);
    // The replacement keeps the old file's permission bits; a new file gets 0644.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return Cause(target, errno);
  }

  const std::vector<Line> lines = SplitLines(text);
  std::vector<const SettingValue*> replacement(lines.size(), nullptr);
  std::vector<const SettingValue*> missing;
  for (const SettingValue& v : values) {
    const std::string key = Upper(v.Key);
    auto last = lines.rend();
    // The search runs from the end to find the last line with the key, the one reading applies.
    // Earlier duplicates stay as they are.
    for (auto it = lines.rbegin(); it != lines.rend() && last == lines.rend(); ++it) {
      if (KeyOfLine(it->Text) == key) last = it;
    }
    if (last == lines.rend()) {
      missing.push_back(&v);
    } else {
      // Turns the reverse iterator into a forward index. With 5 lines and a match on the last one,
      // rend - last is 5, so the index is 4.
      replacement[static_cast<std::size_t>(lines.rend() - last - 1)] = &v;
    }
  }

  // New lines take the file's first line end, or "\n" when it has none, so a CRLF file stays CRLF.
  std::string_view lineEnd = "\n";
  for (const Line& line : lines) {
    if (!line.End.empty()) {
      lineEnd = line.End;
      break;
    }
  }
  std::string out;
  out.reserve(text.size() + 64 * values.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (replacement[i] != nullptr) {
      // The key is written as given, and the old line's end is kept after it.
      out += replacement[i]->Key + "=" + replacement[i]->Value;
    } else {
      out += lines[i].Text;
    }
    out += lines[i].End;
  }
  // A last line without a line end gets one first, so appended keys do not run into it.
  if (!missing.empty() && !lines.empty() && lines.back().End.empty()) out += lineEnd;
  for (const SettingValue* v : missing) {
    out += v->Key + "=" + v->Value;
    out += lineEnd;
  }

  // The parent folder is created when missing, for a file written for the first time.
  if (!target.parent_path().empty()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) return target.parent_path().string() + ": " + ec.message();
  }
  return ReplaceFile(target, out, mode);
}

}  // namespace kelvaron
