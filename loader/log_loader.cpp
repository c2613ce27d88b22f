#include "loader/log_loader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "telemetry/decode.h"

namespace kelvaron {

namespace {

std::string ErrnoText(int code) {
  return std::generic_category().message(code);
}

// Opens a log for reading, or says why it cannot be read. Directories and other non-regular
// files (FIFOs would block) are refused before they are opened.
std::FILE* OpenLog(const std::string& path, std::string& error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) {
    error = ec.message();
    return nullptr;
  }
  if (std::filesystem::is_directory(status)) {
    error = "is a directory";
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(status)) {
    error = "not a regular file";
    return nullptr;
  }
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) error = ErrnoText(errno != 0 ? errno : EIO);
  return file;
}

}  // namespace

void LogLoader::BeginOpen() {
  recordCount_ = 0;
  droppedFrames_ = 0;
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
  LoadResult result;
  result.Path = path;
  if (observer_ != nullptr) observer_->OnLoadStarted();
  reader_.EscapePending = false;

  if (std::FILE* file = OpenLog(path, result.Error)) {
    result.Opened = true;
    {
      ByteSource in(file);
      RunLoad(in, result);
      if (in.ErrorCode() != 0) result.Error = "read error: " + ErrnoText(in.ErrorCode());
      // A log still being written or cut short by another program loses or adds frames
      // unseen; say so rather than pass a partial load off as the whole file.
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      if (result.Error.empty() && !stopRequested_ && (ec || size != result.BytesRead)) {
        result.Error = "changed while it was read: " + std::to_string(result.BytesRead) +
                       " bytes read, " + (ec ? ec.message() : std::to_string(size) + " bytes now");
      }
    }
    std::fclose(file);
  }

  if (observer_ != nullptr) observer_->OnFileDone(result);
  return result;
}

LoadResult LogLoader::LoadLogBytes(std::span<const std::uint8_t> bytes) {
  LoadResult result;
  result.Opened = true;
  if (observer_ != nullptr) observer_->OnLoadStarted();
  reader_.EscapePending = false;
  ByteSource in(bytes);
  RunLoad(in, result);
  if (observer_ != nullptr) observer_->OnFileDone(result);
  return result;
}

void LogLoader::RunLoad(ByteSource& in, LoadResult& result) {
  reader_.RunStepLoop(
      in, [&](FrameEnd end) { TreatFrame(end, result); },
      [&] {
        if (observer_ != nullptr) observer_->OnFrameRead();
        return !stopRequested_;
      });
  result.BytesRead = in.BytesRead();
}

void LogLoader::TreatFrame(FrameEnd end, LoadResult& result) {
  const FrameBuffer& buffer = reader_.Buffer;
  const int length = reader_.FrameLength;

  if (buffer[1] == ReceptionTimeCommand) {
    // The text runs from slot 2 to just before the closing FEND; a cut frame has none.
    const int last = std::min(end == FrameEnd::Complete ? length - 1 : length, FrameSlots);
    const std::string_view text =
        last >= 2 ? std::string_view(reinterpret_cast<const char*>(buffer.SlotData(2)),
                                     static_cast<std::size_t>(last - 1))
                  : std::string_view();
    if (text.find("UTC") != std::string_view::npos) {
      lastUtcText_.assign(text.substr(0, text.find(';')));
    } else {
      lastUtcText_.clear();
    }
    return;
  }

  if (end != FrameEnd::Complete) return;
  if (reader_.SourceAddressText().find(MissionCallsign) == std::string::npos) return;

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
    ++result.FramesDropped;
  } else {
    const int n = ++recordCount_;
    ++result.RecordsAdded;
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
