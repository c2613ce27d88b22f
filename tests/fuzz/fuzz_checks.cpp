#include "tests/fuzz/fuzz_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "config/settings.h"
#include "export/csv_export.h"
#include "export/tlm_report.h"
#include "loader/ax25_frame.h"
#include "loader/kiss_writer.h"
#include "loader/log_loader.h"
#include "telemetry/decode.h"
#include "telemetry/value_format.h"

namespace kelvaron::fuzz {

namespace fs = std::filesystem;

namespace {

// One scratch folder per process, on a RAM disk when there is one: the target writes files on
// every run.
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

// Splits text at CR LF; the text must end with CR LF and hold no other CR or LF.
bool SplitCrLfLines(const std::string& text, std::vector<std::string_view>& lines) {
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    if (end == std::string_view::npos) return false;
    const auto line = rest.substr(0, end);
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    lines.push_back(line);
    rest.remove_prefix(end + 2);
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
  std::vector<FrameSeen> Frames;
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override {
    Frames.push_back({end, reader.FrameLength, reader.EscapePending, reader.Buffer});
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

// The store is 13 MB, too costly to build on every run, so the two loaders live as long as the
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

LogLoader& KnownLoader(LogLoader& loader) {
  static const std::vector<std::uint8_t> log = KnownStateLog();
  loader.BeginOpen();
  loader.LoadLogBytes(log);
  loader.BeginOpen();
  return loader;
}

#define REQUIRE(condition, what)                                      \
  do {                                                                \
    if (!(condition)) return std::string(what) + " (" #condition ")"; \
  } while (false)

}  // namespace

std::string CheckLoadPath(std::span<const std::uint8_t> data) {
  const std::uint8_t mode = data.size() > 0 ? data[0] : 0;
  const std::uint8_t cutA = data.size() > 1 ? data[1] : 0;
  const std::uint8_t cutB = data.size() > 2 ? data[2] : 0;
  const auto body = data.subspan(std::min<std::size_t>(data.size(), 3));
  const int fileCount = 1 + mode % 3;
  const char separator = (mode & 0x04) != 0 ? ',' : '.';
  const std::size_t blockSize = 1 + (mode >> 3);  // 1 to 32 bytes per read

  std::vector<std::span<const std::uint8_t>> parts;
  const std::size_t first = fileCount == 1 ? body.size() : body.size() * cutA / 255;
  const std::size_t second =
      fileCount == 3 ? first + (body.size() - first) * cutB / 255 : body.size();
  parts.push_back(body.subspan(0, first));
  if (fileCount >= 2) parts.push_back(body.subspan(first, second - first));
  if (fileCount == 3) parts.push_back(body.subspan(second));

  const fs::path& folder = Scratch().Fresh();
  std::vector<std::string> list;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    list.push_back((folder / ("pass" + std::to_string(i + 1) + ".kss")).string());
    REQUIRE(WriteBytes(list.back(), parts[i]), "cannot set up the log files");
  }

  // The whole Open from files, as the window and the command-line tool run it.
  static LogLoader fileLoader;
  LogLoader& loader = KnownLoader(fileLoader);
  const std::vector<LoadResult> results = loader.LoadListedFiles(list);
  REQUIRE(results.size() == list.size(), "a listed file was skipped");

  int added = 0;
  std::int64_t dropped = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    REQUIRE(results[i].Opened && results[i].Error.empty(), "a good log was not read");
    REQUIRE(results[i].BytesRead == parts[i].size(), "a log was not read to its end");
    added += results[i].RecordsAdded;
    dropped += results[i].FramesDropped;
  }
  const int count = loader.RecordCount();
  REQUIRE(count >= 0 && count <= RecordStore::Size, "RecordCount outside the store");
  REQUIRE(added == count, "records added per file do not sum to RecordCount");
  REQUIRE(dropped == loader.DroppedFrames(), "dropped frames per file do not sum up");
  REQUIRE(dropped == 0 || count == RecordStore::Size, "frames dropped before the store is full");
  REQUIRE(loader.Reader().FrameLength >= 0 && loader.Reader().FrameLength <= MaxFrameLength,
          "FrameLength outside 0..32767");
  REQUIRE(loader.CurrentFile() == list.back(), "CurrentFile is not the last listed log");
  for (int n = 1; n <= count; ++n) {
    for (const double value : loader.Records()[n].Values) {
      REQUIRE(std::isfinite(value), "a record holds a value that is not finite");
    }
  }

  // The same bytes from memory give the same store and the same reader state.
  static LogLoader memoryLoader;
  LogLoader& fromMemory = KnownLoader(memoryLoader);
  for (const auto& part : parts) fromMemory.LoadLogBytes(part);
  REQUIRE(fromMemory.RecordCount() == count, "memory and file loads differ in RecordCount");
  REQUIRE(fromMemory.DroppedFrames() == dropped, "memory and file loads differ in drops");
  REQUIRE(fromMemory.UnitText() == loader.UnitText(), "memory and file loads differ in unit");
  REQUIRE(fromMemory.LastUtcText() == loader.LastUtcText(), "memory and file differ in time");
  REQUIRE(fromMemory.Reader().FrameLength == loader.Reader().FrameLength,
          "memory and file loads differ in FrameLength");
  for (int n = 1; n <= count; ++n) {
    const TelemetryRecord& a = loader.Records()[n];
    const TelemetryRecord& b = fromMemory.Records()[n];
    REQUIRE(a.UtcText == b.UtcText, "memory and file loads differ in a time text");
    REQUIRE(std::memcmp(a.Values.data(), b.Values.data(), sizeof a.Values) == 0,
            "memory and file loads differ in a value");
  }

  // Tiny read blocks put block boundaries inside frames and escapes; the frames must not change.
  {
    const int fd = ::open(list.front().c_str(), O_RDONLY | O_CLOEXEC);
    REQUIRE(fd >= 0, "cannot reopen the first log");
    ByteSource small(fd, blockSize);
    const auto framesSmall = ReadFrames(small);
    ::close(fd);
    ByteSource whole(parts.front());
    const auto framesWhole = ReadFrames(whole);
    REQUIRE(framesSmall == framesWhole, "block boundaries change the frames read");
    const auto expected = ReferenceFrames(parts.front());
    REQUIRE(framesWhole == expected, "the reader differs from the byte-at-a-time rules");
    for (const FrameSeen& frame : expected) {
      std::array<double, ChannelCount> values{};
      DecodeTelemetryFrame(frame.Buffer, values);
      const auto reference = ReferenceValues(frame.Buffer);
      REQUIRE(std::memcmp(values.data(), reference.data(), sizeof values) == 0,
              "DecodeTelemetryFrame differs from the channel table");
    }
  }

  // Both exports beside the last log: complete files of the fixed shape, nothing else left.
  const ExportResult csv = ExportCsvFile(loader.CurrentFile(), loader.Records(), count, separator);
  REQUIRE(csv.Written(), "the CSV file was not written: " + csv.Error);
  REQUIRE(csv.Error.empty(), "a written CSV file carries an error");
  const std::string csvText = ReadText(csv.Path);
  REQUIRE(csvText == FormatCsv(loader.Records(), count, separator), "CSV file differs");
  std::vector<std::string_view> lines;
  REQUIRE(SplitCrLfLines(csvText, lines), "CSV lines are not CR LF lines");
  REQUIRE(lines.size() == static_cast<std::size_t>(count) + 1, "CSV line count");
  for (const auto line : lines) {
    REQUIRE(std::count(line.begin(), line.end(), ';') == ChannelCount && line.back() == ';',
            "a CSV line does not hold 159 fields");
  }

  ValueTexts texts;
  if (count > 0) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
      texts[static_cast<std::size_t>(ch)] = FormatChannelValue(
          ch, loader.Records()[count].Values[static_cast<std::size_t>(ch)], separator);
    }
  }
  const ExportResult tlm = ExportTlmReport(loader.CurrentFile(), loader.UnitText(), texts);
  REQUIRE(tlm.Written(), "the report was not written: " + tlm.Error);
  const std::string tlmText = ReadText(tlm.Path);
  REQUIRE(tlmText == FormatTlmReport(loader.UnitText(), texts), "report file differs");
  lines.clear();
  REQUIRE(SplitCrLfLines(tlmText, lines), "report lines are not CR LF lines");
  REQUIRE(lines.size() == static_cast<std::size_t>(ReportLineCount), "report line count");

  std::set<std::string> expected(list.begin(), list.end());
  expected.insert(csv.Path);
  expected.insert(tlm.Path);
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(folder)) present.insert(entry.path().string());
  REQUIRE(present == expected, "the export folder holds other files (a temporary left over?)");
  return {};
}

std::string CheckSettings(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const Settings settings = ReadSettingsFile(text);

  if (settings.ImagePath) {
    const std::string& path = *settings.ImagePath;
    REQUIRE(path.find_first_of("\r\n") == std::string::npos, "IMAGE_PATH holds a line end");
    REQUIRE(path.empty() || (path.front() != ' ' && path.back() != ' '),
            "IMAGE_PATH keeps blanks at an end");
    REQUIRE(text.find(path) != std::string_view::npos, "IMAGE_PATH is not text of the file");
  }

  // The file gives what the text gives.
  const fs::path path = Scratch().Fresh() / "conf.ini";
  REQUIRE(WriteBytes(path, data), "cannot set up conf.ini");
  const Settings fromFile = ReadSettingsFileAt(path);
  REQUIRE(fromFile.ImagePath == settings.ImagePath, "file and text differ in IMAGE_PATH");
  REQUIRE(fromFile.ShowSnapshotButton == settings.ShowSnapshotButton,
          "file and text differ in SCREENSHOT");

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

}  // namespace kelvaron::fuzz
