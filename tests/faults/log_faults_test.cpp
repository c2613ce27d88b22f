// Logs that cannot be read, or that change while they are read: the load goes on with the next
// log, says why, and keeps every record it could read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>

#include "loader/log_files.h"
#include "tests/faults/fault_support.h"

namespace kelvaron::faults {
namespace {

struct UnreadableCase {
  const char* Name;
  std::function<std::string(const TempDir&)> Make;  // creates the bad log, gives its path
  const char* Error;                                // LoadResult::Error
};

// Test names and failure messages show the case by its name.
void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.Name;
}

const UnreadableCase UnreadableCases[] = {
    {"Directory",
     [](const TempDir& d) {
       fs::create_directory(d / "folder.kss");
       return d / "folder.kss";
     },
     "is a directory"},
    {"Missing", [](const TempDir& d) { return d / "missing.kss"; }, "No such file or directory"},
    {"Fifo",  // would block a reader that opened it
     [](const TempDir& d) {
       ::mkfifo((d / "pipe.kss").c_str(), 0644);
       return d / "pipe.kss";
     },
     "not a regular file"},
    {"DanglingLink",
     [](const TempDir& d) {
       fs::create_symlink(d / "gone.kss", d / "link.kss");
       return d / "link.kss";
     },
     "No such file or directory"},
};

class UnreadableLog : public ::testing::TestWithParam<UnreadableCase> {};

// The bad log sits between two good ones; their records follow one another without a gap.
TEST_P(UnreadableLog, IsReportedAndSkipped) {
  TempDir dir;
  WriteFile(dir / "a.kss", KissLog().Pass(3, 10).Data());
  WriteFile(dir / "c.kss", KissLog().Pass(2, 20).Data());
  const std::string bad = GetParam().Make(dir);

  LoadRun loader;
  loader.BeginOpen();
  const auto results = LoadListedFiles(loader, {dir / "a.kss", bad, dir / "c.kss"});
  ASSERT_EQ(results.size(), 3U);
  EXPECT_FALSE(results[1].Opened);
  EXPECT_EQ(results[1].Error, GetParam().Error);
  EXPECT_EQ(results[1].RecordsAdded, 0);
  EXPECT_TRUE(results[0].Opened && results[2].Opened);
  ASSERT_EQ(loader.RecordCount(), 5);
  EXPECT_DOUBLE_EQ(loader.Records()[3].Values[0], 5.42535e-7 * 0x0C0C0C0C);
  EXPECT_EQ(loader.Records()[4].Values[19], 20);  // the first record of the third log
  EXPECT_EQ(loader.CurrentFile(), dir / "c.kss");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnreadableLog, ::testing::ValuesIn(UnreadableCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Permissions do not stop root, so the reader drops to nobody in a child process.
TEST(UnreadableLogAsNobody, PermissionDeniedIsReported) {
  TempDir dir;
  const std::string path = dir / "secret.kss";
  WriteFile(path, KissLog().Pass(2).Data());
  ::chmod(path.c_str(), 0200);
  const int outcome = RunAsNobody([&] {
    LoadRun loader;
    loader.BeginOpen();
    const LoadResult r = LoadLogFile(loader, path);
    if (r.Opened || loader.RecordCount() != 0) return 1;
    return r.Error == "Permission denied" ? 0 : 2;
  });
  if (outcome < 0) GTEST_SKIP() << "cannot run a child process as nobody here";
  EXPECT_EQ(outcome, 0);
}

// Changes the log at chosen yields of the step loop.
class ChangingLog : public LoadObserver {
 public:
  ChangingLog(std::string path, std::function<void(const std::string&, int)> change)
      : path_(std::move(path)), change_(std::move(change)) {}
  void OnFrameRead() override { change_(path_, ++steps_); }

 private:
  std::string path_;
  std::function<void(const std::string&, int)> change_;
  int steps_ = 0;
};

void Append(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct ChangeCase {
  const char* Name;
  // Called at every yield with the step number; firstCount frames are there at the start.
  std::function<void(const std::string&, int)> Change;
  int MinRecords;  // records that must come through at least
  int MaxRecords;
  bool Warned;  // LoadResult::Error says the log changed
};

// Test names and failure messages show the case by its name.
void PrintTo(const ChangeCase& c, std::ostream* os) {
  *os << c.Name;
}

// The log is larger than one read block, so a change after the first step meets the
// reader in the middle of the file.
constexpr int FrameCount = 6000;
constexpr int StepsPerFrame = 2;  // a time frame and a mission frame

const ChangeCase ChangeCases[] = {
    {"GrowsWhileRead",
     [](const std::string& p, int step) {
       if (step == 1) Append(p, KissLog().Pass(100, 7).Data());
     },
     FrameCount + 100, FrameCount + 100, false},
    {"GrowsAfterItsEnd",  // appended once the reader has found the end
     [](const std::string& p, int step) {
       if (step == FrameCount * StepsPerFrame + 1) Append(p, KissLog().Pass(1).Data());
     },
     FrameCount, FrameCount, true},
    {"TruncatedWhileRead",
     [](const std::string& p, int step) {
       if (step == 1) fs::resize_file(p, 300000);
     },
     1, FrameCount - 1, true},
    {"EmptiedWhileRead",
     [](const std::string& p, int step) {
       if (step == 1) fs::resize_file(p, 0);
     },
     1, FrameCount - 1, true},
};

class ChangingLogTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingLogTest, KeepsWhatWasReadAndSaysSo) {
  TempDir dir;
  const std::string path = dir / "live.kss";
  const KissLog original = KissLog().Pass(FrameCount);
  ASSERT_GT(original.Data().size(), LogFileFeed::BlockSize);
  WriteFile(path, original.Data());

  ChangingLog observer(path, GetParam().Change);
  LoadRun loader;
  loader.SetObserver(&observer);
  loader.BeginOpen();
  const LoadResult r = LoadLogFile(loader, path);

  EXPECT_TRUE(r.Opened);
  EXPECT_GE(loader.RecordCount(), GetParam().MinRecords);
  EXPECT_LE(loader.RecordCount(), GetParam().MaxRecords);
  // Every record is a whole frame of the log as it was: fills 0, 1, 2, ... in order.
  const int kept = std::min(loader.RecordCount(), FrameCount);
  for (int n = 1; n <= kept; ++n) {
    ASSERT_EQ(loader.Records()[n].Values[19], (n - 1) % 256) << "record " << n;
    ASSERT_EQ(loader.Records()[n].UtcText, "2014/05/10 12:00:00.000 UTC") << "record " << n;
  }
  if (GetParam().Warned) {
    EXPECT_NE(r.Error.find("changed while it was read"), std::string::npos) << r.Error;
  } else {
    EXPECT_EQ(r.Error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ChangingLogTest, ::testing::ValuesIn(ChangeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// More mission frames than the store holds: the first 10000 are kept and the rest counted.
TEST(OversizedLog, KeepsTheFirstTenThousandAndCountsTheRest) {
  const KissLog log = KissLog().Pass(100000);
  LoadRun loader;
  loader.BeginOpen();
  const LoadResult r = LoadLogBytes(loader, log.Data());
  EXPECT_EQ(loader.RecordCount(), RecordStore::Size);
  EXPECT_EQ(r.RecordsAdded, RecordStore::Size);
  EXPECT_EQ(r.FramesDropped, 90000);
  EXPECT_EQ(loader.DroppedFrames(), 90000);
  EXPECT_EQ(r.BytesRead, log.Data().size());
  for (const int n : {1, 256, 9999, 10000}) {
    EXPECT_EQ(loader.Records()[n].Values[19], (n - 1) % 256) << "record " << n;
  }
  loader.BeginOpen();  // a new Open starts counting again
  EXPECT_EQ(loader.DroppedFrames(), 0);
}

}  // namespace
}  // namespace kelvaron::faults
