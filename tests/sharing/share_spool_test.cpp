// The spool through its files: what a run leaves, what the next one reads, lines cut by a
// crash, the lists' bounds, file names from hostile URLs, a folder that cannot be written.

#include "sharing/share_spool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "sharing/sids_request.h"
#include "tests/sharing/sharing_support.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FileLines;
using test::ShareFrame;
using test::ShareTime;

// Every spool file name in these tests comes from SpoolStem of this URL, so a test can plant files
// for it in the folder before any spool opens.
constexpr std::string_view kUrl = "https://db.example.org/api/telemetry/";

// One spool file line per frame: the tick count of the reception time, a space, then the frame in
// upper hex. The file assertions compare against exactly this text.
std::string SpoolLine(int i) {
  return std::to_string(ShareTime(i).time_since_epoch().count()) + " " + UpperHex(ShareFrame(i));
}

// The sent file holds one line per frame: FrameHash as 16 lowercase hex digits, zero-padded. The
// buffer has 17 bytes so the terminator fits.
std::string HashLine(const Bytes& frame) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(FrameHash(frame)));
  return text;
}

// Binary append mode creates the file if it is absent and leaves line ends untranslated. This lets
// a test plant exactly the bytes an earlier or crashed run would have left.
void Append(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The frames waiting, by number, head first (the spool is emptied on the way).
std::vector<int> Drain(ShareSpool& spool) {
  std::vector<int> numbers;
  while (!spool.Empty()) {
    // Only frames 0 to 63 can be named. A head matching none of them is still removed by HeadSent,
    // so the loop always ends.
    for (int i = 0; i < 64; ++i) {
      if (spool.Head().Frame == ShareFrame(i)) numbers.push_back(i);
    }
    spool.HeadSent();
  }
  return numbers;
}

TEST(ShareSpool, FramesWaitAcrossRunsInOrder) {
  test::TempDir dir;
  {
    ShareSpool spool(dir.Path(), kUrl);
    EXPECT_TRUE(spool.OnDisk()) << spool.Problem();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(spool.Add(ShareFrame(i), ShareTime(i)), ShareSpool::AddResult::Added);
    // Duplicates are recognised by the frame bytes alone: the same frame at another time is still
    // Known and adds no line.
    EXPECT_EQ(spool.Add(ShareFrame(1), ShareTime(9)), ShareSpool::AddResult::Known);
    // Written before any try.
    EXPECT_EQ(FileLines(spool.PathOf("spool")),
              (std::vector<std::string>{SpoolLine(0), SpoolLine(1), SpoolLine(2)}));
  }
  // The first spool's scope has to end first. While it is open, a second spool on the same folder
  // is refused as in use (see OneProgramAtATime).
  ShareSpool again(dir.Path(), kUrl);
  EXPECT_EQ(again.FromEarlierRuns(), 3u);
  ASSERT_EQ(again.Waiting(), 3u);
  EXPECT_EQ(again.Head().Time, ShareTime(0));
  EXPECT_EQ(again.Head().Hash, FrameHash(ShareFrame(0)));
  EXPECT_EQ(Drain(again), (std::vector<int>{0, 1, 2}));
}

TEST(ShareSpool, SentFramesAreNeverTakenAgain) {
  test::TempDir dir;
  fs::path spoolPath;
  fs::path sentPath;
  {
    ShareSpool spool(dir.Path(), kUrl);
    spoolPath = spool.PathOf("spool");
    sentPath = spool.PathOf("sent");
    spool.Add(ShareFrame(0), ShareTime(0));
    spool.Add(ShareFrame(1), ShareTime(1));
    // HeadSent appends the head's hash to the sent file at once, before the next frame is touched.
    spool.HeadSent();
    EXPECT_EQ(FileLines(sentPath), std::vector<std::string>{HashLine(ShareFrame(0))});
    spool.HeadSent();
    EXPECT_TRUE(spool.OnDisk()) << spool.Problem();
    // Nothing waits: the spool file is emptied.
    EXPECT_EQ(fs::file_size(spoolPath), 0u);
  }
  ShareSpool again(dir.Path(), kUrl);
  EXPECT_TRUE(again.Empty());
  EXPECT_EQ(again.SentListSize(), 2u);
  // After a restart, the sent list alone makes an old frame Known, even with a new time and
  // nothing waiting.
  EXPECT_EQ(again.Add(ShareFrame(0), ShareTime(7)), ShareSpool::AddResult::Known);
  EXPECT_EQ(again.Add(ShareFrame(2), ShareTime(2)), ShareSpool::AddResult::Added);
}

// A crash after a 2xx's hash was written but before the spool was rewritten: the frame is not
// read as waiting again.
TEST(ShareSpool, ACrashAfterTheSentListLeavesNothingToSendTwice) {
  test::TempDir dir;
  const std::string stem = SpoolStem(kUrl);
  // The spool still lists frames 0 and 1, but frame 0's hash is already in the sent file. Opening
  // drops frame 0 and rewrites the file, so only one frame counts as from earlier runs.
  Append(dir.Path() / (stem + ".spool"), SpoolLine(0) + "\n" + SpoolLine(1) + "\n");
  Append(dir.Path() / (stem + ".sent"), HashLine(ShareFrame(0)) + "\n");
  ShareSpool spool(dir.Path(), kUrl);
  EXPECT_EQ(spool.FromEarlierRuns(), 1u);
  EXPECT_EQ(FileLines(spool.PathOf("spool")), std::vector<std::string>{SpoolLine(1)});
  EXPECT_EQ(Drain(spool), std::vector<int>{1});
}

TEST(ShareSpool, DamagedAndCutLinesAreSkipped) {
  test::TempDir dir;
  const std::string stem = SpoolStem(kUrl);
  const fs::path path = dir.Path() / (stem + ".spool");
  // A last line with no line end is dropped even though its text would parse. This cut one is the
  // first 40 characters of frame 3's line.
  const std::string cut = SpoolLine(3).substr(0, 40);  // even hex length: it would parse
  // Besides the cut line, the planted lines are: a valid line, text with no space, odd-length hex,
  // a non-numeric time, an empty line, a line of NUL bytes, a duplicate of frame 0, and frame 1.
  // Only frames 0 and 1 survive.
  Append(path, SpoolLine(0) + "\n" + "garbage\n" + "12 ABC\n" + "x1 00\n" + "\n" +
                   std::string("\0\0\0\0", 4) + "\n" + SpoolLine(0) + "\n" + SpoolLine(1) + "\n" +
                   cut);
  // The sent file holds a too-short hash, one valid hash and a cut tail with no line end. Only the
  // valid hash counts toward SentListSize.
  Append(dir.Path() / (stem + ".sent"), "00ff\n" + HashLine(ShareFrame(9)) + "\n0123");
  {
    ShareSpool spool(dir.Path(), kUrl);
    EXPECT_TRUE(spool.OnDisk()) << spool.Problem();
    EXPECT_EQ(spool.Waiting(), 2u);
    EXPECT_EQ(spool.SentListSize(), 1u);
    // Only the frames waiting are left, and the next one starts on a line of its own.
    EXPECT_EQ(spool.Add(ShareFrame(2), ShareTime(2)), ShareSpool::AddResult::Added);
    // Adding rewrites the spool file with the surviving frames only; the damaged and duplicate
    // lines are gone.
    EXPECT_EQ(FileLines(path),
              (std::vector<std::string>{SpoolLine(0), SpoolLine(1), SpoolLine(2)}));
    spool.HeadSent();
    // The short 00ff line stays on disk, but the cut 0123 tail is gone, and the new hash starts a
    // line of its own.
    EXPECT_EQ(FileLines(spool.PathOf("sent")),
              (std::vector<std::string>{"00ff", HashLine(ShareFrame(9)), HashLine(ShareFrame(0))}));
  }
  ShareSpool again(dir.Path(), kUrl);
  EXPECT_EQ(Drain(again), (std::vector<int>{1, 2}));
}

TEST(ShareSpool, RefusedFramesAreSetAsideWithTheReply) {
  test::TempDir dir;
  {
    ShareSpool spool(dir.Path(), kUrl);
    spool.Add(ShareFrame(0), ShareTime(0));
    spool.Add(ShareFrame(1), ShareTime(1));
    // Setting the head aside moves its spool line to the aside file and logs the status with the
    // reply. The reply's CR and LF each become a space, which gives the two spaces in the expected
    // text.
    spool.HeadSetAside(400, "bad frame\r\nsecond line");
    EXPECT_TRUE(spool.OnDisk()) << spool.Problem();
    EXPECT_EQ(spool.Waiting(), 1u);
    EXPECT_EQ(FileLines(spool.PathOf("aside")), std::vector<std::string>{SpoolLine(0)});
    const std::vector<std::string> log = FileLines(spool.PathOf("log"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("HTTP 400 frame 2014-05-10T08:58:14.108Z " + HashLine(ShareFrame(0)) +
                          ": bad frame  second line"),
              std::string::npos)
        << log[0];
  }
  ShareSpool again(dir.Path(), kUrl);
  EXPECT_EQ(again.AsideListSize(), 1u);
  // A set-aside frame stays Known in the next run, so it is not offered for sending again.
  EXPECT_EQ(again.Add(ShareFrame(0), ShareTime(0)), ShareSpool::AddResult::Known);
  EXPECT_EQ(Drain(again), std::vector<int>{1});
}

TEST(ShareSpool, TheListsKeepTheirLastEntries) {
  test::TempDir dir;
  SpoolLimits limits;
  limits.SentHashes = 4;
  limits.AsideFrames = 4;
  limits.LogBytes = 200;
  ShareSpool spool(dir.Path(), kUrl, limits);
  // Each pass adds one sent hash and one set-aside frame. Frames 100 and up keep the two lists
  // apart.
  for (int i = 0; i < 20; ++i) {
    spool.Add(ShareFrame(i), ShareTime(i));
    spool.HeadSent();
    spool.Add(ShareFrame(100 + i), ShareTime(i));
    spool.HeadSetAside(422, "no");
    // A file may briefly hold one entry over its limit of 4 before it is cut back, hence at most 5
    // lines.
    EXPECT_LE(FileLines(spool.PathOf("sent")).size(), 5u);
    EXPECT_LE(FileLines(spool.PathOf("aside")).size(), 5u);
  }
  EXPECT_EQ(FileLines(spool.PathOf("sent")).back(), HashLine(ShareFrame(19)));
  EXPECT_EQ(
      FileLines(spool.PathOf("aside")).back(),
      std::to_string(ShareTime(19).time_since_epoch().count()) + " " + UpperHex(ShareFrame(119)));
  // Twenty 422 log lines exceed the 200-byte limit. The log is rotated into log.old, and the
  // current log stays within twice the limit.
  EXPECT_TRUE(fs::exists(spool.PathOf("log.old")));
  EXPECT_LE(fs::file_size(spool.PathOf("log")), 400u);
  // The newest are still known; the oldest have dropped out.
  EXPECT_EQ(spool.Add(ShareFrame(19), ShareTime(0)), ShareSpool::AddResult::Known);
  EXPECT_EQ(spool.Add(ShareFrame(119), ShareTime(0)), ShareSpool::AddResult::Known);
  // Frame 0's hash fell out of the last four sent, so it is taken again as new.
  EXPECT_EQ(spool.Add(ShareFrame(0), ShareTime(0)), ShareSpool::AddResult::Added);
  EXPECT_TRUE(spool.OnDisk()) << spool.Problem();
}

TEST(ShareSpool, AFullSpoolRefusesNewFrames) {
  test::TempDir dir;
  SpoolLimits limits;
  limits.WaitingFrames = 2;
  ShareSpool spool(dir.Path(), kUrl, limits);
  EXPECT_EQ(spool.Add(ShareFrame(0), ShareTime(0)), ShareSpool::AddResult::Added);
  EXPECT_EQ(spool.Add(ShareFrame(1), ShareTime(1)), ShareSpool::AddResult::Added);
  // A third frame is refused only while two wait; once HeadSent frees room, the same frame is
  // Added.
  EXPECT_EQ(spool.Add(ShareFrame(2), ShareTime(2)), ShareSpool::AddResult::Full);
  spool.HeadSent();
  EXPECT_EQ(spool.Add(ShareFrame(2), ShareTime(2)), ShareSpool::AddResult::Added);
}

// Folders that cannot hold the spool: the frames then wait in memory, and the cause is said.
TEST(ShareSpool, AFolderThatCannotBeWrittenKeepsTheFramesInMemory) {
  test::TempDir dir;
  Append(dir.Path() / "file", "x");
  // A regular file named file makes file/spool impossible to create. The empty path stands for
  // having no folder at all.
  const fs::path folders[] = {dir.Path() / "file" / "spool", fs::path()};
  for (const fs::path& folder : folders) {
    ShareSpool spool(folder, kUrl);
    EXPECT_FALSE(spool.OnDisk());
    EXPECT_NE(spool.Problem().find(folder.empty() ? "no folder" : folder.string()),
              std::string::npos)
        << spool.Problem();
    // Without disk files, duplicates are still caught in memory and the frames drain in order.
    EXPECT_EQ(spool.Add(ShareFrame(0), ShareTime(0)), ShareSpool::AddResult::Added);
    EXPECT_EQ(spool.Add(ShareFrame(0), ShareTime(0)), ShareSpool::AddResult::Known);
    EXPECT_EQ(spool.Add(ShareFrame(1), ShareTime(1)), ShareSpool::AddResult::Added);
    EXPECT_EQ(Drain(spool), (std::vector<int>{0, 1}));
  }
}

// Two programs on one spool would send its frames twice: the second keeps its own in memory.
TEST(ShareSpool, OneProgramAtATime) {
  test::TempDir dir;
  ShareSpool first(dir.Path(), kUrl);
  first.Add(ShareFrame(0), ShareTime(0));
  // The second spool reports the first as in use. It starts empty despite the frame on disk, and
  // its own Add leaves the first's file untouched.
  ShareSpool second(dir.Path(), kUrl);
  EXPECT_NE(second.Problem().find("in use by another program"), std::string::npos)
      << second.Problem();
  EXPECT_TRUE(second.Empty());
  second.Add(ShareFrame(1), ShareTime(1));
  EXPECT_EQ(FileLines(first.PathOf("spool")), std::vector<std::string>{SpoolLine(0)});
}

TEST(ShareSpool, NamesStayInTheFolder) {
  const std::string urls[] = {
      "https://db.example.org/api/telemetry/",
      "https://db.example.org/api/telemetry",
      "HTTPS://DB.EXAMPLE.ORG/api/telemetry/",
      "http://user:secret@[::1]:8080/x",
      "http://../../etc/passwd",
      "http://./",
      "http://a/..%2F..%2Fetc",
      "http://" + std::string(300, 'h') + "/",
      "http://h\xC3\xA9\x01\n/x",
      "",
  };
  std::set<std::string> stems;
  for (const std::string& url : urls) {
    const std::string stem = SpoolStem(url);
    EXPECT_EQ(stem.find('/'), std::string::npos) << url;
    EXPECT_NE(stem.front(), '.') << url;
    // A stem is at most 77 characters, even for the 300-character host.
    EXPECT_LE(stem.size(), 64u + 13u) << url;
    for (const char c : stem) {
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_')
          << url;
    }
    // Joining the stem with a suffix adds exactly one path level, so no name can climb out of the
    // spool folder.
    EXPECT_EQ((fs::path("/spool") / (stem + ".sent")).parent_path(), fs::path("/spool"));
    stems.insert(stem);
  }
  // All ten URLs give distinct stems. This includes the pair that differs only in a trailing slash
  // and the pair that differs only in case.
  EXPECT_EQ(stems.size(), std::size(urls));  // one spool per URL
  EXPECT_EQ(SpoolStem(urls[0]).substr(0, 15), "db.example.org-");
  // Userinfo is left out. In [::1], each bracket and colon becomes an underscore, giving ___1_
  // before the dash.
  EXPECT_EQ(SpoolStem(urls[3]).substr(0, 6), "___1_-");
  EXPECT_EQ(SpoolStem(urls[0]), SpoolStem(std::string(urls[0])));
}

// An absolute XDG_DATA_HOME is used as given. If it is unset, empty or relative, HOME/.local/share
// is used instead. With neither set the result is empty, which the spool treats as having no
// folder.
TEST(ShareSpool, FolderFollowsTheBaseDirectoryRules) {
  const struct {
    const char* Xdg;
    const char* Home;
    const char* Folder;
  } cases[] = {
      {"/x/data", "/home/op", "/x/data/kelvaron/share-spool"},
      {nullptr, "/home/op", "/home/op/.local/share/kelvaron/share-spool"},
      {"", "/home/op", "/home/op/.local/share/kelvaron/share-spool"},
      {"relative", "/home/op", "/home/op/.local/share/kelvaron/share-spool"},
      {nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShareSpoolFolder(c.Xdg, c.Home), fs::path(c.Folder)) << (c.Xdg ? c.Xdg : "(unset)");
  }
}

// The sent lists on disk hold FrameHash values: a change of the function would make every
// program send the frames it sent before once more.
TEST(ShareSpool, StoredHashesStayTheSame) {
  // These fixed digests pin FrameHash for a three-byte input and for a full mission frame.
  EXPECT_EQ(HashLine(Bytes{'a', 'b', 'c'}), "43249de9073b46c3");
  EXPECT_EQ(HashLine(ShareFrame(0)), "2f0bc22712f0f09d");  // 240 bytes: the eight lanes
}

}  // namespace
}  // namespace kelvaron
