#include "loader/log_loader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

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

// Lines longer than this cannot be a frame of an export; they are counted as bad and dropped.
constexpr std::size_t MaxSatnogsLine = 64 * 1024;

// Times outside years 1970 to 9999 cannot be written in the text form.
constexpr std::uint64_t MaxBinaryTimeMs = 253402300800000ULL;

// A 64-bit hash of a frame's bytes for the duplicate check, in four independent lanes of eight
// bytes (the scheme of xxHash64) so that a 240-byte frame takes a few dozen cycles. Two frames
// with different bytes share a hash with a chance of about 2^-64.
std::uint64_t FrameHash(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
  constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
  constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
  auto word = [](const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto round = [](std::uint64_t acc, std::uint64_t w) {
    return std::rotl(acc + w * P2, 31) * P1;
  };
  std::uint64_t lanes[4] = {P1 + P2, P2, 0, 0 - P1};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (std::size_t k = 0; k < 4; ++k) lanes[k] = round(lanes[k], word(data + i + 8 * k));
  }
  std::uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) +
                    std::rotl(lanes[3], 18) + size;
  for (; i + 8 <= size; i += 8) h = std::rotl(h ^ round(0, word(data + i)), 27) * P1 + P3;
  for (; i < size; ++i) h = std::rotl(h ^ (data[i] * P3), 11) * P1;
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  return h ^ (h >> 32);
}

}  // namespace

void LogLoader::BeginOpen() {
  recordCount_ = 0;
  droppedFrames_ = 0;
  shortFrames_ = 0;
  duplicates_ = 0;
  seen_.clear();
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
    ByteSource in(fd);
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
  if (!head_.empty() && head_[0] != FEND && !atEnd &&
      head_.size() < SatnogsSignatureLength + (bom ? 3 : 0)) {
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
      if (line_.size() > MaxSatnogsLine) {
        ++source_.BadLines;
        line_.assign(1, '\n');  // marks the rest of the long line as already counted
      }
      return true;
    }
    if (!line_.empty()) {
      line_.append(rest.substr(0, end));
      const std::string line = std::move(line_);
      line_.clear();
      if (line.front() == '\n') continue;  // the end of a line already counted as bad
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

void LogLoader::TreatTimeFrame(FrameEnd end) {
  const FrameBuffer& buffer = reader_.Buffer;
  const int length = reader_.FrameLength;
  // The text runs from slot 2 to just before the closing FEND; a cut frame has none.
  const int last = std::min(end == FrameEnd::Complete ? length - 1 : length, FrameSlots);
  const std::string_view text =
      last >= 2 ? std::string_view(reinterpret_cast<const char*>(buffer.SlotData(2)),
                                   static_cast<std::size_t>(last - 1))
                : std::string_view();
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
  if (reader_.SourceAddressText().find(MissionCallsign) == std::string::npos) return;
  // Slots past the frame's end hold an earlier frame's bytes, never this frame's fields.
  if (length - 1 < LastTelemetrySlot) {
    ++shortFrames_;
    ++source_.ShortFrames;
    return;
  }

  const int last = std::min(length - 1, FrameSlots);
  const std::uint64_t hash = FrameHash(buffer.SlotData(2), static_cast<std::size_t>(last - 1));
  if (!seen_.insert(hash).second) {
    ++duplicates_;
    ++source_.Duplicates;
    if (dropDuplicates_) return;
  }

  // The unit mark comes first, so the record keeps the unit of its own frame; a frame
  // without a mark keeps the unit in force before it.
  if (buffer[UnitMarkSlot] == 0) {
    SetUnitText(UnitAText);
  } else if (buffer[UnitMarkSlot] == 255) {
    SetUnitText(UnitBText);
  }
  // The store is full: the frame is counted and left out, but its unit mark still counts.
  if (recordCount_ >= RecordStore::Size) {
    ++droppedFrames_;
    ++source_.FramesDropped;
  } else {
    const int n = ++recordCount_;
    ++source_.RecordsAdded;
    TelemetryRecord& record = store_[n];
    record.UtcText = lastUtcText_;
    record.UnitText = unitText_;
    DecodeTelemetryFrame(buffer, record.Values);
  }
}

void LogLoader::SetUnitText(std::string_view text) {
  if (unitText_ == text) return;
  unitText_ = text;
  if (observer_ != nullptr) observer_->OnUnitTextChanged(unitText_);
}

}  // namespace kelvaron
