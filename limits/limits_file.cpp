/*
 * Reads limits files into a LimitsTable. ReadText loads a file's bytes with type and size checks,
 * and ParseLimitsText splits them into lines. LimitsParser checks each line against the channel
 * table and the bounds accepted before it, keeping one section per channel. Finish hands those
 * sections to the table, and ReadInto overlays each file's table on the result in the order the
 * files are given. The path functions build the program's and the user's locations, which
 * DefaultLimitsFiles passes on in that order.
 */
#include "limits/limits_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "config/settings.h"

namespace kelvaron {

namespace {

// The keys in the order of their index; the first four are the bounds, low to high.
constexpr std::array<std::string_view, 5> KeyNames = {"red_low", "yellow_low", "yellow_high",
                                                      "red_high", "alarm"};
constexpr int BoundKeyCount = 4;
constexpr int AlarmKey = 4;

// Maps a bound key 0..3 to its field; only keys below BoundKeyCount reach it, so the default case
// stands for 3, red_high.
std::optional<double>& BoundOf(ChannelLimits& limits, int key) {
  switch (key) {
    case 0:
      return limits.RedLow;
    case 1:
      return limits.YellowLow;
    case 2:
      return limits.YellowHigh;
    default:
      return limits.RedHigh;
  }
}

// Returns the text without leading and trailing spaces and tabs, e.g. "  red_low\t" gives
// "red_low"; an empty or all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// No two channel names differ in case alone (the tests check it), so this finds one at most.
int FindChannel(std::string_view name) {
  for (int c = 0; c < ChannelCount; ++c) {
    if (EqualNoCase(ChannelTable[static_cast<std::size_t>(c)].Name, name)) return c;
  }
  return -1;
}

int FindKey(std::string_view key) {
  for (std::size_t k = 0; k < KeyNames.size(); ++k) {
    if (EqualNoCase(KeyNames[k], key)) return static_cast<int>(k);
  }
  return -1;
}

// Accepts what std::from_chars takes for a double, plus one leading '+', which from_chars itself
// rejects: "+3" gives 3, while "+-3", "++3" and a lone "+" fail. The whole text must be consumed
// and the value finite, so "3x", "inf", "nan" and out-of-range numbers give nullopt.
std::optional<double> ParseNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// std::to_chars without a format writes the shortest text that reads back to the same double, e.g.
// 3.5 gives "3.5".
std::string Shortest(double value) {
  char digits[32];
  const auto res = std::to_chars(digits, digits + sizeof digits, value);
  return {digits, res.ptr};
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

// Holds one file's parse: Line is called for each line in order, then Finish once, which moves the
// result out. Sections are kept per channel until Finish, so a header repeated later continues the
// same section, and keyLines_ catches a key repeated across both.
class LimitsParser {
 public:
  explicit LimitsParser(const std::string& fileName) : file_(fileName) {}

  // Headers are handled even while skipping_ is set, which is what ends a skip; only key lines are
  // ignored then.
  void Line(int number, std::string_view line) {
    line = TrimBlanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '[') {
      Header(number, line);
      return;
    }
    if (skipping_) return;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      Problem(number, "expected \"[CHANNEL]\" or \"key = value\"");
      return;
    }
    Setting(number, TrimBlanks(line.substr(0, eq)), TrimBlanks(line.substr(eq + 1)));
  }

  // Every channel whose header was accepted reaches Set, including a section without accepted
  // keys, which passes an all-empty ChannelLimits.
  LimitsReadResult Finish() {
    for (int c = 0; c < ChannelCount; ++c) {
      const auto& section = sections_[static_cast<std::size_t>(c)];
      // Every line was checked on its way in, so the section fits its channel.
      if (section) result_.Table.Set(c, *section);
    }
    return std::move(result_);
  }

 private:
  // Counts every problem but stores at most MaxListedProblems + 1: with the limit of 100, problems
  // 1 to 100 keep their message, the 101st becomes a note that more follow, and from the 102nd on
  // nothing is stored.
  void Problem(int line, std::string message) {
    ++problems_;
    if (problems_ > MaxListedProblems + 1) return;
    if (problems_ == MaxListedProblems + 1) message = "further problems are not listed";
    result_.Problems.push_back({file_, line, std::move(message)});
  }

  // The current section is reset before any check, so a bad header also ends the section before
  // it; "[" alone fails the ']' test because its last character is '['.
  void Header(int number, std::string_view line) {
    channel_ = -1;
    skipping_ = true;
    if (line.back() != ']') {
      Problem(number, "section header without \"]\"; its lines are skipped");
      return;
    }
    const std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
    const int channel = FindChannel(name);
    if (channel < 0) {
      Problem(number, "unknown channel " + Quoted(name) + "; its lines are skipped");
      return;
    }
    channel_ = channel;
    skipping_ = false;
    auto& section = sections_[static_cast<std::size_t>(channel)];
    // Engaging the section at its header, not at its first key, is what lets an empty section
    // still reach Finish.
    if (!section) section.emplace();
  }

  // The checks run in a fixed order and the first failure reports and returns: key known, inside a
  // section, key fits the channel's kind, not given before, value present, value valid. keyLines_
  // records the line only on success, so a rejected line does not block a later correct one.
  void Setting(int number, std::string_view keyText, std::string_view valueText) {
    const int key = FindKey(keyText);
    if (key < 0) {
      Problem(number, "unknown key " + Quoted(keyText) +
                          (channel_ >= 0 && IsFlagChannel(channel_)
                               ? " (a flag channel takes alarm)"
                               : " (red_low, yellow_low, yellow_high, red_high or alarm)"));
      return;
    }
    const std::string keyName(KeyNames[static_cast<std::size_t>(key)]);
    if (channel_ < 0) {
      Problem(number, keyName + " outside any [CHANNEL] section");
      return;
    }
    const std::string channelName(ChannelTable[static_cast<std::size_t>(channel_)].Name);
    const bool flag = IsFlagChannel(channel_);
    if (flag && key != AlarmKey) {
      Problem(number,
              channelName + " is a flag channel and takes only alarm (0 or 1), not " + keyName);
      return;
    }
    if (!flag && key == AlarmKey) {
      Problem(number, "alarm is for flag channels; " + channelName +
                          " takes red_low, yellow_low, yellow_high and red_high");
      return;
    }
    int& givenOn = keyLines_[static_cast<std::size_t>(channel_)][static_cast<std::size_t>(key)];
    if (givenOn != 0) {
      Problem(number, keyName + " given twice for " + channelName + " (first on line " +
                          std::to_string(givenOn) + ")");
      return;
    }
    if (valueText.empty()) {
      Problem(number, keyName + " has no value");
      return;
    }
    ChannelLimits& limits = *sections_[static_cast<std::size_t>(channel_)];
    if (key == AlarmKey) {
      if (valueText != "0" && valueText != "1") {
        Problem(number, "alarm is 0 or 1, not " + Quoted(valueText));
        return;
      }
      limits.Alarm = valueText == "1" ? 1 : 0;
      givenOn = number;
      return;
    }
    const std::optional<double> value = ParseNumber(valueText);
    if (!value) {
      Problem(number, keyName + ": " + Quoted(valueText) + " is not a number");
      return;
    }
    // The bounds run red_low <= yellow_low <= yellow_high <= red_high; the line that breaks
    // that order with the bounds accepted before it is the bad one.
    for (int other = 0; other < BoundKeyCount; ++other) {
      const std::optional<double>& bound = BoundOf(limits, other);
      if (other == key || !bound) continue;
      // For example, with red_low = 3 accepted, yellow_low = 2.5 has other 0 below key 1 and 2.5 <
      // 3, so it is reported as below red_low; equal bounds pass.
      const bool wrong = other < key ? *value < *bound : *value > *bound;
      if (wrong) {
        Problem(number, keyName + " = " + Shortest(*value) +
                            (other < key ? " is below " : " is above ") +
                            std::string(KeyNames[static_cast<std::size_t>(other)]) + " = " +
                            Shortest(*bound));
        return;
      }
    }
    BoundOf(limits, key) = *value;
    givenOn = number;
  }

  std::string file_;
  LimitsReadResult result_;
  std::array<std::optional<ChannelLimits>, ChannelCount> sections_{};
  // The line on which each key of each channel was accepted; 0 for none yet.
  std::array<std::array<int, KeyNames.size()>, ChannelCount> keyLines_{};
  int channel_ = -1;       // the section being read, -1 before the first or after a bad header
  bool skipping_ = false;  // after a bad header, up to the next one
  int problems_ = 0;
};

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

enum class ReadOutcome : std::uint8_t { Read, Missing, Failed };

// Read puts the whole content in text, Missing is only for a path that does not exist, and Failed
// comes with a reason in error. The not_found test comes before ec, so a missing path is Missing
// whatever ec holds.
ReadOutcome ReadText(const std::filesystem::path& path, std::string& text, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) {
    error = ErrnoText(ENOENT);
    return ReadOutcome::Missing;
  }
  if (ec) {
    error = ec.message();
    return ReadOutcome::Failed;
  }
  if (std::filesystem::is_directory(status)) {
    error = "is a directory";
    return ReadOutcome::Failed;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return ReadOutcome::Failed;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = ErrnoText(errno);
    return ReadOutcome::Failed;
  }
  text.clear();
  char block[65536];
  ReadOutcome outcome = ReadOutcome::Read;
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = ErrnoText(errno);
      outcome = ReadOutcome::Failed;
      break;
    }
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
    // Checked after each block, so reading stops at most one block past MaxLimitsFileSize instead
    // of loading a file of any size.
    if (text.size() > MaxLimitsFileSize) {
      error = "larger than 1 MiB, which no limits file needs";
      outcome = ReadOutcome::Failed;
      break;
    }
  }
  ::close(fd);
  return outcome;
}

// Reads one file into result, its sections replacing earlier ones; a missing file is a
// problem only when the caller named it.
void ReadInto(const std::filesystem::path& path, bool missingIsProblem, LimitsReadResult& result) {
  std::string text;
  std::string error;
  const ReadOutcome outcome = ReadText(path, text, error);
  // A missing default file is passed over silently; a missing file the user named falls through
  // and becomes a line-0 problem.
  if (outcome == ReadOutcome::Missing && !missingIsProblem) return;
  if (outcome != ReadOutcome::Read) {
    result.Problems.push_back({path.string(), 0, error});
    return;
  }
  LimitsReadResult file = ParseLimitsText(text, path.string());
  // Each file is parsed alone and then overlaid, so its duplicate and ordering checks see only its
  // own lines; its problems follow those of earlier files, and FilesRead gains only files that
  // were parsed.
  result.Table.Overlay(file.Table);
  result.Problems.insert(result.Problems.end(), file.Problems.begin(), file.Problems.end());
  result.FilesRead.push_back(path);
}

}  // namespace

std::string FormatLimitsProblem(const LimitsProblem& problem) {
  std::string text = problem.File;
  if (problem.Line > 0) {
    text += ':';
    text += std::to_string(problem.Line);
  }
  text += ": ";
  text += problem.Message;
  return text;
}

LimitsReadResult ParseLimitsText(std::string_view text, const std::string& fileName) {
  constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
  if (text.starts_with(Utf8Bom)) text.remove_prefix(Utf8Bom.size());
  LimitsParser parser(fileName);
  std::size_t start = 0;
  int number = 1;
  while (start < text.size()) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    const std::size_t end = brk == std::string_view::npos ? text.size() : brk;
    parser.Line(number, text.substr(start, end - start));
    if (brk == std::string_view::npos) break;
    start = brk + 1;
    // Without this, the LF of a CR LF pair would end an empty extra line and shift every later
    // line number by one.
    if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
    ++number;
  }
  return parser.Finish();
}

LimitsReadResult ReadLimitsFile(const std::filesystem::path& path) {
  LimitsReadResult result;
  ReadInto(path, true, result);
  return result;
}

LimitsReadResult ReadLimitsFiles(const std::vector<std::filesystem::path>& paths) {
  LimitsReadResult result;
  for (const std::filesystem::path& path : paths) {
    if (!path.empty()) ReadInto(path, false, result);
  }
  return result;
}

std::filesystem::path ProgramLimitsPath(const std::filesystem::path& programFolder) {
  if (programFolder.empty()) return {};
  // lexically_normal removes the ".." without touching the file system: "/opt/k/bin" gives
  // "/opt/k/share/kelvaron/limits.ini".
  return (programFolder / ".." / "share" / "kelvaron" / LimitsFileName).lexically_normal();
}

std::filesystem::path ProgramLimitsPath() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return {};
  return ProgramLimitsPath(program.parent_path());
}

std::filesystem::path UserLimitsPath(const char* xdgConfigHome, const char* home) {
  const std::filesystem::path folder = UserConfigFolder(xdgConfigHome, home);
  if (folder.empty()) return {};
  return folder / LimitsFileName;
}

std::filesystem::path UserLimitsPath() {
  const std::filesystem::path folder = UserConfigFolder();
  if (folder.empty()) return {};
  return folder / LimitsFileName;
}

// Program file first, then the user's, because ReadLimitsFiles lets later files replace earlier
// ones; locations that come out empty are left out.
std::vector<std::filesystem::path> DefaultLimitsFiles(const std::filesystem::path& programFolder) {
  std::vector<std::filesystem::path> files;
  for (std::filesystem::path path : {ProgramLimitsPath(programFolder), UserLimitsPath()}) {
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

std::vector<std::filesystem::path> DefaultLimitsFiles() {
  std::vector<std::filesystem::path> files;
  for (std::filesystem::path path : {ProgramLimitsPath(), UserLimitsPath()}) {
    if (!path.empty()) files.push_back(std::move(path));
  }
  return files;
}

}  // namespace kelvaron
