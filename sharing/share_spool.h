#pragma once

// The spool of one server: the frames waiting to be sent to it, kept on disk so that a network
// outage, a crash or a restart loses none. Its files, in the spool folder, are named after the
// server (SpoolStem: the URL's host and a hash of the whole URL, so that no URL can name a
// path outside the folder):
//   STEM.spool  the frames waiting, oldest first, one line "MILLISECONDS HEX" each: the
//               reception time as milliseconds since 1970 and the AX.25 frame in hex
//   STEM.sent   the hashes (FrameHash, 16 hex digits) of the frames the server took with a
//               2xx, oldest first; the last SentHashes of them are kept (up to 1.25 times as
//               many between two trims)
//   STEM.aside  the frames the server refused with a 4xx, as in the spool; the last
//               AsideFrames of them are kept (the same way)
//   STEM.log    one line per frame set aside: when, the reply's status and text, the frame's
//               time and hash; a log over LogBytes becomes STEM.log.old
//   STEM.lock   locked (flock) while a program uses the spool
//
// A crash at any point loses nothing: a frame is appended to the spool (with one write, taken
// back if it fails half way) before its first try; after a 2xx its hash is appended to the
// sent list before anything else; and a frame in the spool whose hash is sent or set aside is
// dropped when the spool is read, as is a line cut short. The spool is emptied when nothing
// waits and rewritten (a temporary file, synced and renamed over it) when most of it has been
// sent. Only a crash in the moment between a 2xx and the append of its hash sends that frame
// again on the next run. Appends are not synced one by one, so a power cut may lose the last
// seconds of them. FrameHash values are stored: a change of that function would send frames
// that were sent before once more.
//
// A folder that cannot be written, or a spool that another program holds, leaves the spool
// in memory for this run: Problem() says why, and the frames wait in memory. A write that
// fails later (a full disk) does the same from then on.
//
// Not thread-safe: the forwarder guards it.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "loader/frame_hashes.h"
#include "telemetry/reception_time.h"

namespace kelvaron {

// The bounds of one server's files. At the defaults a full spool is some 50 MB on disk and
// 30 MB in memory; a full sent list 17 to 21 MB on disk and some 40 MB in memory with its
// look-up set, read in about 0.1 s when the spool is opened. A trim of the sent list (once per
// 250000 frames sent) rewrites it whole, which holds Offer() back for some 0.2 s.
struct SpoolLimits {
  std::size_t WaitingFrames = 100'000;  // further frames are refused (counted)
  std::size_t SentHashes = 1'000'000;
  std::size_t AsideFrames = 100'000;
  std::uintmax_t LogBytes = 1 << 20;
};

struct SpoolEntry {
  std::uint64_t Hash = 0;  // FrameHash(Frame)
  ReceptionTime Time{};
  std::vector<std::uint8_t> Frame;
};

class ShareSpool {
 public:
  // Opens (or makes) the spool of url in folder and reads what earlier runs left in it.
  ShareSpool(const std::filesystem::path& folder, std::string_view url, SpoolLimits limits = {});
  ~ShareSpool();
  ShareSpool(const ShareSpool&) = delete;
  ShareSpool& operator=(const ShareSpool&) = delete;

  enum class AddResult : std::uint8_t {
    Added,
    Known,  // a frame of the same bytes waits, was sent or was set aside
    Full,   // WaitingFrames frames wait already
  };
  AddResult Add(std::span<const std::uint8_t> frame, ReceptionTime time);

  bool Empty() const { return waiting_.empty(); }
  std::size_t Waiting() const { return waiting_.size(); }
  // The oldest frame waiting; only when not Empty().
  const SpoolEntry& Head() const { return waiting_.front(); }
  // The server took the head (2xx): its hash joins the sent list and it leaves the spool.
  void HeadSent();
  // The server refused the head (4xx): it moves to the frames set aside, the reply to the log.
  void HeadSetAside(int status, std::string_view reply);

  // Frames that were waiting when the spool was opened.
  std::size_t FromEarlierRuns() const { return fromEarlierRuns_; }
  std::size_t SentListSize() const { return sentOrder_.size(); }
  std::size_t AsideListSize() const { return asideOrder_.size(); }

  // "" while the spool is kept on disk; otherwise the path and cause that keep it in memory.
  const std::string& Problem() const { return problem_; }
  bool OnDisk() const { return problem_.empty(); }

  std::filesystem::path PathOf(std::string_view extension) const;  // "spool", "sent", ...

 private:
  class AppendFile {
   public:
    ~AppendFile() { Close(); }
    std::string Open(const std::filesystem::path& path);
    std::string Append(std::string_view text);
    std::string Truncate();
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

   private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
  };

  void Load();
  std::string ReadLists();
  void Fail(std::string problem);
  std::string Rewrite(std::string_view extension, AppendFile& file,
                      const std::string& content) const;
  void TrimLists();
  void Compact(bool force = false);
  void RebuildKnown();
  void AppendLog(int status, std::string_view reply, const SpoolEntry& entry) const;

  std::filesystem::path folder_;
  std::string stem_;
  SpoolLimits limits_;
  std::string problem_;
  int lockFd_ = -1;
  AppendFile spoolFile_;
  AppendFile sentFile_;
  AppendFile asideFile_;

  std::deque<SpoolEntry> waiting_;
  std::vector<std::uint64_t> sentOrder_;
  std::vector<std::uint64_t> asideOrder_;
  FrameHashSet known_;         // waiting, sent and set aside
  std::size_t doneLines_ = 0;  // lines of the spool file that no longer wait
  std::size_t fromEarlierRuns_ = 0;
};

// "host-0123456789ab": the URL's host (letters, digits, "." and "-"; anything else "_"; at
// most 64 characters) and 12 hex digits of a hash of the whole URL.
std::string SpoolStem(std::string_view url);

// $XDG_DATA_HOME/kelvaron/share-spool when that is an absolute path, otherwise
// $HOME/.local/share/kelvaron/share-spool; empty when neither is known.
std::filesystem::path ShareSpoolFolder(const char* xdgDataHome, const char* home);
std::filesystem::path ShareSpoolFolder();

}  // namespace kelvaron
