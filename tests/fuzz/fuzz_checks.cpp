#include "tests/fuzz/fuzz_checks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "export/csv_export.h"
#include "export/tlm_report.h"
#include "limits/limits_file.h"
#include "live/kiss_tcp_session.h"
#include "loader/ax25_frame.h"
#include "loader/byte_source.h"
#include "loader/kiss_writer.h"
#include "loader/log_files.h"
#include "loader/satnogs.h"
#include "telemetry/decode.h"
#include "telemetry/encode.h"
#include "telemetry/reception_time.h"
#include "telemetry/value_format.h"

namespace kelvaron::fuzz {

namespace fs = std::filesystem;

namespace {

// One scratch folder per process for the checks that go through files, on a RAM disk when
// there is one.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = fs::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
    if (base == nullptr) base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/kelvaron-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Empties the folder and returns its path.
  const fs::path& Fresh() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(path_, ec)) fs::remove_all(entry.path(), ec);
    return path_;
  }

 private:
  fs::path path_;
};

ScratchFolder& Scratch() {
  static ScratchFolder folder;
  return folder;
}

bool WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls onLine with each line of text, without its CR LF. False when the text does not end with
// CR LF or holds another CR or LF.
template <typename OnLine>
bool ForEachCrLfLine(std::string_view text, OnLine&& onLine) {
  while (!text.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
    if (lf == nullptr || lf == text.data() || lf[-1] != '\r') return false;
    const std::string_view line(text.data(), static_cast<std::size_t>(lf - text.data()) - 1);
    if (std::memchr(line.data(), '\r', line.size()) != nullptr) return false;
    onLine(line);
    text.remove_prefix(line.size() + 2);
  }
  return true;
}

// What the step loop handed over, frame by frame, for comparing two byte sources.
struct FrameSeen {
  FrameEnd End;
  std::int16_t Length;
  bool EscapePending;
  FrameBuffer Buffer;
  bool operator==(const FrameSeen& o) const {
    if (End != o.End || Length != o.Length || EscapePending != o.EscapePending) return false;
    for (int slot = 1; slot <= FrameSlots; ++slot) {
      if (Buffer[slot] != o.Buffer[slot]) return false;
    }
    return true;
  }
};

struct FrameRecorder : FrameSink {
  FrameRecorder() { Frames.reserve(64); }
  std::vector<FrameSeen> Frames;
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override {
    Frames.push_back({end, reader.FrameLength(), reader.EscapePending(), reader.Buffer()});
    return true;
  }
};

std::vector<FrameSeen> ReadFrames(ByteSource& in) {
  KissReader reader;
  FrameRecorder recorder;
  for (auto block = in.Next(); !block.empty(); block = in.Next()) reader.Feed(block, recorder);
  reader.Finish(recorder);
  return recorder.Frames;
}

// Block sizes drawn from a seed: mostly a few bytes, so that boundaries fall inside escapes,
// time texts and SatNOGS lines, sometimes larger, sometimes all that is left.
class Splitter {
 public:
  explicit Splitter(std::uint64_t seed) : state_(seed) {}

  std::size_t NextBlock(std::size_t remaining) {
    const std::uint64_t r = Next();
    std::size_t size = 1;
    switch (r % 8) {
      case 0:
        size = remaining;
        break;
      case 1:
      case 2:
        size = 1 + (r >> 8) % 256;
        break;
      default:
        size = 1 + (r >> 8) % 7;
        break;
    }
    return std::min(size, remaining);
  }

  // True once in every `every` calls, on average.
  bool OneIn(std::uint64_t every) { return Next() % every == 0; }

  // Calls feed with consecutive blocks of bytes.
  template <typename Feed>
  void Split(std::span<const std::uint8_t> bytes, Feed&& feed) {
    while (!bytes.empty()) {
      const std::size_t size = NextBlock(bytes.size());
      feed(bytes.first(size));
      bytes = bytes.subspan(size);
    }
  }

 private:
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::uint64_t state_;
};

std::vector<FrameSeen> ReadFramesSplit(std::span<const std::uint8_t> bytes, Splitter& splitter) {
  KissReader reader;
  FrameRecorder recorder;
  splitter.Split(bytes, [&](std::span<const std::uint8_t> block) { reader.Feed(block, recorder); });
  reader.Finish(recorder);
  return recorder.Frames;
}

// The frames of bytes handed over in one block.
std::vector<FrameSeen> ReadFrames(std::span<const std::uint8_t> bytes) {
  ByteSource whole(bytes);
  return ReadFrames(whole);
}

// A plain byte-at-a-time reader written from the documented rules, as an oracle for the
// optimised one: bytes before the first FEND are dropped, every FEND ends the frame being
// assembled (FENDs in a row delimit nothing), a frame begins with no escape pending, a FESC
// reserves a slot, a pending escape's TFEND or TFESC writes into the last slot written or
// reserved, slots past 512 are counted but not stored, FrameLength stops at 32767, and a frame
// open at the end is cut.
std::vector<FrameSeen> ReferenceFrames(std::span<const std::uint8_t> bytes) {
  std::vector<FrameSeen> frames;
  FrameBuffer buffer;
  int length = 0;
  bool escape = false;
  bool seenFend = false;
  bool inFrame = false;
  auto advance = [&] { length = std::min(length + 1, int{MaxFrameLength}); };
  auto write = [&](std::uint8_t b) {
    if (length >= 1 && length <= FrameSlots) buffer[length] = b;
  };
  for (const std::uint8_t b : bytes) {
    if (!seenFend) {
      seenFend = b == FEND;
      continue;
    }
    if (!inFrame) {
      if (b == FEND) continue;
      inFrame = true;
      length = 0;
      escape = false;
    }
    if (b == FEND) {
      advance();
      write(b);
      frames.push_back({FrameEnd::Complete, static_cast<std::int16_t>(length), escape, buffer});
      inFrame = false;
    } else if (b == FESC) {
      advance();
      escape = true;
    } else if ((b == TFEND || b == TFESC) && escape) {
      write(b == TFEND ? FEND : FESC);
      escape = false;
    } else {
      advance();
      write(b);
    }
  }
  if (inFrame) frames.push_back({FrameEnd::Cut, static_cast<std::int16_t>(length), escape, buffer});
  return frames;
}

// The channel values from the table's own description of each field.
std::array<double, ChannelCount> ReferenceValues(const FrameBuffer& buffer) {
  std::array<double, ChannelCount> values{};
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(ch)];
    const int at = info.Slot;
    const std::uint32_t b0 = buffer[at];
    std::uint32_t pattern = b0;
    double raw = b0;
    if (info.Kind == FieldKind::S16BE) {
      pattern = (b0 << 8) | buffer[at + 1];
      raw = pattern >= 0x8000 ? static_cast<double>(pattern) - 65536.0 : pattern;
    } else if (info.Kind == FieldKind::U16BE) {
      pattern = (b0 << 8) | buffer[at + 1];
      raw = pattern;
    } else if (info.Kind == FieldKind::U32BE) {
      pattern = (b0 << 24) | (std::uint32_t{buffer[at + 1]} << 16) |
                (std::uint32_t{buffer[at + 2]} << 8) | buffer[at + 3];
      raw = pattern;
    }
    double value = raw;
    if (info.Bit >= 0) {
      value = (pattern >> info.Bit) & 1U;
    } else if (info.IsScaled()) {
      value = info.Scale * raw;
      if (info.Offset != 0.0) value += info.Offset;
    }
    values[static_cast<std::size_t>(ch)] = value;
  }
  return values;
}

// The store is 13 MB, too costly to build on every run, so the loaders live as long as the
// process, as the window's does. Before each run they are brought to one known state: every
// slot of the frame buffer written by a long mission frame with unit mark 0, then a time frame
// without "UTC", then a new Open.
std::vector<std::uint8_t> KnownStateLog() {
  // With its closing FEND the frame runs to slot 520, past the buffer's last slot.
  const std::vector<std::uint8_t> info(FrameSlots + 6 - Ax25HeaderLength, 0x00);
  std::vector<std::uint8_t> log;
  AppendKissFrame(log, 0x00, Ax25UiFrame({"CQ", 0}, {MissionCallsign, 0}, info));
  AppendTimeFrame(log, "x");
  return log;
}

// Loader number i (0 to 2) of the process, in the known state.
LoadRun& KnownLoader(std::size_t i) {
  static std::array<LoadRun, 3> loaders;
  static const std::vector<std::uint8_t> log = KnownStateLog();
  LoadRun& loader = loaders.at(i);
  loader.SetDropDuplicates(false);
  loader.BeginOpen();
  LoadLogBytes(loader, log);
  loader.BeginOpen();
  return loader;
}

#define REQUIRE(condition, what)                                      \
  do {                                                                \
    if (!(condition)) return std::string(what) + " (" #condition ")"; \
  } while (false)

#define REQUIRE_OK(expression)                                             \
  do {                                                                     \
    if (std::string broken = (expression); !broken.empty()) return broken; \
  } while (false)

// The same records, counts and state in two loaders.
std::string SameLoads(const LoadRun& a, const LoadRun& b, std::string_view what) {
  const std::string w(what);
  REQUIRE(a.RecordCount() == b.RecordCount(), w + " differ in RecordCount");
  REQUIRE(a.DroppedFrames() == b.DroppedFrames(), w + " differ in frames left out");
  REQUIRE(a.ShortFrames() == b.ShortFrames(), w + " differ in short frames");
  REQUIRE(a.Duplicates() == b.Duplicates(), w + " differ in duplicates");
  REQUIRE(a.UnitText() == b.UnitText(), w + " differ in the unit");
  REQUIRE(a.LastUtcText() == b.LastUtcText(), w + " differ in the last time text");
  for (int n = 1; n <= a.RecordCount(); ++n) {
    const TelemetryRecord& ra = a.Records()[n];
    const TelemetryRecord& rb = b.Records()[n];
    REQUIRE(ra.UtcText == rb.UtcText, w + " differ in a record's time text");
    REQUIRE(ra.UnitText == rb.UnitText, w + " differ in a record's unit");
    REQUIRE(std::memcmp(ra.Values.data(), rb.Values.data(), sizeof ra.Values) == 0,
            w + " differ in a value");
  }
  return {};
}

std::string SameResults(const LoadResult& a, const LoadResult& b, std::string_view what) {
  const std::string w(what);
  REQUIRE(a.Format == b.Format, w + " differ in the format told");
  REQUIRE(a.BytesRead == b.BytesRead, w + " differ in bytes read");
  REQUIRE(a.FramesRead == b.FramesRead, w + " differ in frames read");
  REQUIRE(a.RecordsAdded == b.RecordsAdded, w + " differ in records added");
  REQUIRE(a.FramesDropped == b.FramesDropped, w + " differ in frames left out");
  REQUIRE(a.ShortFrames == b.ShortFrames, w + " differ in short frames");
  REQUIRE(a.Duplicates == b.Duplicates, w + " differ in duplicates");
  REQUIRE(a.BadLines == b.BadLines, w + " differ in bad lines");
  return {};
}

// One source into loader, in one block or in the splitter's blocks.
LoadResult LoadSource(LoadRun& loader, std::span<const std::uint8_t> bytes, SourceFormat format,
                      Splitter* splitter = nullptr) {
  loader.BeginSource({}, format);
  if (splitter == nullptr) {
    loader.Feed(bytes);
  } else {
    splitter->Split(bytes, [&](std::span<const std::uint8_t> block) { loader.Feed(block); });
  }
  return loader.FinishSource();
}

// The choice bytes of the load checks and the logs they stand for.
struct LoadSplit {
  char Separator = '.';
  std::size_t BlockSize = 1;  // 1 to 32 bytes per read
  std::vector<std::span<const std::uint8_t>> Parts;
};

LoadSplit SplitLoadInput(std::span<const std::uint8_t> data) {
  const std::uint8_t mode = data.size() > 0 ? data[0] : 0;
  const std::uint8_t cutA = data.size() > 1 ? data[1] : 0;
  const std::uint8_t cutB = data.size() > 2 ? data[2] : 0;
  const auto body = data.subspan(std::min<std::size_t>(data.size(), 3));
  const int fileCount = 1 + mode % 3;
  LoadSplit split;
  split.Separator = (mode & 0x04) != 0 ? ',' : '.';
  split.BlockSize = 1 + (mode >> 3);
  const std::size_t first = fileCount == 1 ? body.size() : body.size() * cutA / 255;
  const std::size_t second =
      fileCount == 3 ? first + (body.size() - first) * cutB / 255 : body.size();
  split.Parts.push_back(body.subspan(0, first));
  if (fileCount >= 2) split.Parts.push_back(body.subspan(first, second - first));
  if (fileCount == 3) split.Parts.push_back(body.subspan(second));
  return split;
}

// The counts of an Open over several sources, against the loader's own.
std::string CheckOpenCounts(const LoadRun& loader, const std::vector<LoadResult>& results,
                            const LoadSplit& split) {
  REQUIRE(results.size() == split.Parts.size(), "a listed log was skipped");
  int added = 0;
  std::int64_t dropped = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    REQUIRE(results[i].Opened && results[i].Error.empty(), "a good log was not read");
    REQUIRE(results[i].BytesRead == split.Parts[i].size(), "a log was not read to its end");
    added += results[i].RecordsAdded;
    dropped += results[i].FramesDropped;
  }
  const int count = loader.RecordCount();
  REQUIRE(count >= 0 && count <= RecordStore::Size, "RecordCount outside the store");
  REQUIRE(added == count, "records added per log do not sum to RecordCount");
  REQUIRE(dropped == loader.DroppedFrames(), "dropped frames per log do not sum up");
  REQUIRE(dropped == 0 || count == RecordStore::Size, "frames dropped before the store is full");
  REQUIRE(loader.Reader().FrameLength() >= 0 && loader.Reader().FrameLength() <= MaxFrameLength,
          "FrameLength outside 0..32767");
  for (int n = 1; n <= count; ++n) {
    for (const double value : loader.Records()[n].Values) {
      REQUIRE(std::isfinite(value), "a record holds a value that is not finite");
    }
  }
  return {};
}

std::string CheckCsvText(const std::string& csvText, int count) {
  std::size_t lineCount = 0;
  bool fieldsOk = true;
  const bool linesOk = ForEachCrLfLine(csvText, [&](std::string_view line) {
    ++lineCount;
    fieldsOk = fieldsOk && !line.empty() && line.back() == ';' &&
               std::count(line.begin(), line.end(), ';') == ChannelCount;
  });
  REQUIRE(linesOk, "CSV lines are not CR LF lines");
  REQUIRE(lineCount == static_cast<std::size_t>(count) + 1, "CSV line count");
  REQUIRE(fieldsOk, "a CSV line does not hold 159 fields");
  return {};
}

std::string CheckReportText(const std::string& reportText) {
  std::size_t lineCount = 0;
  REQUIRE(ForEachCrLfLine(reportText, [&](std::string_view) { ++lineCount; }),
          "report lines are not CR LF lines");
  REQUIRE(lineCount == static_cast<std::size_t>(ReportLineCount), "report line count");
  return {};
}

// The last record's values as the report shows them.
ValueTexts LastRecordTexts(const LoadRun& loader, char separator) {
  ValueTexts texts;
  const int count = loader.RecordCount();
  if (count > 0) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
      texts[static_cast<std::size_t>(ch)] = FormatChannelValue(
          ch, loader.Records()[count].Values[static_cast<std::size_t>(ch)], separator);
    }
  }
  return texts;
}

// True when every FESC is followed by TFEND or TFESC: no frame then leaves a slot as an earlier
// frame left it, so equal bytes make equal frames wherever they stand.
bool EscapesWellFormed(std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == FESC &&
        (i + 1 == bytes.size() || (bytes[i + 1] != TFEND && bytes[i + 1] != TFESC))) {
      return false;
    }
  }
  return true;
}

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Bytes as a big-endian count, as binary reception times are written.
std::uint64_t BigEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (const std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

// The time text that a reception-time frame's bytes stand for, from the C library's calendar.
std::string ReferenceTimeText(std::span<const std::uint8_t> piece) {
  const std::string_view text = AsText(piece);
  if (text.find("UTC") != std::string_view::npos)
    return std::string(text.substr(0, text.find(';')));
  if (text.size() != 8) return {};
  const std::uint64_t ms = BigEndian(piece);
  if (ms >= 253402300800000ULL) return {};  // past 9999-12-31
  const auto seconds = static_cast<std::time_t>(ms / 1000);
  std::tm t{};
  if (::gmtime_r(&seconds, &t) == nullptr) return "gmtime failed";
  char out[96];  // room for any int the compiler assumes
  std::snprintf(out, sizeof out, "%04d/%02d/%02d %02d:%02d:%02d.%03d UTC", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<int>(ms % 1000));
  return out;
}

// A loopback listener for the live check, made once per process; a connection the check did
// not take is closed before the next input.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~LoopbackListener() {
    if (fd_ >= 0) ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool Listening() const { return fd_ >= 0; }
  const std::string& Port() const { return port_; }
  // The next client, waiting up to a second for it; -1 when none came.
  int Accept() const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  void CloseWaiting() const {
    for (int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); client >= 0;
         client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) {
      ::close(client);
    }
  }

 private:
  int fd_ = -1;
  std::string port_;
};

// The frames a KISS TCP stream holds, as the session records them: bytes before a
// connection's first FEND are no frame, FENDs in a row delimit nothing, and the frame cut by a
// lost connection is dropped.
class StreamFrames {
 public:
  void Feed(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
      if (!seenFend_) {
        seenFend_ = b == FEND;
      } else if (b != FEND) {
        current_.push_back(b);
      } else if (!current_.empty()) {
        Frames.push_back(std::move(current_));
        current_.clear();
      }
    }
  }
  void Drop() {
    seenFend_ = false;
    current_.clear();
  }
  std::vector<std::vector<std::uint8_t>> Frames;

 private:
  bool seenFend_ = false;
  std::vector<std::uint8_t> current_;
};

}  // namespace

std::string CheckLoadPath(std::span<const std::uint8_t> data) {
  const LoadSplit split = SplitLoadInput(data);
  LoadRun& loader = KnownLoader(0);
  std::vector<LoadResult> results;
  for (const auto& part : split.Parts) results.push_back(LoadLogBytes(loader, part));
  REQUIRE_OK(CheckOpenCounts(loader, results, split));
  const int count = loader.RecordCount();

  // The optimised reader against the rules read byte by byte (block boundaries are the split
  // target's part).
  const auto first = split.Parts.front();
  const auto expected = ReferenceFrames(first);
  REQUIRE(ReadFrames(first) == expected, "the reader differs from the byte-at-a-time rules");
  // The decoder against the table over the first frames: the fuzzer varies their bytes, and
  // decoding every frame twice would halve the inputs tried.
  for (std::size_t i = 0; i < std::min<std::size_t>(expected.size(), 4); ++i) {
    const FrameSeen& frame = expected[i];
    std::array<double, ChannelCount> values{};
    DecodeTelemetryFrame(frame.Buffer, values);
    const auto reference = ReferenceValues(frame.Buffer);
    REQUIRE(std::memcmp(values.data(), reference.data(), sizeof values) == 0,
            "DecodeTelemetryFrame differs from the channel table");
  }

  // Both exports of the fixed shape.
  REQUIRE_OK(CheckCsvText(FormatCsv(loader.Records(), count, split.Separator), count));
  REQUIRE_OK(CheckReportText(
      FormatTlmReport(loader.UnitText(), LastRecordTexts(loader, split.Separator))));
  return {};
}

std::string CheckLoadFiles(std::span<const std::uint8_t> data) {
  const LoadSplit split = SplitLoadInput(data);
  const fs::path& folder = Scratch().Fresh();
  std::vector<std::string> list;
  for (std::size_t i = 0; i < split.Parts.size(); ++i) {
    list.push_back((folder / ("pass" + std::to_string(i + 1) + ".kss")).string());
    REQUIRE(WriteBytes(list.back(), split.Parts[i]), "cannot set up the log files");
  }

  // The whole Open from files, as the window and the command-line tool run it.
  LoadRun& loader = KnownLoader(0);
  REQUIRE_OK(CheckOpenCounts(loader, LoadListedFiles(loader, list), split));
  REQUIRE(loader.CurrentFile() == list.back(), "CurrentFile is not the last listed log");
  const int count = loader.RecordCount();

  // The same bytes from memory give the same store and the same reader state.
  LoadRun& fromMemory = KnownLoader(1);
  for (const auto& part : split.Parts) LoadLogBytes(fromMemory, part);
  REQUIRE_OK(SameLoads(loader, fromMemory, "file and memory loads"));
  REQUIRE(fromMemory.Reader().FrameLength() == loader.Reader().FrameLength(),
          "memory and file loads differ in FrameLength");

  // A file read in small blocks gives the frames of the bytes in one block.
  {
    const int fd = ::open(list.front().c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(fd >= 0, "cannot reopen the first log");
    ByteSource small(fd, split.BlockSize);
    const auto framesSmall = ReadFrames(small);
    ::close(fd);
    REQUIRE(framesSmall == ReadFrames(split.Parts.front()),
            "read blocks of a file change the frames read");
  }

  // Both exports beside the last log: complete files, nothing else left.
  const ExportResult csv =
      ExportCsvFile(loader.CurrentFile(), loader.Records(), count, split.Separator);
  REQUIRE(csv.Written(), "the CSV file was not written: " + csv.Error);
  REQUIRE(csv.Error.empty(), "a written CSV file carries an error");
  const std::string csvText = ReadText(csv.Path);
  REQUIRE(csvText == FormatCsv(loader.Records(), count, split.Separator), "CSV file differs");
  REQUIRE_OK(CheckCsvText(csvText, count));

  const ValueTexts texts = LastRecordTexts(loader, split.Separator);
  const ExportResult tlm = ExportTlmReport(loader.CurrentFile(), loader.UnitText(), texts);
  REQUIRE(tlm.Written(), "the report was not written: " + tlm.Error);
  const std::string tlmText = ReadText(tlm.Path);
  REQUIRE(tlmText == FormatTlmReport(loader.UnitText(), texts), "report file differs");
  REQUIRE_OK(CheckReportText(tlmText));

  std::set<std::string> expected(list.begin(), list.end());
  expected.insert(csv.Path);
  expected.insert(tlm.Path);
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path().string());
  REQUIRE(present == expected, "the export folder holds other files (a temporary left over?)");
  return {};
}

std::string CheckSplitFeeding(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return {};
  const std::uint64_t seed = data[0] | (std::uint64_t{data[1]} << 8);
  const std::uint8_t options = data[2];
  const bool drop = (options & 0x01) != 0;
  const SourceFormat format = (options & 0x02) != 0 ? SourceFormat::Kiss : SourceFormat::Unknown;
  const auto body = data.subspan(3);

  LoadRun& whole = KnownLoader(0);
  LoadRun& split = KnownLoader(1);
  whole.SetDropDuplicates(drop);
  split.SetDropDuplicates(drop);
  Splitter splitter(seed);

  const LoadResult first = LoadSource(whole, body, format);
  REQUIRE(first.BytesRead == body.size(), "a source was not read to its end");
  REQUIRE_OK(SameResults(first, LoadSource(split, body, format, &splitter),
                         "one block and random blocks"));
  REQUIRE_OK(SameLoads(whole, split, "one block and random blocks"));
  REQUIRE(ReadFramesSplit(body, splitter) == ReadFrames(body),
          "the reader's frames depend on the blocks it is fed");

  // The same bytes again, as the next source of the Open: every mission frame that the first
  // source took is seen again, unless a frame depends on what an earlier one left in the buffer.
  const LoadResult second = LoadSource(whole, body, format);
  REQUIRE_OK(SameResults(second, LoadSource(split, body, format, &splitter),
                         "one block and random blocks in a second source"));
  REQUIRE_OK(SameLoads(whole, split, "one block and random blocks over two sources"));
  const bool comparable = first.Format == SourceFormat::SatnogsExport || EscapesWellFormed(body);
  if (comparable && whole.RecordCount() < RecordStore::Size) {
    const std::int64_t taken = first.RecordsAdded + (drop ? first.Duplicates : 0);
    REQUIRE(second.Duplicates == taken, "a frame read again is not told as a duplicate");
    REQUIRE(second.RecordsAdded == (drop ? 0 : taken),
            drop ? "a duplicate became a record" : "a duplicate was dropped");
  }
  return {};
}

std::string CheckSatnogsExport(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return {};
  const bool drop = (data[0] & 0x01) != 0;
  Splitter splitter(data[0] | (std::uint64_t{data[1]} << 8));
  const auto body = data.subspan(2);

  // A text that does not begin like an export is read as one all the same.
  const bool bom = body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF;
  const bool told = LooksLikeSatnogsExport(body.subspan(bom ? 3 : 0));
  const SourceFormat format = told ? SourceFormat::Unknown : SourceFormat::SatnogsExport;

  // The KISS log of the same frames, line by line.
  std::vector<std::uint8_t> kiss;
  std::int64_t badLines = 0;
  std::int64_t goodLines = 0;
  std::string_view rest = AsText(body.subspan(told && bom ? 3 : 0));
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.size() > MaxSatnogsLineLength) {
      ++badLines;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    const auto frame = ParseSatnogsLine(line);
    if (!frame) {
      ++badLines;
      continue;
    }
    REQUIRE(!frame->Bytes.empty(), "a SatNOGS line gave an empty frame");
    REQUIRE(ParseReceptionTime(FormatReceptionTime(frame->Time)) == frame->Time,
            "a SatNOGS time does not read back from its text");
    AppendTimeFrame(kiss, FormatReceptionTime(frame->Time));
    AppendKissFrame(kiss, 0x00, frame->Bytes);
    ++goodLines;
  }

  LoadRun& whole = KnownLoader(0);
  LoadRun& split = KnownLoader(1);
  LoadRun& expected = KnownLoader(2);
  for (LoadRun* loader : {&whole, &split, &expected}) loader->SetDropDuplicates(drop);
  const LoadResult result = LoadSource(whole, body, format);
  const LoadResult reference = LoadSource(expected, kiss, SourceFormat::Kiss);
  REQUIRE(result.Format == SourceFormat::SatnogsExport, "an export was not read as one");
  REQUIRE(result.BytesRead == body.size(), "an export was not read to its end");
  REQUIRE(result.BadLines == badLines, "bad lines miscounted");
  REQUIRE(result.FramesRead == 2 * goodLines, "a good line did not give two frames");
  REQUIRE(result.RecordsAdded == reference.RecordsAdded, "records differ from the KISS log's");
  REQUIRE(result.ShortFrames == reference.ShortFrames, "short frames differ from the KISS log's");
  REQUIRE(result.Duplicates == reference.Duplicates, "duplicates differ from the KISS log's");
  REQUIRE_OK(SameLoads(whole, expected, "an export and the KISS log of its frames"));
  REQUIRE_OK(SameResults(result, LoadSource(split, body, format, &splitter),
                         "an export in one block and in random blocks"));
  REQUIRE_OK(SameLoads(whole, split, "an export in one block and in random blocks"));
  return {};
}

std::string CheckBinaryTimes(std::span<const std::uint8_t> data) {
  if (data.empty()) return {};
  Splitter splitter(data[0]);
  auto rest = data.subspan(1);

  // Each piece's time frame, then a mission frame made distinct by its number.
  std::vector<std::uint8_t> log;
  std::vector<std::span<const std::uint8_t>> pieces;
  InfoField info{};
  info[InfoIndexOfSlot(UnitMarkSlot)] = UnitAMark;
  // Up to 64 pieces: each brings a mission frame to decode, and more would repeat the work.
  constexpr std::size_t MaxPieces = 64;
  while (!rest.empty() && pieces.size() < MaxPieces) {
    const std::size_t length = std::min<std::size_t>(rest[0] % 16, rest.size() - 1);
    pieces.push_back(rest.subspan(1, length));
    rest = rest.subspan(1 + length);
    AppendKissFrame(log, ReceptionTimeCommand, pieces.back());
    info[0] = static_cast<std::uint8_t>(pieces.size());
    info[1] = static_cast<std::uint8_t>(pieces.size() >> 8);
    AppendKissFrame(log, 0x00, Ax25UiFrame({"CQ", 0}, {MissionCallsign, 0}, info));
  }

  LoadRun& whole = KnownLoader(0);
  LoadRun& split = KnownLoader(1);
  LoadSource(whole, log, SourceFormat::Unknown);
  LoadSource(split, log, SourceFormat::Unknown, &splitter);
  REQUIRE_OK(SameLoads(whole, split, "time frames in one block and in random blocks"));
  const std::size_t count = std::min<std::size_t>(pieces.size(), RecordStore::Size);
  REQUIRE(static_cast<std::size_t>(whole.RecordCount()) == count, "a mission frame was lost");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& text = whole.Records()[static_cast<int>(i) + 1].UtcText;
    REQUIRE(text == ReferenceTimeText(pieces[i]), "a record carries the wrong time text");
    if (pieces[i].size() != 8 || text.empty() ||
        AsText(pieces[i]).find("UTC") != std::string_view::npos) {
      continue;
    }
    // A binary time is exact to the millisecond, in both text forms.
    const std::uint64_t ms = BigEndian(pieces[i]);
    const auto time = ParseReceptionTime(text);
    REQUIRE(time && static_cast<std::uint64_t>(time->time_since_epoch().count()) == ms,
            "a binary time's text does not read back to its milliseconds");
    const std::string iso = FormatIsoUtc(*time);
    std::string fromText = text.substr(0, 23);
    std::replace(fromText.begin(), fromText.end(), '/', '-');
    fromText[10] = 'T';
    REQUIRE(iso == fromText + "Z", "ISO and log time texts differ");
  }
  return {};
}

std::string CheckLiveSession(std::span<const std::uint8_t> data) {
  if (data.size() < 3) return {};
  static const LoopbackListener listener;
  REQUIRE(listener.Listening(), "no loopback listener");
  listener.CloseWaiting();
  const bool earlierLog = (data[0] & 0x01) != 0;
  const bool drop = (data[0] & 0x02) != 0;
  Splitter splitter(data[1] | (std::uint64_t{data[2]} << 8) | (std::uint64_t{data[0]} << 16));
  const auto body = data.subspan(3);

  // A record log of an earlier session: the session starts with its records.
  const fs::path log = Scratch().Fresh() / "rec.kss";
  std::vector<std::uint8_t> earlier;
  if (earlierLog) {
    InfoField info{};
    info[InfoIndexOfSlot(UnitMarkSlot)] = UnitBMark;
    for (std::uint8_t i = 0; i < 3; ++i) {
      AppendTimeFrame(earlier, "2014/05/10 12:00:0" + std::to_string(i) + ".000 UTC");
      info[40] = i;
      AppendKissFrame(earlier, 0x00, Ax25UiFrame({"CQ", 0}, {MissionCallsign, 0}, info));
    }
    REQUIRE(WriteBytes(log, earlier), "cannot set up the earlier record log");
  }

  LoadRun& live = KnownLoader(0);
  live.SetDropDuplicates(drop);
  LiveOptions options;
  options.Host = "127.0.0.1";
  options.Port = listener.Port();
  options.RecordLogPath = log.string();
  options.FirstRetryPause = std::chrono::milliseconds(1);
  options.MaxRetryPause = std::chrono::milliseconds(1);
  std::int64_t tick = 0;
  options.WallClock = [&tick] {
    using namespace std::chrono;
    return sys_days(2024y / 3 / 9) + milliseconds(++tick);
  };
  KissTcpSession session(live, options, nullptr);
  LiveClock::time_point now{};
  REQUIRE(session.Start(now).empty(), "the record log was not opened");
  while (session.ReadingRecordLog()) session.Service(now);
  REQUIRE(live.RecordCount() == (earlierLog ? 3 : 0), "the record log's records were not read");

  // Services the session until its descriptor is quiet; true when cond came to hold.
  const auto serviceUntil = [&](auto cond) {
    for (int turn = 0; turn < 1000 && !cond(); ++turn) {
      pollfd p{session.Descriptor(), static_cast<short>(session.WantsWrite() ? POLLOUT : POLLIN),
               0};
      if (p.fd >= 0) ::poll(&p, 1, 100);
      session.Service(now);
    }
    return cond();
  };
  const auto connect = [&]() -> int {
    now += std::chrono::milliseconds(2);  // past the pause
    session.Service(now);
    const int peer = listener.Accept();
    if (peer < 0) return -1;
    return serviceUntil([&] { return session.State() == LinkState::Connected; }) ? peer : -1;
  };

  StreamFrames oracle;
  int peer = connect();
  REQUIRE(peer >= 0, "the session did not connect");
  std::string broken;
  splitter.Split(body, [&](std::span<const std::uint8_t> piece) {
    if (!broken.empty()) return;
    const std::uint64_t expected = live.Counts().BytesRead + piece.size();
    std::size_t sent = 0;
    while (sent < piece.size()) {
      const ssize_t n = ::send(peer, piece.data() + sent, piece.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    oracle.Feed(piece);
    if (sent != piece.size() ||
        !serviceUntil([&] { return live.Counts().BytesRead >= expected; })) {
      broken = "the session did not read what was sent";
      return;
    }
    if (!splitter.OneIn(6)) return;
    // The connection drops: its cut frame is lost, the session connects again.
    ::close(peer);
    oracle.Drop();
    if (!serviceUntil([&] { return session.State() == LinkState::Disconnected; })) {
      broken = "a lost connection was not noticed";
      peer = -1;
      return;
    }
    peer = connect();
    if (peer < 0) broken = "the session did not connect again";
  });
  session.Stop();
  if (peer >= 0) ::close(peer);
  listener.CloseWaiting();
  REQUIRE(broken.empty(), broken);

  const std::int64_t received = static_cast<std::int64_t>(oracle.Frames.size());
  std::int64_t tooLong = 0;
  for (const auto& frame : oracle.Frames) tooLong += frame.size() > KissReader::MaxRawFrame ? 1 : 0;
  const LiveCounts& counts = session.Counts();
  REQUIRE(counts.FramesReceived == received, "frames received differ from the stream's");
  REQUIRE(counts.FramesTooLong == tooLong, "frames too long miscounted");
  REQUIRE(counts.FramesRecorded == received - tooLong, "a whole frame was not recorded");
  REQUIRE(counts.FramesNotRecorded == tooLong, "frames not recorded miscounted");

  // The log holds the earlier log, then each frame whole as it came, after its time frame.
  const std::string text = ReadText(log);
  REQUIRE(text.compare(0, earlier.size(), AsText(earlier)) == 0, "the earlier log was changed");
  StreamFrames logged;
  logged.Feed({reinterpret_cast<const std::uint8_t*>(text.data()) + earlier.size(),
               text.size() - earlier.size()});
  REQUIRE(logged.Frames.size() == 2 * static_cast<std::size_t>(received - tooLong),
          "the record log does not hold a time frame and a frame for each frame");
  std::size_t k = 0;
  for (const auto& frame : oracle.Frames) {
    if (frame.size() > KissReader::MaxRawFrame) continue;
    REQUIRE(logged.Frames[2 * k].front() == ReceptionTimeCommand, "a frame lacks its time frame");
    REQUIRE(logged.Frames[2 * k + 1] == frame, "a recorded frame differs from the one received");
    ++k;
  }

  // Read back, the log gives the records the session showed, unless a frame depends on what an
  // earlier one left in the buffer (the time frames of the log stand between them).
  LoadRun& back = KnownLoader(1);
  back.SetDropDuplicates(drop);
  const LoadResult result = LoadLogFile(back, log.string());
  REQUIRE(result.Opened && result.Error.empty(), "the record log cannot be read back");
  if (EscapesWellFormed(body) && live.RecordCount() < RecordStore::Size) {
    REQUIRE_OK(SameLoads(live, back, "the live session and its record log"));
  }
  return {};
}

std::string CheckSettings(std::span<const std::uint8_t> data) {
  const std::string_view text = AsText(data);
  const Settings settings = ReadSettingsFile(text);

  if (settings.ImagePath) {
    const std::string& path = *settings.ImagePath;
    REQUIRE(path.find_first_of("\r\n") == std::string::npos, "IMAGE_PATH holds a line end");
    REQUIRE(path.empty() || (path.front() != ' ' && path.back() != ' '),
            "IMAGE_PATH keeps blanks at an end");
    REQUIRE(text.find(path) != std::string_view::npos, "IMAGE_PATH is not text of the file");
  }

  // Later lines win, and a line after everything else is read as written.
  std::string more(text);
  more += "\r\nimage_path = /later/ \r\nSCREENSHOT=yes";
  const Settings later = ReadSettingsFile(more);
  REQUIRE(later.ImagePath == std::optional<std::string>("/later/"), "a later IMAGE_PATH lost");
  REQUIRE(later.ShowSnapshotButton == std::optional<bool>(true), "a later SCREENSHOT lost");

  // Lines before the text change only what the text leaves unset.
  std::string before = "IMAGE_PATH=/first/\r\nSCREENSHOT=NO\r\n";
  before += text;
  const Settings earlier = ReadSettingsFile(before);
  REQUIRE(earlier.ImagePath == (settings.ImagePath ? settings.ImagePath : "/first/"),
          "an earlier IMAGE_PATH line changes the outcome");
  REQUIRE(earlier.ShowSnapshotButton ==
              (settings.ShowSnapshotButton ? settings.ShowSnapshotButton : false),
          "an earlier SCREENSHOT line changes the outcome");
  return {};
}

std::string CheckSettingsFile(std::span<const std::uint8_t> data) {
  const Settings settings = ReadSettingsFile(AsText(data));
  const fs::path path = Scratch().Fresh() / "conf.ini";
  REQUIRE(WriteBytes(path, data), "cannot set up conf.ini");
  const Settings fromFile = ReadSettingsFileAt(path);
  REQUIRE(fromFile.ImagePath == settings.ImagePath, "file and text differ in IMAGE_PATH");
  REQUIRE(fromFile.ShowSnapshotButton == settings.ShowSnapshotButton,
          "file and text differ in SCREENSHOT");
  return {};
}

namespace {

// Where each line of a limits text starts, as the parser splits them: at CR LF, a lone CR or a
// lone LF; a line end at the very end starts no line.
std::vector<std::size_t> LineStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t start = 0;
  while (start < text.size()) {
    starts.push_back(start);
    const std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) break;
    start = brk + 1;
    if (text[brk] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return starts;
}

// The channels a header line "[NAME]" of the text names, found without the parser: blanks
// trimmed, the name matched without regard to case.
std::array<bool, ChannelCount> HeaderChannels(std::string_view text) {
  std::array<bool, ChannelCount> named{};
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto trim = [](std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
  };
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (const std::size_t start : LineStarts(text)) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view line = trim(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
    const std::string_view name = trim(line.substr(1, line.size() - 2));
    for (int c = 0; c < ChannelCount; ++c) {
      const std::string_view channel = ChannelTable[static_cast<std::size_t>(c)].Name;
      named[static_cast<std::size_t>(c)] =
          named[static_cast<std::size_t>(c)] ||
          (channel.size() == name.size() &&
           std::equal(channel.begin(), channel.end(), name.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); }));
    }
  }
  return named;
}

bool SameSection(const ChannelLimits* a, const ChannelLimits* b) {
  return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
}

std::string CheckProblemLines(const LimitsReadResult& result, const std::string& file,
                              std::size_t lines) {
  for (const LimitsProblem& p : result.Problems) {
    REQUIRE(p.File == file, "a problem names another file");
    REQUIRE(p.Line >= 1 && static_cast<std::size_t>(p.Line) <= lines,
            "a problem names a line the text does not have: " + FormatLimitsProblem(p));
    REQUIRE(!p.Message.empty(), "a problem without a message");
  }
  REQUIRE(result.Problems.size() <= static_cast<std::size_t>(MaxListedProblems) + 1,
          "more problems listed than the most");
  return {};
}

}  // namespace

std::string CheckLimitsText(std::span<const std::uint8_t> data) {
  const std::string_view text = AsText(data);
  const std::vector<std::size_t> starts = LineStarts(text);
  const LimitsReadResult whole = ParseLimitsText(text, "limits.ini");
  REQUIRE_OK(CheckProblemLines(whole, "limits.ini", starts.size()));
  const std::array<bool, ChannelCount> named = HeaderChannels(text);
  int limited = 0;
  for (int c = 0; c < ChannelCount; ++c) {
    const ChannelLimits* section = whole.Table.Find(c);
    REQUIRE((section != nullptr) == named[static_cast<std::size_t>(c)],
            std::string(ChannelTable[static_cast<std::size_t>(c)].Name) +
                (section ? " has a section no header names" : " lost the section of its header"));
    if (section == nullptr) continue;
    REQUIRE(LimitsFit(c, *section), "a section that does not fit its channel");
    limited += section->Empty() ? 0 : 1;
  }
  REQUIRE(whole.Table.LimitedChannelCount() == limited, "the channels with limits miscounted");

  // A few splits into the program's file and the user's, at line starts.
  std::vector<std::size_t> splits;
  for (std::size_t i = 1; i < 8; ++i) {
    const std::size_t line = i * starts.size() / 8;
    if (line > 0) splits.push_back(starts[line]);
  }
  if (starts.size() > 1) splits.push_back(starts[1 + data.size() % (starts.size() - 1)]);
  for (const std::size_t at : splits) {
    const std::string_view first = text.substr(0, at);
    const std::string_view second = text.substr(at);
    const LimitsReadResult program = ParseLimitsText(first, "program");
    const LimitsReadResult user = ParseLimitsText(second, "user");
    REQUIRE_OK(CheckProblemLines(program, "program", LineStarts(first).size()));
    REQUIRE_OK(CheckProblemLines(user, "user", LineStarts(second).size()));
    LimitsTable merged = program.Table;
    merged.Overlay(user.Table);
    for (int c = 0; c < ChannelCount; ++c) {
      const ChannelLimits* own = user.Table.Find(c);
      if (own == nullptr) {
        REQUIRE(SameSection(merged.Find(c), program.Table.Find(c)),
                "a section of the program's file lost where the user's has none");
        continue;
      }
      REQUIRE(SameSection(merged.Find(c), own), "the user's section does not win");
      if (program.Table.Find(c) == nullptr) {
        REQUIRE(SameSection(whole.Table.Find(c), own),
                "a channel only the user's part names differs from the whole text's");
      }
    }
  }
  return {};
}

}  // namespace kelvaron::fuzz
