#include "loader/load_run.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "loader/kiss_writer.h"
#include "telemetry/decode.h"
#include "telemetry/reception_time.h"

namespace kelvaron {

namespace {

// Copies a time frame's text. Short texts, the usual ones, go as four 16-byte moves: a plain
// memcpy of a varying length costs more than the rest of the frame's treatment. The buffer
// holds 64 bytes from slot 2 on whatever the frame's length.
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

LoadCounts& LoadCounts::operator-=(const LoadCounts& earlier) {
  BytesRead -= earlier.BytesRead;
  FramesRead -= earlier.FramesRead;
  RecordsAdded -= earlier.RecordsAdded;
  FramesDropped -= earlier.FramesDropped;
  RecordsLeft -= earlier.RecordsLeft;
  ShortFrames -= earlier.ShortFrames;
  Duplicates -= earlier.Duplicates;
  BadLines -= earlier.BadLines;
  return *this;
}

void LoadRun::BeginOpen(StoreRule rule) {
  store_.Restart(rule == StoreRule::KeepNewest);
  counts_ = LoadCounts{};
  sourceStart_ = LoadCounts{};
  seen_.Clear();
  seenBefore_.Clear();
  stopRequested_ = false;
}

void LoadRun::BeginSource(std::string path, SourceFormat format) {
  if (!path.empty()) currentFile_ = path;
  sourcePath_ = std::move(path);
  sourceOpened_ = true;
  sourceError_.clear();
  sourceStart_ = counts_;
  sniffer_.Reset();
  lines_.Discard();
  reader_.DiscardFrame();
  format_ = format;  // a format given needs no telling
}

bool LoadRun::Feed(std::span<const std::uint8_t> bytes) {
  if (format_ == SourceFormat::Unknown) {
    bytes = bytes.subspan(sniffer_.Feed(bytes));
    if (sniffer_.Format() == SourceFormat::Unknown) return true;
    format_ = sniffer_.Format();
    // The bytes looked at are read first, in the format told; an export's byte order mark and
    // blank lines are counted as read.
    const std::span<const std::uint8_t> held = sniffer_.Held();
    const std::size_t lead = format_ == SourceFormat::SatnogsExport ? sniffer_.LeadLength() : 0;
    counts_.BytesRead += lead;
    if (!FeedFramed(held.subspan(lead))) return false;
  }
  return FeedFramed(bytes);
}

bool LoadRun::FeedFramed(std::span<const std::uint8_t> bytes) {
  if (format_ == SourceFormat::SatnogsExport) {
    counts_.BytesRead += lines_.Feed(bytes, *this);
  } else {
    counts_.BytesRead += reader_.Feed(bytes, *this);
  }
  return !stopRequested_;
}

LoadResult LoadRun::FinishSource() {
  if (format_ == SourceFormat::Unknown) {
    sniffer_.Finish();
    format_ = sniffer_.Format();
    const std::span<const std::uint8_t> held = sniffer_.Held();
    const std::size_t lead = format_ == SourceFormat::SatnogsExport ? sniffer_.LeadLength() : 0;
    counts_.BytesRead += lead;
    FeedFramed(held.subspan(lead));
  }
  if (format_ == SourceFormat::SatnogsExport) lines_.Finish(*this);
  reader_.Finish(*this);
  if (observer_ != nullptr) observer_->OnFrameRead();
  return SourceResult();
}

LoadResult LoadRun::FailSource(std::string path, std::string error) {
  BeginSource(std::move(path));
  sourceOpened_ = false;
  sourceError_ = std::move(error);
  return SourceResult();
}

bool LoadRun::DiscardPartialFrame() {
  lines_.Discard();
  return reader_.DiscardFrame();
}

LoadResult LoadRun::SourceResult() const {
  LoadResult result;
  static_cast<LoadCounts&>(result) = counts_;
  result -= sourceStart_;
  result.Path = sourcePath_;
  result.Opened = sourceOpened_;
  result.Error = sourceError_;
  result.Format = format_;
  return result;
}

const std::string& LoadRun::LastUtcText() const {
  if (timePending_) {
    timePending_ = false;
    lastUtcText_ = ReceptionTimeText({timeText_.data(), timeLength_});
  }
  return lastUtcText_;
}

void LoadRun::CarryOverFrom(const LoadRun& other) {
  SetLastUtcText(other.LastUtcText());
  unitText_ = other.unitText_;
  unitTextSource_ = other.unitTextSource_;
}

void LoadRun::SetLastUtcText(std::string_view text) {
  timePending_ = false;
  lastUtcText_.assign(text);
}

// One line becomes a reception-time frame and a data frame, read like those of a KISS log.
bool LoadRun::OnLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return true;
  const auto frame = ParseSatnogsLine(line);
  if (!frame) {
    ++counts_.BadLines;
    return true;
  }
  lineFrames_.clear();
  AppendTimeFrame(lineFrames_, FormatReceptionTime(frame->Time));
  AppendKissFrame(lineFrames_, 0x00, frame->Bytes);
  reader_.Feed(lineFrames_, *this);
  return !stopRequested_;
}

void LoadRun::OnLongLine() {
  ++counts_.BadLines;
}

bool LoadRun::OnKissFrame(const KissReader& /*reader*/, FrameEnd end) {
  ++counts_.FramesRead;
  const FrameKind kind = ClassifyFrame(reader_, end);
  if (tap_ != nullptr) tap_->OnFrame(reader_, end, kind);
  TreatFrame(end, kind);
  if (observer_ != nullptr) observer_->OnFrameRead();
  return !stopRequested_;
}

void LoadRun::TreatFrame(FrameEnd end, FrameKind kind) {
  switch (kind) {
    case FrameKind::ReceptionTime: {
      const std::span<const std::uint8_t> text = TimeFrameText(reader_, end);
      timeLength_ = text.size();
      CopyTimeText(timeText_.data(), text.data(), timeLength_);
      timePending_ = true;
      return;
    }
    case FrameKind::Other:
      return;
    case FrameKind::ShortMission:
      ++counts_.ShortFrames;
      return;
    case FrameKind::Mission:
      TreatMissionFrame();
      return;
  }
}

void LoadRun::TreatMissionFrame() {
  const FrameBuffer& buffer = reader_.Buffer();
  // Past the full store a frame is only counted and its unit mark applied. Duplicates are told
  // among the frames the store takes: hashing the frames of a long log that cannot become
  // records would cost more than the rest of its load.
  const bool full = store_.Count() >= RecordStore::Size;
  if (full && !store_.KeepsNewest()) {
    ++counts_.FramesDropped;
    ApplyUnitMark(buffer[UnitMarkSlot]);
    return;
  }
  const std::uint64_t hash = FrameHash(Ax25Bytes(reader_, FrameEnd::Complete));
  const bool seenBefore = seenBefore_.Contains(hash);
  if (!seen_.Insert(hash) || seenBefore) {
    ++counts_.Duplicates;
    if (dropDuplicates_) return;
  }
  if (store_.KeepsNewest() && seen_.Size() >= static_cast<std::size_t>(RecordStore::Size)) {
    std::swap(seen_, seenBefore_);
    seen_.Clear();
  }
  ApplyUnitMark(buffer[UnitMarkSlot]);
  if (full) ++counts_.RecordsLeft;
  TelemetryRecord& record = *store_.Append();
  ++counts_.RecordsAdded;
  record.UtcText = LastUtcText();
  record.UnitText = unitText_;
  DecodeTelemetryFrame(buffer, record.Values);
}

// The unit mark comes before the record, so the record keeps the unit of its own frame; a frame
// without a mark keeps the unit in force before it.
void LoadRun::ApplyUnitMark(std::uint8_t mark) {
  const std::string_view unit = UnitOfMark(mark);
  // The texts are constants: the one in force is known by its address, without comparing.
  if (unit.empty() || unitTextSource_ == unit.data()) return;
  unitTextSource_ = unit.data();
  unitText_ = unit;
  if (observer_ != nullptr) observer_->OnUnitTextChanged(unitText_);
}

}  // namespace kelvaron
