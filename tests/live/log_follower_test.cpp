#include "live/log_follower.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/live/live_support.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::FrameNumber;
using test::Frames;
using test::Heard;
using test::MissionFrame;
using test::TempDir;

void Append(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::vector<int> FrameNumbers(const LoadRun& loader) {
  std::vector<int> numbers;
  for (int n = 1; n <= loader.RecordCount(); ++n) {
    numbers.push_back(FrameNumber(loader.Records()[n]));
  }
  return numbers;
}

// One poll, as the owner's loop would run it once the interval is over.
struct Clock {
  LiveClock::time_point Now = LiveClock::now();
  LiveClock::time_point Next() { return Now += LogFollower::DefaultPollInterval; }
};

TEST(LogFollower, PartialFrameWaitsForItsBytes) {
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Write(log, Frames(1, 2));
  LoadRun loader;
  Heard heard;
  LogFollower follower(loader, {log}, &heard);
  Clock clock;
  follower.Start(clock.Now);
  follower.CatchUp();
  EXPECT_EQ(loader.RecordCount(), 2);
  EXPECT_TRUE(heard.Records.empty());  // what was there at the start is not news

  const Bytes third = MissionFrame(3);
  Append(log, std::span(third).first(120));
  follower.Service(clock.Next());
  EXPECT_EQ(loader.RecordCount(), 2);
  Append(log, std::span(third).subspan(120));
  follower.Service(clock.Now + 1ms);  // before the interval is over nothing is read
  EXPECT_EQ(loader.RecordCount(), 2);
  follower.Service(clock.Next());
  EXPECT_EQ(FrameNumbers(loader), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(heard.Records, (std::vector<int>{3}));
  EXPECT_EQ(follower.NextTimer(), clock.Now + LogFollower::DefaultPollInterval);

  // The end of the follow treats a frame cut at the log's end as the end of a file would.
  Append(log, Bytes{FEND, ReceptionTimeCommand, '1', '2', ':', '0', '0', ' ', 'U', 'T', 'C'});
  follower.Service(clock.Next());
  const LoadResult r = follower.Stop();
  EXPECT_EQ(loader.LastUtcText(), "12:00 UTC");
  EXPECT_EQ(r.RecordsAdded, 3);
}

TEST(LogFollower, TruncatedOrReplacedLogStartsOver) {
  struct Case {
    const char* Name;
    std::function<void(const std::string&, const TempDir&)> Change;
    const char* Reason;
  };
  const Case cases[] = {
      {"Truncated", [](const std::string& log, const TempDir&) { Write(log, Frames(20, 1)); },
       "truncated"},
      {"Replaced",
       [](const std::string& log, const TempDir& dir) {
         Write(dir / "new.kss", Frames(20, 3));
         fs::rename(dir / "new.kss", log);
       },
       "replaced"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string earlier = dir / "a.kss";
    const std::string log = dir / "b.kss";
    Write(earlier, Frames(1, 2));
    Write(log, Frames(10, 2));
    LoadRun loader;
    Heard heard;
    LogFollower follower(loader, {earlier, log}, &heard);
    Clock clock;
    follower.Start(clock.Now);
    follower.CatchUp();
    ASSERT_EQ(FrameNumbers(loader), (std::vector<int>{1, 2, 10, 11})) << c.Name;
    c.Change(log, dir);
    follower.Service(clock.Next());
    follower.CatchUp();
    EXPECT_EQ(heard.StartedOver, (std::vector<std::string>{c.Reason})) << c.Name;
    std::vector<int> expected{1, 2};
    for (int i = 0; i < (c.Reason == std::string("truncated") ? 1 : 3); ++i) {
      expected.push_back(20 + i);
    }
    EXPECT_EQ(FrameNumbers(loader), expected) << c.Name;
    EXPECT_EQ(loader.CurrentFile(), log);
  }
}

// A log truncated and filled again past the point read, all between two polls, keeps its
// identity and a size beyond that point: the bytes read are no longer there, and the follow
// starts over rather than read on from the middle of the new log.
TEST(LogFollower, RewrittenBetweenTwoPollsStartsOver) {
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Write(log, Frames(1, 68));
  LoadRun loader;
  Heard heard;
  LogFollower follower(loader, {log}, &heard);
  Clock clock;
  follower.Start(clock.Now);
  follower.CatchUp();
  ASSERT_EQ(loader.RecordCount(), 68);
  const auto inode = InodeOf(log);
  Write(log, Frames(1000, 299));  // the same file, truncated and written again
  ASSERT_EQ(InodeOf(log), inode);
  follower.Service(clock.Next());
  follower.CatchUp();
  EXPECT_EQ(heard.StartedOver, (std::vector<std::string>{"rewritten"}));
  std::vector<int> expected;
  for (int i = 1000; i < 1299; ++i) expected.push_back(i);
  EXPECT_EQ(FrameNumbers(loader), expected);

  // Growing as before is no change.
  Append(log, Frames(5000, 1));
  follower.Service(clock.Next());
  EXPECT_EQ(heard.StartedOver.size(), 1u);
  EXPECT_EQ(loader.RecordCount(), 300);
}

// With inotify the follower's descriptor wakes its owner when the log changes: a truncation
// is seen at once, long before the next poll, and new bytes are still read at the poll.
TEST(LogFollower, TruncationIsNoticedAtOnce) {
  TempDir dir;
  const std::string log = dir / "pass.kss";
  Write(log, Frames(1, 5));
  LoadRun loader;
  Heard heard;
  LogFollower follower(loader, {log}, &heard, std::chrono::hours(1));
  follower.Start();
  follower.CatchUp();
  if (follower.Descriptor() < 0) GTEST_SKIP() << "no inotify here";
  EXPECT_TRUE(follower.WantsRead());
  auto woken = [&] {
    pollfd p{follower.Descriptor(), POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
  };
  Append(log, Frames(6, 1));
  ASSERT_TRUE(woken());
  follower.Service(LiveClock::now());
  EXPECT_EQ(loader.RecordCount(), 5);  // read at the poll, an hour away
  fs::resize_file(log, 0);
  ASSERT_TRUE(woken());
  follower.Service(LiveClock::now());
  EXPECT_EQ(heard.StartedOver, (std::vector<std::string>{"truncated"}));
  Write(log, Frames(20, 9));
  follower.CatchUp();
  EXPECT_EQ(loader.RecordCount(), 9);
  EXPECT_EQ(FrameNumber(loader.Records()[1]), 20);
}

TEST(LogFollower, LogThatIsNotThereYet) {
  TempDir dir;
  const std::string log = dir / "later.kss";
  LoadRun loader;
  Heard heard;
  LogFollower follower(loader, {log}, &heard);
  Clock clock;
  follower.Start(clock.Now);
  follower.CatchUp();
  follower.Service(clock.Next());
  follower.Service(clock.Next());
  ASSERT_EQ(heard.FollowErrors.size(), 1u);  // said once
  EXPECT_EQ(heard.FollowErrors[0], "cannot read " + log + ": No such file or directory");
  Write(log, Frames(4, 2));
  follower.Service(clock.Next());
  EXPECT_EQ(FrameNumbers(loader), (std::vector<int>{4, 5}));
  EXPECT_EQ(heard.Records, (std::vector<int>{1, 2}));
}

TEST(LogFollower, GrowingSatnogsExport) {
  TempDir dir;
  const std::string log = dir / "frames.txt";
  const Bytes frame = MissionFrame(6);
  // The export holds the AX.25 bytes without KISS framing: the frame's body.
  std::string hex;
  const Bytes body(frame.begin() + 2, frame.end() - 1);
  for (const std::uint8_t b : body) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  const std::string line = "2024-03-09 21:04:05|" + hex + "|station 42\n";
  Write(log, Bytes(line.begin(), line.end()));
  LoadRun loader;
  LogFollower follower(loader, {log}, nullptr);
  Clock clock;
  follower.Start(clock.Now);
  follower.CatchUp();
  ASSERT_EQ(loader.RecordCount(), 1);
  Append(log, Bytes(line.begin(), line.begin() + 30));
  follower.Service(clock.Next());
  EXPECT_EQ(loader.RecordCount(), 1);
  Append(log, Bytes(line.begin() + 30, line.end()));
  follower.Service(clock.Next());
  EXPECT_EQ(loader.RecordCount(), 2);
  EXPECT_EQ(loader.Records()[2].UtcText, "2024/03/09 21:04:05.000 UTC");
  EXPECT_EQ(loader.Duplicates(), 1);
}

// What the logs hold at the start is read a slice per call, so the owner's loop is never held
// for long; none of it is news.
TEST(LogFollower, WhatIsThereIsReadInSlices) {
  TempDir dir;
  const std::string earlier = dir / "a.kss";
  const std::string log = dir / "b.kss";
  Write(earlier, Frames(1, 3000));
  Write(log, Frames(3001, 9000));
  ASSERT_GT(fs::file_size(log), 2 * LogFollower::SliceBytes);
  LoadRun loader;
  Heard heard;
  LogFollower follower(loader, {earlier, log}, &heard);
  Clock clock;
  follower.Start(clock.Now);
  int calls = 0;
  std::uint64_t read = 0;
  while (!follower.CaughtUp() && calls < 100) {
    follower.Service(clock.Now);
    ++calls;
    EXPECT_LE(follower.BytesRead() - read, LogFollower::SliceBytes + LogFileFeed::BlockSize);
    read = follower.BytesRead();
  }
  EXPECT_GE(calls, 3);
  EXPECT_TRUE(follower.CaughtUp());
  EXPECT_EQ(follower.BytesRead(), follower.BytesTotal());
  EXPECT_EQ(loader.RecordCount(), 12000);
  EXPECT_EQ(loader.CurrentFile(), log);
  EXPECT_TRUE(heard.Records.empty());
  // A follow keeps the newest records: the oldest leave to make room.
  Append(log, Frames(1, 1));
  follower.Service(clock.Next());
  EXPECT_EQ(heard.Records, (std::vector<int>{12001}));
  EXPECT_EQ(loader.FirstRecord(), 12001 - RecordStore::Size + 1);
  EXPECT_EQ(loader.Counts().RecordsLeft, 12001 - RecordStore::Size);
  EXPECT_EQ(loader.DroppedFrames(), 0);
}

}  // namespace
}  // namespace kelvaron
