// Large logs read ahead on a thread of its own (run under ThreadSanitizer with the live tests).

#include <gtest/gtest.h>

#include "loader/log_files.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::KissLog;
using test::TempDir;
using test::UnitAndFill;

// A large log is read ahead on a thread of its own: the same records and counts come out as
// from its bytes in memory, in slices as in one go, and a feed dropped midway stops it.
TEST(LogFileFeed, LargeLogReadAhead) {
  TempDir dir;
  KissLog log;
  for (int i = 0; log.Data().size() < LogFileFeed::ReadAheadSize + 100000; ++i) {
    log.Time("2014/05/10 10:00:00.000 UTC;1").Mission(UnitAndFill(i % 2 == 0 ? 0 : 255, i % 200));
  }
  log.WriteTo(dir / "big.kss");
  LoadRun fromMemory;
  fromMemory.BeginOpen();
  const LoadResult expected = LoadLogBytes(fromMemory, log.Data());

  LoadRun sliced;
  sliced.BeginOpen();
  LogFileFeed feed(sliced, dir / "big.kss");
  int slices = 0;
  while (feed.Step(std::size_t{1} << 20)) ++slices;
  const LoadResult r = feed.Finish();
  EXPECT_GT(slices, 5);
  EXPECT_EQ(r.Error, "");
  EXPECT_EQ(r.BytesRead, log.Data().size());
  EXPECT_EQ(r.FramesRead, expected.FramesRead);
  EXPECT_EQ(r.FramesDropped, expected.FramesDropped);
  EXPECT_EQ(sliced.RecordCount(), fromMemory.RecordCount());
  EXPECT_EQ(sliced.Records()[RecordStore::Size].Values,
            fromMemory.Records()[RecordStore::Size].Values);
  EXPECT_EQ(sliced.UnitText(), fromMemory.UnitText());

  LoadRun dropped;
  dropped.BeginOpen();
  {
    LogFileFeed midway(dropped, dir / "big.kss");
    EXPECT_TRUE(midway.Step(1));
  }
  EXPECT_GT(dropped.RecordCount(), 0);
}

}  // namespace
}  // namespace kelvaron
