#include "loader/log_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "loader/kiss_writer.h"
#include "loader/satnogs.h"
#include "telemetry/decode.h"

namespace kelvaron {

namespace {

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

// Opens a log for reading, or says why it cannot be read. Directories and other non-regular
// files (FIFOs would block) are refused before they are opened.
int OpenLog(const std::string& path, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) {
    error = ec.message();
    return -1;
  }
  if (std::filesystem::is_directory(status)) {
    error = "is a directory";
    return -1;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) error = ErrnoText(errno);
  return fd;
}

constexpr std::uint8_t Utf8Bom[] = {0xEF, 0xBB, 0xBF};

bool HasBom(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && std::equal(bytes.begin(), bytes.begin() + 3, std::begin(Utf8Bom));
}

// Enough of a source's first bytes to tell its format.
constexpr std::size_t HeadLength = SatnogsSignatureLength + 3;

// Times outside years 1970 to 9999 cannot be written in the text form.
constexpr std::uint64_t MaxBinaryTimeMs = 253402300800000ULL;

// Whether the source address text contains the mission callsign, as a search in
// SourceAddressText() would tell, but from the slots themselves: this runs for every frame of
// a log. The callsign has no blank and the "-SSID" part no letter, so it can only stand at the
// first or second of the six callsign characters; a character is its slot's byte shifted right
// by one bit, so bit 0 of each byte is left out of the comparison.
bool HasMissionSource(const KissReader& reader) {
  static_assert(MissionCallsign.size() == 5);
  constexpr auto Pattern = [] {
    std::uint64_t pattern = 0;
    for (std::size_t i = 0; i < MissionCallsign.size(); ++i) {
      pattern |= std::uint64_t{static_cast<std::uint8_t>(MissionCallsign[i] << 1)} << (8 * i);
    }
    return pattern;
  }();
  constexpr std::uint64_t Mask = 0xFEFEFEFEFEULL;
  std::uint64_t slots = 0;  // slots 9 to 14 (and 15, 16), the first in the lowest byte
  for (int i = 0; i < 6; ++i) slots |= std::uint64_t{reader.Buffer[9 + i]} << (8 * i);
  return (slots & Mask) == Pattern || ((slots >> 8) & Mask) == Pattern;
}

// Copies a time frame's text. Short texts, the usual ones, go as four 16-byte moves: a plain
// memcpy of a varying length costs more than the rest of the frame's treatment.
void CopyTimeText(char* to, const std::uint8_t* from, std::size_t length) {
  constexpr std::size_t Short = 64;
#if defined(__SSE2__)
  if (length <= Short) {
    for (std::size_t i = 0; i < Short; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    }
    return;
  }
#endif
  std::memcpy(to, from, length);
}

}  // namespace

void LogLoader::BeginOpen() {
  recordCount_ = 0;
  droppedFrames_ = 0;
  shortFrames_ = 0;
  duplicates_ = 0;
  seen_.Clear();
  stopRequested_ = false;
}

std::vector<LoadResult> LogLoader::LoadListedFiles(const std::vector<std::string>& list) {
  std::vector<LoadResult> results;
  results.reserve(list.size());
  for (const std::string& entry : list) {
    if (stopRequested_) break;
    currentFile_ = entry;
    if (observer_ != nullptr) observer_->OnFileStarting(currentFile_);
    // The load works on its own copy, so nothing the window does to CurrentFile reaches it.
    const std::string path = currentFile_;
    results.push_back(LoadLogFile(path));
  }
  return results;
}

LoadResult LogLoader::LoadLogFile(const std::string& path) {
  if (observer_ != nullptr) observer_->OnLoadStarted();
  std::string error;
  const int fd = OpenLog(path, error);
  StartSource(path);
  if (fd >= 0) {
    source_.Opened = true;
    if (!block_)
      block_ = std::make_unique_for_overwrite<std::uint8_t[]>(ByteSource::DefaultBlockSize);
    ByteSource in(fd, std::span<std::uint8_t>(block_.get(), ByteSource::DefaultBlockSize));
    for (auto block = in.Next(); !block.empty(); block = in.Next()) {
      if (!FeedSource(block)) break;
    }
    LoadResult result = FinishSource();
    if (in.ErrorCode() != 0) result.Error = "read error: " + ErrnoText(in.ErrorCode());
    // A log still being written or cut short by another program loses or adds frames
    // unseen; say so rather than pass a partial load off as the whole file.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (result.Error.empty() && !stopRequested_ && (ec || size != result.BytesRead)) {
      result.Error = "changed while it was read: " + std::to_string(result.BytesRead) +
                     " bytes read, " + (ec ? ec.message() : std::to_string(size) + " bytes now");
    }
    ::close(fd);
    source_ = result;
  } else {
    source_.Opened = false;
    source_.Error = error;
  }
  if (observer_ != nullptr) observer_->OnFileDone(source_);
  return source_;
}

LoadResult LogLoader::LoadLogBytes(std::span<const std::uint8_t> bytes) {
  if (observer_ != nullptr) observer_->OnLoadStarted();
  StartSource({});
  source_.Opened = true;
  FeedSource(bytes);
  LoadResult result = FinishSource();
  if (observer_ != nullptr) observer_->OnFileDone(result);
  return result;
}

void LogLoader::StartSource(std::string path, SourceFormat format) {
  source_ = LoadResult{};
  source_.Path = std::move(path);
  source_.Opened = true;
  source_.Format = format;
  head_.clear();
  line_.clear();
  reader_.DiscardFrame();
}

bool LogLoader::FeedSource(std::span<const std::uint8_t> bytes) {
  return FeedBlock(bytes);
}

bool LogLoader::FeedBlock(std::span<const std::uint8_t> bytes) {
  if (source_.Format == SourceFormat::Unknown) {
    const std::size_t take = std::min(bytes.size(), HeadLength - head_.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (!TellFormat(false)) return true;
    if (!FeedHead()) return false;
  }
  if (source_.Format == SourceFormat::SatnogsExport) return FeedSatnogs(bytes);
  return FeedKiss(bytes);
}

// An export begins with its first line's time (after a byte order mark, if any); anything
// else, a FEND first of all, is read as KISS.
bool LogLoader::TellFormat(bool atEnd) {
  const bool bom = HasBom(head_);
  if (!atEnd && (head_.empty() ||
                 (head_[0] != FEND && head_.size() < SatnogsSignatureLength + (bom ? 3 : 0)))) {
    return false;
  }
  const auto start = std::span<const std::uint8_t>(head_).subspan(bom ? 3 : 0);
  source_.Format = !head_.empty() && head_[0] != FEND && LooksLikeSatnogsExport(start)
                       ? SourceFormat::SatnogsExport
                       : SourceFormat::Kiss;
  return true;
}

bool LogLoader::FeedHead() {
  const std::vector<std::uint8_t> held = std::move(head_);
  head_.clear();
  if (source_.Format == SourceFormat::Kiss) return FeedKiss(held);
  const std::size_t skip = HasBom(held) ? 3 : 0;
  source_.BytesRead += skip;
  return FeedSatnogs(std::span<const std::uint8_t>(held).subspan(skip));
}

bool LogLoader::FeedKiss(std::span<const std::uint8_t> bytes) {
  source_.BytesRead += reader_.Feed(bytes, *this);
  return !stopRequested_;
}

bool LogLoader::FeedSatnogs(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const std::string_view rest(begin, bytes.size());
    const auto end = rest.find('\n');
    const std::size_t take = end == std::string_view::npos ? rest.size() : end + 1;
    bytes = bytes.subspan(take);
    source_.BytesRead += take;
    if (end == std::string_view::npos) {
      if (!line_.empty() && line_.front() == '\n') return true;  // still inside a long line
      line_.append(rest);
      if (line_.size() > MaxSatnogsLineLength) {
        ++source_.BadLines;
        line_.assign(1, '\n');  // marks the rest of the long line as already counted
      }
      return true;
    }
    // A long line is bad however the blocks split it.
    if (!line_.empty() && line_.front() == '\n') {
      line_.clear();  // the end of a line already counted as bad
    } else if (line_.size() + end > MaxSatnogsLineLength) {
      line_.clear();
      ++source_.BadLines;
    } else if (!line_.empty()) {
      line_.append(rest.substr(0, end));
      const std::string line = std::move(line_);
      line_.clear();
      if (!FeedSatnogsLine(line)) return false;
    } else if (!FeedSatnogsLine(rest.substr(0, end))) {
      return false;
    }
  }
  return true;
}

// One line becomes a reception-time frame and a data frame, read like those of a KISS log.
bool LogLoader::FeedSatnogsLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
  const auto frame = ParseSatnogsLine(line);
  if (!frame) {
    ++source_.BadLines;
    return true;
  }
  frameBytes_.clear();
  AppendTimeFrame(frameBytes_, FormatReceptionTime(frame->Time));
  AppendKissFrame(frameBytes_, 0x00, frame->Bytes);
  reader_.Feed(frameBytes_, *this);
  return !stopRequested_;
}

LoadResult LogLoader::FinishSource() {
  if (source_.Format == SourceFormat::Unknown) {
    TellFormat(true);
    FeedHead();
  }
  if (source_.Format == SourceFormat::SatnogsExport) {
    if (!line_.empty() && line_.front() != '\n') FeedSatnogsLine(line_);
    line_.clear();
  }
  reader_.Finish(*this);
  if (observer_ != nullptr) observer_->OnFrameRead();
  return source_;
}

bool LogLoader::DiscardPartialFrame() {
  line_.clear();
  return reader_.DiscardFrame();
}

bool LogLoader::OnKissFrame(const KissReader& /*reader*/, FrameEnd end) {
  ++source_.FramesRead;
  if (tap_ != nullptr) tap_->OnFrameReceived(reader_, end);
  TreatFrame(end);
  if (observer_ != nullptr) observer_->OnFrameRead();
  return !stopRequested_;
}

// The text is kept as it came and read only when a record or a caller needs it: most time
// frames of a long log are followed by frames that never become records.
void LogLoader::TreatTimeFrame(FrameEnd end) {
  const int length = reader_.FrameLength;
  // The text runs from slot 2 to just before the closing FEND; a cut frame has none.
  const int last = std::min(end == FrameEnd::Complete ? length - 1 : length, FrameSlots);
  timeLength_ = last >= 2 ? static_cast<std::size_t>(last - 1) : 0;
  CopyTimeText(timeText_.data(), reader_.Buffer.SlotData(2), timeLength_);
  timePending_ = true;
}

void LogLoader::SettleTimeText() const {
  timePending_ = false;
  const std::string_view text(timeText_.data(), timeLength_);
  if (text.find("UTC") != std::string_view::npos) {
    lastUtcText_.assign(text.substr(0, text.find(';')));
  } else if (text.size() == 8) {
    std::uint64_t ms = 0;
    for (const char c : text) ms = (ms << 8) | static_cast<std::uint8_t>(c);
    if (ms < MaxBinaryTimeMs) {
      using namespace std::chrono;
      lastUtcText_ = FormatReceptionTime(sys_time<milliseconds>(milliseconds(ms)));
    } else {
      lastUtcText_.clear();
    }
  } else {
    lastUtcText_.clear();
  }
}

void LogLoader::TreatFrame(FrameEnd end) {
  const FrameBuffer& buffer = reader_.Buffer;
  const int length = reader_.FrameLength;

  if (buffer[1] == ReceptionTimeCommand) {
    TreatTimeFrame(end);
    return;
  }

  // A data frame counts only with its own source address, complete.
  if (end != FrameEnd::Complete || length - 1 < 15) return;
  if (!HasMissionSource(reader_)) return;
  // Slots past the frame's end hold an earlier frame's bytes, never this frame's fields.
  if (length - 1 < LastTelemetrySlot) {
    ++shortFrames_;
    ++source_.ShortFrames;
    return;
  }

  // Past the full store a frame is only counted and its unit mark applied. Duplicates are told
  // among the frames the store takes: hashing the frames of a long log that cannot become
  // records would cost more than the rest of its load.
  if (recordCount_ >= RecordStore::Size) {
    ++droppedFrames_;
    ++source_.FramesDropped;
    ApplyUnitMark(buffer[UnitMarkSlot]);
    return;
  }
  const int last = std::min(length - 1, FrameSlots);
  const std::uint64_t hash = FrameHash({buffer.SlotData(2), static_cast<std::size_t>(last - 1)});
  if (!seen_.Insert(hash)) {
    ++duplicates_;
    ++source_.Duplicates;
    if (dropDuplicates_) return;
  }
  ApplyUnitMark(buffer[UnitMarkSlot]);
  const int n = ++recordCount_;
  ++source_.RecordsAdded;
  TelemetryRecord& record = store_[n];
  record.UtcText = LastUtcText();
  record.UnitText = unitText_;
  DecodeTelemetryFrame(buffer, record.Values);
}

// The unit mark comes before the record, so the record keeps the unit of its own frame; a frame
// without a mark keeps the unit in force before it.
void LogLoader::ApplyUnitMark(std::uint8_t mark) {
  if (mark == 0) {
    SetUnitText(UnitAText);
  } else if (mark == 255) {
    SetUnitText(UnitBText);
  }
}

void LogLoader::SetUnitText(std::string_view text) {
  // The texts are constants: the one in force is known by its address, without comparing.
  if (unitTextSource_ == text.data()) return;
  unitTextSource_ = text.data();
  unitText_ = text;
  if (observer_ != nullptr) observer_->OnUnitTextChanged(unitText_);
}

}  // namespace kelvaron
