#pragma once

// Log loading: turns KISS logs into telemetry records.
//
// Reception-time frames (command byte 9) carry text such as
// "2014/05/10 12:34:56.789 UTC;1;2;3"; the part before the first ";" becomes the time text
// of the data frames that follow, across files and across Opens. Every other command byte
// marks a data frame, which becomes a record when it is complete and its source address
// contains "Q7ZXV". Slot 19 of an accepted frame is the unit mark (0 unit A, 255 unit B).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
  // After every step of the reader: a frame read, or bytes between frames passed over.
  virtual void OnFrameRead() {}
  virtual void OnUnitTextChanged(const std::string& /*unitText*/) {}
  // At the end of every file, opened or not.
  virtual void OnFileDone(const LoadResult& /*result*/) {}
};

struct LoadResult {
  std::string Path;
  bool Opened = false;
  std::string Error;  // why the file could not be opened or was not read to its end
  std::uint64_t BytesRead = 0;
  int RecordsAdded = 0;
  std::int64_t FramesDropped = 0;  // accepted frames beyond the store's 10000 records
};

class LogLoader {
 public:
  LogLoader() = default;

  void SetObserver(LoadObserver* observer) { observer_ = observer; }

  // The start of an Open: the count goes back to 0; the slots are overwritten as records come.
  void BeginOpen();

  // Makes each entry in turn CurrentFile and loads it.
  std::vector<LoadResult> LoadListedFiles(const std::vector<std::string>& list);

  // Loads one log, appending its records. Failures are absorbed: a file that cannot be
  // opened adds nothing, and OnFileDone is raised in every case.
  LoadResult LoadLogFile(const std::string& path);

  // The same over bytes in memory (one log file's contents).
  LoadResult LoadLogBytes(std::span<const std::uint8_t> bytes);

  int RecordCount() const { return recordCount_; }
  const RecordStore& Records() const { return store_; }
  const std::string& LastUtcText() const { return lastUtcText_; }
  const std::string& UnitText() const { return unitText_; }
  const std::string& CurrentFile() const { return currentFile_; }
  void SetCurrentFile(std::string path) { currentFile_ = std::move(path); }
  // Ends the load in progress after its current step and skips the files still listed
  // (the window is closing). The file is closed as usual; BeginOpen clears the request.
  void RequestStop() { stopRequested_ = true; }
  bool StopRequested() const { return stopRequested_; }

  // Accepted frames left out since the last Open because the store was full.
  std::int64_t DroppedFrames() const { return droppedFrames_; }
  const KissReader& Reader() const { return reader_; }

 private:
  void RunLoad(ByteSource& in, LoadResult& result);
  void TreatFrame(FrameEnd end, LoadResult& result);
  void SetUnitText(std::string_view text);

  LoadObserver* observer_ = nullptr;
  KissReader reader_;
  RecordStore store_;
  int recordCount_ = 0;
  std::int64_t droppedFrames_ = 0;
  bool stopRequested_ = false;
  std::string lastUtcText_;
  std::string unitText_;
  std::string currentFile_;
};

}  // namespace kelvaron
