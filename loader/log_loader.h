#pragma once

// Log loading: turns KISS logs and SatNOGS frame exports into telemetry records.
//
// Reception-time frames (command byte 9) carry text such as
// "2014/05/10 12:34:56.789 UTC;1;2;3"; the part before the first ";" becomes the time text
// of the data frames that follow, across files and across Opens. A reception-time frame of
// exactly 8 bytes without "UTC" is a big-endian count of milliseconds since 1970 (as
// gr-satellites writes them) and gives the same text form. Every other command byte marks a
// data frame, which becomes a record when it is complete, its source address contains "Q7ZXV"
// and it holds every telemetry field. Slot 19 of an accepted frame is the unit mark (0 unit A,
// 255 unit B).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "loader/byte_source.h"
#include "loader/frame_hashes.h"
#include "loader/kiss_reader.h"
#include "telemetry/channel_table.h"
#include "telemetry/record_store.h"

namespace kelvaron {

inline constexpr std::string_view MissionCallsign = "Q7ZXV";
inline constexpr std::uint8_t ReceptionTimeCommand = 9;

inline constexpr std::string_view UnitAText = "UNIT A";
inline constexpr std::string_view UnitBText = "UNIT B";

struct LoadResult;

// What happens during a load, for whoever shows it. Every hook is optional.
class LoadObserver {
 public:
  virtual ~LoadObserver() = default;
  // Before each listed file is loaded; CurrentFile already names it.
  virtual void OnFileStarting(const std::string& /*path*/) {}
  // A file's load has started.
  virtual void OnLoadStarted() {}
  // After every frame read, and once when a source has ended.
  virtual void OnFrameRead() {}
  virtual void OnUnitTextChanged(const std::string& /*unitText*/) {}
  // At the end of every file, opened or not.
  virtual void OnFileDone(const LoadResult& /*result*/) {}
};

// Sees every frame before the loader treats it (the live session records and times frames).
class FrameTap {
 public:
  virtual ~FrameTap() = default;
  virtual void OnFrameReceived(const KissReader& reader, FrameEnd end) = 0;
};

enum class SourceFormat : std::uint8_t {
  Unknown,  // told by the first bytes
  Kiss,
  SatnogsExport,
};

struct LoadResult {
  std::string Path;
  bool Opened = false;
  std::string Error;  // why the file could not be opened or was not read to its end
  std::uint64_t BytesRead = 0;
  SourceFormat Format = SourceFormat::Unknown;
  std::int64_t FramesRead = 0;  // frames of any kind, complete or cut
  int RecordsAdded = 0;
  std::int64_t FramesDropped = 0;  // accepted frames beyond the store's 10000 records
  std::int64_t ShortFrames = 0;    // mission frames too short to hold every telemetry field
  std::int64_t Duplicates = 0;     // mission frames equal to one accepted earlier (dropped or not)
  std::int64_t BadLines = 0;       // lines of a SatNOGS export that could not be read

  // An opened source in which no frame could be read ("no frames found in PATH").
  bool NoFramesFound() const { return Opened && FramesRead == 0; }
};

// The last slot that the telemetry fields read: a complete mission frame must reach it.
inline constexpr int LastTelemetrySlot = [] {
  int slot = UnitMarkSlot;
  for (const ChannelInfo& info : ChannelTable) {
    const int width = info.Kind == FieldKind::U8 ? 1 : info.Kind == FieldKind::U32BE ? 4 : 2;
    slot = slot > info.Slot + width - 1 ? slot : info.Slot + width - 1;
  }
  return slot;
}();
static_assert(LastTelemetrySlot == 243);

class LogLoader : private FrameSink {
 public:
  LogLoader() = default;

  void SetObserver(LoadObserver* observer) { observer_ = observer; }
  void SetFrameTap(FrameTap* tap) { tap_ = tap; }

  // Mission frames whose bytes from the destination address on equal those of a frame accepted
  // earlier in the same Open give no record. They are counted either way.
  void SetDropDuplicates(bool drop) { dropDuplicates_ = drop; }
  bool DropDuplicates() const { return dropDuplicates_; }

  // The start of an Open: the count goes back to 0; the slots are overwritten as records come.
  void BeginOpen();

  // Makes each entry in turn CurrentFile and loads it.
  std::vector<LoadResult> LoadListedFiles(const std::vector<std::string>& list);

  // Loads one log, appending its records. Failures are absorbed: a file that cannot be
  // opened adds nothing, and OnFileDone is raised in every case.
  LoadResult LoadLogFile(const std::string& path);

  // The same over bytes in memory (one log file's contents).
  LoadResult LoadLogBytes(std::span<const std::uint8_t> bytes);

  // Push-fed loading of one source (a socket, a growing file): StartSource, then FeedSource
  // with blocks in any split, then FinishSource at the source's end. No observer notices
  // beyond OnFrameRead and OnUnitTextChanged are raised.
  void StartSource(std::string path, SourceFormat format = SourceFormat::Unknown);
  // False when a stop was requested; the rest of the block was not read.
  bool FeedSource(std::span<const std::uint8_t> bytes);
  // Hands over a frame cut by the source's end and returns what the source gave.
  LoadResult FinishSource();
  // Drops a partial frame (a dead connection, a replaced file); true when there was one.
  bool DiscardPartialFrame();
  const LoadResult& SourceResult() const { return source_; }

  int RecordCount() const { return recordCount_; }
  const RecordStore& Records() const { return store_; }
  const std::string& LastUtcText() const {
    if (timePending_) SettleTimeText();
    return lastUtcText_;
  }
  // The live session sets the reception time of each frame it receives.
  void SetLastUtcText(std::string_view text) {
    timePending_ = false;
    lastUtcText_.assign(text);
  }
  const std::string& UnitText() const { return unitText_; }
  const std::string& CurrentFile() const { return currentFile_; }
  void SetCurrentFile(std::string path) { currentFile_ = std::move(path); }
  // Ends the load in progress after its current frame and skips the files still listed
  // (the window is closing). The file is closed as usual; BeginOpen clears the request.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  // Counts since the last Open.
  // Accepted frames left out because the store was full.
  std::int64_t DroppedFrames() const { return droppedFrames_; }
  std::int64_t ShortFrames() const { return shortFrames_; }
  std::int64_t Duplicates() const { return duplicates_; }
  const KissReader& Reader() const { return reader_; }

 private:
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override;
  void TreatFrame(FrameEnd end);
  void TreatTimeFrame(FrameEnd end);
  bool FeedBlock(std::span<const std::uint8_t> bytes);
  void SettlePending();
  void ApplyUnitMark(std::uint8_t mark);
  bool TellFormat(bool atEnd);
  bool FeedHead();
  bool FeedSatnogs(std::span<const std::uint8_t> bytes);
  bool FeedSatnogsLine(std::string_view line);
  bool FeedKiss(std::span<const std::uint8_t> bytes);
  void SetUnitText(std::string_view text);

  LoadObserver* observer_ = nullptr;
  FrameTap* tap_ = nullptr;
  KissReader reader_;
  RecordStore store_;
  int recordCount_ = 0;
  std::int64_t droppedFrames_ = 0;
  std::int64_t shortFrames_ = 0;
  std::int64_t duplicates_ = 0;
  bool dropDuplicates_ = false;
  bool stopRequested_ = false;
  // The text of the last reception-time frame, read into lastUtcText_ when asked for.
  void SettleTimeText() const;
  mutable std::string lastUtcText_;
  std::array<char, FrameSlots> timeText_{};
  std::size_t timeLength_ = 0;
  mutable bool timePending_ = false;
  std::string unitText_;
  const char* unitTextSource_ = nullptr;  // the constant unitText_ was set from last
  std::string currentFile_;

  // Hashes of the mission frames accepted since the last Open.
  FrameHashSet seen_;
  struct PendingFrame {
    std::uint64_t Hash;
    std::uint8_t UnitMark;
  };
  std::array<PendingFrame, 16> pending_{};
  std::size_t pendingCount_ = 0;

  // The source being read.
  LoadResult source_;
  std::vector<std::uint8_t> head_;  // first bytes, until the format is told
  std::string line_;                // a SatNOGS line not yet ended
  std::vector<std::uint8_t> frameBytes_;
  std::unique_ptr<std::uint8_t[]> block_;  // file read buffer, kept from file to file
};

}  // namespace kelvaron
