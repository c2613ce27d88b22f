#pragma once

// A load run: the records of one Open and everything that carries over between its sources.
// Sources of any kind (a file, a socket, a followed log, standard input) push their bytes into
// the run between BeginSource() and FinishSource(); the run tells their format by the first
// bytes, frames them (KISS, or the lines of a SatNOGS export), keeps the mission frames and
// appends one record per mission frame. The time text and the unit carry over from source to
// source and from Open to Open; the counts and the duplicate set belong to one Open.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/format_sniffer.h"
#include "loader/frame_hashes.h"
#include "loader/kiss_reader.h"
#include "loader/mission_filter.h"
#include "loader/satnogs.h"
#include "telemetry/record_store.h"

namespace kelvaron {

// What a run, or one source of it, gave. Counts of a source are the run's counts over its
// bytes.
struct LoadCounts {
  std::uint64_t BytesRead = 0;
  std::int64_t FramesRead = 0;  // frames of any kind, complete or cut
  int RecordsAdded = 0;
  std::int64_t FramesDropped = 0;  // mission frames beyond the store's 10000 records
  std::int64_t RecordsLeft = 0;    // the oldest records, gone to make room (live and follow)
  std::int64_t ShortFrames = 0;    // mission frames too short to hold every telemetry field
  std::int64_t Duplicates = 0;     // mission frames equal to one accepted earlier (dropped or not),
                                   // told among the frames the store takes
  std::int64_t BadLines = 0;       // lines of a SatNOGS export that could not be read

  LoadCounts& operator-=(const LoadCounts& earlier);
};

struct LoadResult : LoadCounts {
  std::string Path;
  bool Opened = false;
  std::string Error;        // why the source could not be opened or was not read to its end
  bool ReadFailed = false;  // a read error ended it before its end (Error says which)
  SourceFormat Format = SourceFormat::Unknown;

  // An opened source in which no frame could be read ("no frames found in PATH").
  bool NoFramesFound() const { return Opened && FramesRead == 0; }
};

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

// Sees every frame, and what it is, before the run treats it (a live session times and
// records frames; the forwarder shares mission frames).
class FrameTap {
 public:
  virtual ~FrameTap() = default;
  virtual void OnFrame(const KissReader& reader, FrameEnd end, FrameKind kind) = 0;
};

class LoadRun : private FrameSink, private LineSink {
 public:
  LoadRun() = default;
  LoadRun(const LoadRun&) = delete;
  LoadRun& operator=(const LoadRun&) = delete;

  void SetObserver(LoadObserver* observer) { observer_ = observer; }
  LoadObserver* Observer() const { return observer_; }
  void SetFrameTap(FrameTap* tap) { tap_ = tap; }
  // Keeps each frame as it came too (see KissReader::RawFrame), for a live session's record.
  void KeepRawFrames(bool keep) { reader_.KeepRawFrames(keep); }

  // Mission frames whose bytes from the destination address on equal those of a frame accepted
  // earlier in the same Open give no record. They are counted either way.
  void SetDropDuplicates(bool drop) { dropDuplicates_ = drop; }
  bool DropDuplicates() const { return dropDuplicates_; }

  // What a full store does with one more record: an Open of files keeps its first 10000 (and
  // counts the rest as dropped); a live session or a follow keeps the newest 10000, the oldest
  // leaving (counted).
  enum class StoreRule : std::uint8_t { KeepFirst, KeepNewest };

  // The start of an Open: numbering starts at 1, the counts go back to 0 and the duplicates
  // are forgotten; the slots are overwritten as records come.
  void BeginOpen(StoreRule rule = StoreRule::KeepFirst);

  // One source at a time: a named one becomes CurrentFile; its format is told by its first bytes
  // unless given. Feed() takes its bytes in blocks of any split and is false when a stop was
  // requested (the rest of the block was not read). FinishSource() hands over a frame cut by
  // the source's end and returns what the source gave.
  void BeginSource(std::string path, SourceFormat format = SourceFormat::Unknown);
  bool Feed(std::span<const std::uint8_t> bytes);
  LoadResult FinishSource();
  // A source that could not be opened: it adds nothing and says why.
  LoadResult FailSource(std::string path, std::string error);
  // Drops a partial frame (a dead connection, a replaced file); true when there was one.
  bool DiscardPartialFrame();
  // The source being read, or the last one, so far.
  LoadResult SourceResult() const;

  // The newest record's number (the records since the Open), and the oldest one held: 1 unless
  // the store keeps the newest and more than 10000 have come.
  int RecordCount() const { return store_.Last(); }
  int FirstRecord() const { return store_.First(); }
  const RecordStore& Records() const { return store_; }
  // Counts since the last Open.
  const LoadCounts& Counts() const { return counts_; }
  std::int64_t DroppedFrames() const { return counts_.FramesDropped; }
  std::int64_t ShortFrames() const { return counts_.ShortFrames; }
  std::int64_t Duplicates() const { return counts_.Duplicates; }

  const std::string& LastUtcText() const;
  // A live session sets the reception time of each frame it receives.
  void SetLastUtcText(std::string_view text);
  const std::string& UnitText() const { return unitText_; }
  // Takes the time text and the unit another run has in force, as an Open into a run of its
  // own carries them over from the run shown before it (a pending time frame included).
  void CarryOverFrom(const LoadRun& other);
  const std::string& CurrentFile() const { return currentFile_; }
  void SetCurrentFile(std::string path) { currentFile_ = std::move(path); }

  // Ends the load in progress after its current frame (the window is closing); BeginOpen
  // clears the request.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  const KissReader& Reader() const { return reader_; }

 private:
  bool OnKissFrame(const KissReader& reader, FrameEnd end) override;
  bool OnLine(std::string_view line) override;
  void OnLongLine() override;
  bool FeedFramed(std::span<const std::uint8_t> bytes);
  void TreatFrame(FrameEnd end, FrameKind kind);
  void TreatMissionFrame();
  void ApplyUnitMark(std::uint8_t mark);

  LoadObserver* observer_ = nullptr;
  FrameTap* tap_ = nullptr;
  bool dropDuplicates_ = false;
  bool stopRequested_ = false;

  RecordStore store_;
  LoadCounts counts_;
  // Hashes of the mission frames accepted since the last Open. A store that keeps the newest
  // tells duplicates among the latest 10000 to 20000 frames: a full set becomes the older one.
  FrameHashSet seen_;
  FrameHashSet seenBefore_;

  // The last reception-time frame's text, turned into the time text only when a record or a
  // caller needs it: most time frames of a long log are followed by frames that never become
  // records.
  mutable std::string lastUtcText_;
  std::array<char, FrameSlots> timeText_{};
  std::size_t timeLength_ = 0;
  mutable bool timePending_ = false;
  std::string unitText_;
  const char* unitTextSource_ = nullptr;  // the constant unitText_ was set from last
  std::string currentFile_;

  // The source being read.
  std::string sourcePath_;
  bool sourceOpened_ = false;
  std::string sourceError_;
  LoadCounts sourceStart_;  // the run's counts when it began
  SourceFormat format_ = SourceFormat::Unknown;
  FormatSniffer sniffer_;
  KissReader reader_;
  SatnogsLines lines_;
  std::vector<std::uint8_t> lineFrames_;  // one export line as KISS frames
};

}  // namespace kelvaron
