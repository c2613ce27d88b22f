/*
 * Keeps one server's waiting frames, sent hashes and set-aside frames both in memory and in files
 * under an exclusive flock. Load takes the lock and reads the sent and aside lists before the
 * spool, so a spool line whose hash is already known is dropped, then opens the append handles,
 * trims and compacts. Add writes a frame's line before the frame joins waiting_, and HeadSent and
 * HeadSetAside record the head's outcome on disk before popping it, then trim and compact. Any
 * failed write goes through Fail, which keeps the first cause in problem_ so the rest of the run
 * works from memory.
 */
#include "sharing/share_spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace kelvaron {

namespace fs = std::filesystem;

namespace {

// The longest frame a spool line holds; longer lines are damaged ones.
constexpr std::size_t MaxFrameBytes = 4096;

// Builds every problem string this file reports, in the form "path: system message".
std::string Cause(const fs::path& path, int error) {
  return path.string() + ": " + std::generic_category().message(error);
}

// Sixteen lowercase hex digits, zero-padded; for example, hash 0xAB gives "00000000000000ab". The
// buffer of 17 holds the terminator too.
std::string HashText(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Only a line of exactly 16 hex digits, in either case, is accepted. The end check rejects a line
// whose parse stops early at a non-hex character, so "0000000000000xyz" is dropped and not read as
// a shorter number.
std::optional<std::uint64_t> ParseHash(std::string_view line) {
  std::uint64_t hash = 0;
  if (line.size() != 16) return std::nullopt;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), hash, 16);
  if (error != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return hash;
}

// The -1 for any other character makes ParseEntry reject the whole line.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes the form ParseEntry reads back, in uppercase hex. For example, a time count of 1000 and
// the frame {0x0A, 0xFF} give "1000 0AFF\n".
std::string EntryLine(const SpoolEntry& entry) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string line = std::to_string(entry.Time.time_since_epoch().count());
  line += ' ';
  for (const std::uint8_t b : entry.Frame) {
    line += Digits[b >> 4];
    line += Digits[b & 15];
  }
  line += '\n';
  return line;
}

// "MILLISECONDS HEX"; nothing for a damaged line.
std::optional<SpoolEntry> ParseEntry(std::string_view line) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::int64_t millis = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + blank, millis);
  // blank == 0 rejects an empty time field, and the end check rejects a field such as "12x3" whose
  // parse stops before the blank.
  if (blank == 0 || error != std::errc() || end != line.data() + blank) return std::nullopt;
  const std::string_view hex = line.substr(blank + 1);
  // An empty, odd-length or longer-than-8192-digit hex part marks a damaged line.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 2 * MaxFrameBytes) return std::nullopt;
  SpoolEntry entry;
  entry.Time = ReceptionTime(std::chrono::milliseconds(millis));
  entry.Frame.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    entry.Frame.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  // The hash is recomputed from the bytes and is not stored on the line, so matching against the
  // sent list depends on FrameHash giving the same values as in earlier runs.
  entry.Hash = FrameHash(entry.Frame);
  return entry;
}

// The whole file; "" for a missing one. error gets the cause of a failed read.
std::string ReadWhole(const fs::path& path, std::string& error) {
  std::string text;
  // O_NONBLOCK keeps the open from hanging on a FIFO at this path; fstat then turns away anything
  // but a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file sets no error and reads as empty. error is only ever overwritten, so when
    // calls share it, the last failure wins.
    if (errno != ENOENT) error = Cause(path, errno);
    return text;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path.string() + ": not a regular file";
    ::close(fd);
    return text;
  }
  // The reserve is only a hint; the loop reads until end of file whatever the size was.
  text.reserve(static_cast<std::size_t>(st.st_size));
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop with the text read so far and error set; n == 0 is end of file.
    if (n < 0) error = Cause(path, errno);
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Calls f for every line ended by "\n"; a last line without one was cut by a crash.
template <typename F>
void ForEachLine(std::string_view text, F f) {
  // Text after the last '\n' never reaches f, so "a\nb" calls f("a") only. An empty line reaches f
  // as an empty view.
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       end = text.find('\n', start)) {
    f(text.substr(start, end - start));
    start = end + 1;
  }
}

bool WriteAll(int fd, std::string_view text, int& error) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write returning 0 is counted as EIO, so the loop cannot spin without progress.
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces path with content whole: a temporary file beside it, synced, renamed over it.
std::string ReplaceWhole(const fs::path& path, const std::string& content) {
  std::string temp = path.string() + ".XXXXXX";
  // The temporary file sits in the same folder, so the rename replaces the file within one
  // filesystem.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Cause(path, errno);
  int error = 0;
  // fchmod widens mkostemp's 0600 mode to the mode the append files are created with.
  if (WriteAll(fd, content, error) && ::fchmod(fd, 0644) != 0) error = errno;
  // The content is synced before the rename, so the name never points at a file whose data is not
  // yet on disk.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  // A close error is kept only when nothing failed before, so the first cause is the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed and the file at path is left as it was.
  if (error != 0) {
    ::unlink(temp.c_str());
    return Cause(path, error);
  }
  return {};
}

// The reply as one line of the log: control characters as blanks, at most 500 bytes.
std::string OneLine(std::string_view text) {
  std::string line(text.substr(0, 500));
  for (char& c : line) {
    // A newline or any other control character in the reply becomes a blank, so one set-aside
    // frame takes exactly one log line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace

// ----- AppendFile

std::string ShareSpool::AppendFile::Open(const fs::path& path) {
  // Any earlier descriptor is closed first. Rewrite relies on this to drop the handle on the
  // replaced file and open the renamed one.
  Close();
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return Cause(path, errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    std::string cause = Cause(path, errno);
    Close();
    return cause;
  }
  // size_ is the length Append rolls back to when a write fails.
  size_ = static_cast<std::uintmax_t>(st.st_size);
  // A line cut by a crash is cut off, so that the next line starts on its own and a frame cut
  // short is never read as a whole one.
  std::uintmax_t end = size_;
  char block[4096];
  // Scans backward in blocks of 4096 bytes for the last '\n'. For example, the 8-byte file "1
  // AA\n2 B" finds '\n' at index 4, so end = 5 and "2 B" is cut off. A file with no newline at all
  // is emptied.
  while (end > 0) {
    const std::uintmax_t start = end > sizeof block ? end - sizeof block : 0;
    const ssize_t n =
        ::pread(fd_, block, static_cast<std::size_t>(end - start), static_cast<off_t>(start));
    // A short pread is reported as EIO.
    if (n != static_cast<ssize_t>(end - start)) return Cause(path, n < 0 ? errno : EIO);
    std::size_t i = static_cast<std::size_t>(n);
    while (i > 0 && block[i - 1] != '\n') --i;
    if (i > 0) {
      end = start + i;
      break;
    }
    end = start;
  }
  // A file that is empty or already ends with '\n' is left unchanged.
  if (end == size_) return {};
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) return Cause(path, errno);
  size_ = end;
  return {};
}

std::string ShareSpool::AppendFile::Append(std::string_view text) {
  if (fd_ < 0) return path_.string() + ": not open";
  int error = 0;
  if (WriteAll(fd_, text, error)) {
    size_ += text.size();
    return {};
  }
  // Taken back, so the file never holds half a line (if that fails too, the next Open cuts
  // the line off).
  [[maybe_unused]] const int ignored = ::ftruncate(fd_, static_cast<off_t>(size_));
  return Cause(path_, error);
}

std::string ShareSpool::AppendFile::Truncate() {
  if (fd_ < 0) return path_.string() + ": not open";
  if (::ftruncate(fd_, 0) != 0) return Cause(path_, errno);
  // The descriptor stays open with O_APPEND, so the next Append writes from offset 0.
  size_ = 0;
  return {};
}

void ShareSpool::AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ----- ShareSpool

ShareSpool::ShareSpool(const fs::path& folder, std::string_view url, SpoolLimits limits)
    : folder_(folder), stem_(SpoolStem(url)), limits_(limits) {
  // Raising the limits to at least 1 means a trim keeps at least the newest entry.
  limits_.SentHashes = std::max<std::size_t>(limits_.SentHashes, 1);
  limits_.AsideFrames = std::max<std::size_t>(limits_.AsideFrames, 1);
  Load();
}

ShareSpool::~ShareSpool() {
  // Closing the descriptor releases the flock, so another program can then open this spool.
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

fs::path ShareSpool::PathOf(std::string_view extension) const {
  return folder_ / (stem_ + "." + std::string(extension));
}

void ShareSpool::Fail(std::string problem) {
  // Only the first problem is kept, so Problem() names the original cause. Appends check OnDisk()
  // or IsOpen() before writing.
  if (problem_.empty()) problem_ = std::move(problem);
  spoolFile_.Close();
  asideFile_.Close();
  // The sent list is still appended to when it can be: it keeps frames in the file spool from
  // being sent again by the next run.
}

void ShareSpool::Load() {
  // An empty folder is what ShareSpoolFolder gives when neither variable is usable.
  if (folder_.empty()) {
    problem_ = "no folder for the share spool (neither XDG_DATA_HOME nor HOME is set)";
    return;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    problem_ = folder_.string() + ": " + ec.message();
    return;
  }
  const fs::path lockPath = PathOf("lock");
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) {
    problem_ = Cause(lockPath, errno);
    return;
  }
  // LOCK_NB makes a second program fail at once instead of waiting for the first one to end.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    problem_ = errno == EWOULDBLOCK ? lockPath.string() + ": in use by another program"
                                    : Cause(lockPath, errno);
    ::close(lockFd_);
    lockFd_ = -1;
    return;
  }

  // After a failed read, the run starts with empty lists and none of the files is opened for
  // writing, so the files stay as they were.
  if (std::string error = ReadLists(); !error.empty()) {
    waiting_.clear();
    sentOrder_.clear();
    asideOrder_.clear();
    RebuildKnown();
    problem_ = std::move(error);
    return;
  }
  // Counted before TrimLists and Compact, neither of which changes waiting_.
  fromEarlierRuns_ = waiting_.size();
  for (auto [file, extension] : {std::pair{&spoolFile_, "spool"}, std::pair{&sentFile_, "sent"},
                                 std::pair{&asideFile_, "aside"}}) {
    // A failure stops the remaining opens; Fail closes the spool and aside handles already opened.
    if (std::string error = file->Open(PathOf(extension)); !error.empty()) {
      Fail(std::move(error));
      return;
    }
  }
  TrimLists();
  // doneLines_ from ReadLists counts lines left by earlier runs, so the forced compaction drops
  // them from the file.
  Compact(true);  // what earlier runs sent or set aside leaves the file now
}

std::string ShareSpool::ReadLists() {
  std::string error;
  const std::string sent = ReadWhole(PathOf("sent"), error);
  // Unparseable lines are skipped, in this list and in the aside list.
  ForEachLine(sent, [this](std::string_view line) {
    if (const auto hash = ParseHash(line)) sentOrder_.push_back(*hash);
  });
  const std::string aside = ReadWhole(PathOf("aside"), error);
  ForEachLine(aside, [this](std::string_view line) {
    // Only the hash of a set-aside frame is kept in memory; its bytes stay in the aside file.
    if (const auto entry = ParseEntry(line)) asideOrder_.push_back(entry->Hash);
  });
  // known_ must hold the sent and aside hashes before the spool is read, so those spool lines are
  // filtered out.
  RebuildKnown();
  const std::string spool = ReadWhole(PathOf("spool"), error);
  std::size_t lines = 0;
  ForEachLine(spool, [this, &lines](std::string_view line) {
    ++lines;
    auto entry = ParseEntry(line);
    // A damaged line, or one whose hash is sent, set aside or already waiting, is not queued. For
    // example, five lines with one sent, one damaged and one repeated leave 2 waiting and
    // doneLines_ = 3.
    if (entry && known_.Insert(entry->Hash)) waiting_.push_back(std::move(*entry));
  });
  doneLines_ = lines - waiting_.size();
  // The unterminated tail was not passed to the callback, so it is added to the done count here.
  if (!spool.empty() && spool.back() != '\n') ++doneLines_;  // a line cut by a crash
  return error;
}

void ShareSpool::RebuildKnown() {
  known_.Clear();
  // After a trim, the dropped hashes leave known_, so a frame with those bytes is later accepted
  // as new.
  for (const std::uint64_t hash : sentOrder_) known_.Insert(hash);
  for (const std::uint64_t hash : asideOrder_) known_.Insert(hash);
  for (const SpoolEntry& entry : waiting_) known_.Insert(entry.Hash);
}

std::string ShareSpool::Rewrite(std::string_view extension, AppendFile& file,
                                const std::string& content) const {
  const fs::path path = PathOf(extension);
  if (std::string error = ReplaceWhole(path, content); !error.empty()) return error;
  // The handle is reopened because the old descriptor still refers to the file that was replaced.
  return file.Open(path);
}

// Keeps the last SentHashes and AsideFrames entries, once the lists have grown a quarter
// beyond them.
void ShareSpool::TrimLists() {
  bool trimmed = false;
  // With SentHashes at 1,000,000, a trim starts at 1,250,001 entries and cuts back to the newest
  // 1,000,000, so the file is rewritten once per 250,000 appends.
  if (sentOrder_.size() > limits_.SentHashes + limits_.SentHashes / 4) {
    sentOrder_.erase(sentOrder_.begin(),
                     sentOrder_.end() - static_cast<std::ptrdiff_t>(limits_.SentHashes));
    trimmed = true;
    // The in-memory list is trimmed even when the file is closed.
    if (sentFile_.IsOpen()) {
      std::string content;
      content.reserve(17 * sentOrder_.size());
      for (const std::uint64_t hash : sentOrder_) content += HashText(hash) + '\n';
      if (std::string error = Rewrite("sent", sentFile_, content); !error.empty()) {
        Fail(std::move(error));
      }
    }
  }
  if (asideOrder_.size() > limits_.AsideFrames + limits_.AsideFrames / 4) {
    const std::size_t drop = asideOrder_.size() - limits_.AsideFrames;
    asideOrder_.erase(asideOrder_.begin(), asideOrder_.begin() + static_cast<std::ptrdiff_t>(drop));
    trimmed = true;
    if (asideFile_.IsOpen()) {
      // The file holds the frames themselves: its valid lines but the oldest drop ones.
      std::string error;
      // The aside file is read again because memory holds only the hashes. Skipping unparseable
      // lines keeps the count in step with asideOrder_, which holds parseable lines only.
      const std::string old = ReadWhole(PathOf("aside"), error);
      std::string content;
      std::size_t seen = 0;
      ForEachLine(old, [&](std::string_view line) {
        if (!ParseEntry(line)) return;
        if (seen++ >= drop) (content += line) += '\n';
      });
      // A failed read prevents the rewrite, so a partly read file never replaces the whole one.
      if (error.empty()) error = Rewrite("aside", asideFile_, content);
      if (!error.empty()) Fail(std::move(error));
    }
  }
  if (trimmed) RebuildKnown();
}

// Empties the spool file when nothing waits, and rewrites it when at least as many of its
// lines are done as wait, and 1024 or more; with force, whenever a line is done.
void ShareSpool::Compact(bool force) {
  if (!OnDisk() || doneLines_ == 0) return;
  // When nothing waits, truncating in place is enough and no rewrite is needed.
  if (waiting_.empty()) {
    if (std::string error = spoolFile_.Truncate(); !error.empty()) return Fail(std::move(error));
    doneLines_ = 0;
    return;
  }
  // For example, 1500 done lines against 1000 waiting triggers a rewrite, while 1500 against 2000
  // waiting, or 800 against 100, does not.
  if (!force && (doneLines_ < waiting_.size() || doneLines_ < 1024)) return;
  std::string content;
  for (const SpoolEntry& entry : waiting_) content += EntryLine(entry);
  if (std::string error = Rewrite("spool", spoolFile_, content); !error.empty()) {
    return Fail(std::move(error));
  }
  doneLines_ = 0;
}

ShareSpool::AddResult ShareSpool::Add(std::span<const std::uint8_t> frame, ReceptionTime time) {
  // Fullness is checked before the hash is recorded, so a refused frame stays unknown and can be
  // added once space frees.
  if (waiting_.size() >= limits_.WaitingFrames) return AddResult::Full;
  SpoolEntry entry;
  entry.Hash = FrameHash(frame);
  // Insert both tests for the hash and records it.
  if (!known_.Insert(entry.Hash)) return AddResult::Known;
  entry.Time = time;
  entry.Frame.assign(frame.begin(), frame.end());
  if (OnDisk()) {
    if (std::string error = spoolFile_.Append(EntryLine(entry)); !error.empty()) {
      // After a failed append the frame is still queued, but in memory only.
      Fail(std::move(error));
    }
  }
  waiting_.push_back(std::move(entry));
  return AddResult::Added;
}

void ShareSpool::HeadSent() {
  // Requires a non-empty spool.
  const SpoolEntry& head = waiting_.front();
  // This checks IsOpen and not OnDisk, so hashes keep reaching the sent file after a failure
  // elsewhere.
  if (sentFile_.IsOpen()) {
    if (std::string error = sentFile_.Append(HashText(head.Hash) + '\n'); !error.empty()) {
      // Fail does not close the sent file, so it is closed here after its own failure.
      sentFile_.Close();
      Fail(std::move(error));
    }
  }
  sentOrder_.push_back(head.Hash);
  waiting_.pop_front();
  // The head's line stays in the spool file until Compact rewrites or empties it.
  ++doneLines_;
  TrimLists();
  Compact();
}

void ShareSpool::HeadSetAside(int status, std::string_view reply) {
  const SpoolEntry& head = waiting_.front();
  // The log line is written only once the frame itself is in the aside file.
  if (OnDisk()) {
    if (std::string error = asideFile_.Append(EntryLine(head)); !error.empty()) {
      Fail(std::move(error));
    } else {
      AppendLog(status, reply, head);
    }
  }
  asideOrder_.push_back(head.Hash);
  waiting_.pop_front();
  ++doneLines_;
  TrimLists();
  Compact();
}

void ShareSpool::AppendLog(int status, std::string_view reply, const SpoolEntry& entry) const {
  const fs::path path = PathOf("log");
  std::error_code ec;
  // For a missing log, file_size sets ec, and that stops the rename. A renamed log replaces any
  // earlier .old file.
  if (fs::file_size(path, ec) > limits_.LogBytes && !ec) {
    fs::rename(path, PathOf("log.old"), ec);
  }
  const auto now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const std::string line = FormatIsoUtc(now) + " HTTP " + std::to_string(status) + " frame " +
                           FormatIsoUtc(entry.Time) + " " + HashText(entry.Hash) + ": " +
                           OneLine(reply) + "\n";
  // The log is a courtesy: the frame itself is kept in the aside file whatever happens here.
  AppendFile log;
  // Errors are ignored; opening the log also cuts off a line left unfinished by a crash.
  if (log.Open(path).empty()) log.Append(line);
}

std::string SpoolStem(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest.remove_prefix(scheme + 3);
  }
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    // A "[" with no "]" leaves the host empty (npos + 1 wraps to 0), so the stem becomes "server".
    rest = rest.substr(0, rest.find(']') + 1);  // an IPv6 address, its port left out
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  std::string stem;
  for (const char c : rest.substr(0, 64)) {
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // A '.' is kept only after the first character, so "..x" becomes "_.x" and no stem is "." or
    // "..".
    const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') ||
                      lower == '-' || (lower == '.' && !stem.empty());
    stem += kept ? lower : '_';
  }
  if (stem.empty()) stem = "server";
  // The hash covers the whole URL, so two URLs with the same host but a different port or path get
  // separate files.
  const std::uint64_t hash =
      FrameHash(std::span(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()));
  // The first 12 of the 16 hex digits are used.
  return stem + "-" + HashText(hash).substr(0, 12);
}

fs::path ShareSpoolFolder(const char* xdgDataHome, const char* home) {
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
    return fs::path(xdgDataHome) / "kelvaron" / "share-spool";
  }
  if (home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / "kelvaron" / "share-spool";
  }
  // Load turns the empty path into a spool held in memory, with the problem stated.
  return {};
}

fs::path ShareSpoolFolder() {
  return ShareSpoolFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace kelvaron
