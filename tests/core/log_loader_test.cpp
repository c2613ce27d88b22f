#include "loader/log_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::KissLog;
using test::Telemetry;
using test::TempDir;
using test::UnitAndFill;

struct Counting : LoadObserver {
  int Starts = 0, Refreshes = 0, Yields = 0, FilesStarting = 0;
  std::vector<std::string> Units;
  void OnFileStarting(const std::string&) override { ++FilesStarting; }
  void OnLoadStarted() override { ++Starts; }
  void OnFrameRead() override { ++Yields; }
  void OnUnitTextChanged(const std::string& unit) override { Units.push_back(unit); }
  void OnFileDone(const LoadResult& /*result*/) override { ++Refreshes; }
};

TEST(LoadRun, ReceptionTimeTexts) {
  struct Case {
    const char* Name;
    std::string Text;
    std::string UtcText;
  };
  const Case cases[] = {
      {"FirstFieldOnly", "10:20:30 UTC;1;2;3", "10:20:30 UTC"},
      {"NoSemicolon", "2014/05/10 10:20:30.000 UTC", "2014/05/10 10:20:30.000 UTC"},
      {"WithoutUtc", "10:20:30;1;2;3", ""},
      {"LowerCaseUtc", "10:20:30 utc;1;2;3", ""},
      {"UtcAfterSemicolon", "10:20:30;UTC", "10:20:30"},
      {"Empty", "", ""},
  };
  for (const Case& c : cases) {
    KissLog log;
    log.Time("earlier UTC").Time(c.Text).Mission(UnitAndFill(0)).Mission(UnitAndFill(0));
    LoadRun loader;
    loader.BeginOpen();
    LoadLogBytes(loader, log.Data());
    ASSERT_EQ(loader.RecordCount(), 2) << c.Name;
    EXPECT_EQ(loader.Records()[1].UtcText, c.UtcText) << c.Name;
    EXPECT_EQ(loader.Records()[2].UtcText, c.UtcText) << c.Name;
  }
}

TEST(LoadRun, FirstFrameOfTheRunHasNoTime) {
  KissLog log;
  log.Mission(UnitAndFill(0));
  LoadRun loader;
  LoadLogBytes(loader, log.Data());
  ASSERT_EQ(loader.RecordCount(), 1);
  EXPECT_EQ(loader.Records()[1].UtcText, "");
}

TEST(LoadRun, AcceptanceBySourceAddress) {
  struct Case {
    std::string Source;
    std::uint8_t Ssid;
    std::uint8_t Command;
    bool Accepted;
  };
  const Case cases[] = {
      {"Q7ZXV", 0x61, 0x00, true},  {"Q7ZXV", 0x63, 0x00, true},  // Q7ZXV-1
      {"Q7ZXV", 0x7F, 0x00, true},                                // Q7ZXV-15
      {"Q7ZXV", 0x61, 0x10, true},  {"Q7ZXV", 0x61, 0xFF, true},
      {"XQ7ZXV", 0x61, 0x00, true},  // contains the callsign
      {"q7zxv", 0x61, 0x00, false}, {"DK0XX", 0x61, 0x00, false},
      {"Q7ZX", 0x61, 0x00, false},
  };
  for (const Case& c : cases) {
    KissLog log;
    log.Mission(UnitAndFill(0), c.Source, c.Ssid, c.Command);
    LoadRun loader;
    LoadLogBytes(loader, log.Data());
    EXPECT_EQ(loader.RecordCount(), c.Accepted ? 1 : 0) << c.Source << " " << int(c.Ssid);
  }
}

TEST(LoadRun, CutFramesGiveNoRecordButCutTimeFramesCount) {
  KissLog log;
  log.Mission(UnitAndFill(0));
  const test::Bytes& whole = log.Data();
  const test::Bytes bytes(whole.begin(), whole.end() - 1);  // the closing FEND is missing
  LoadRun loader;
  LoadLogBytes(loader, bytes);
  EXPECT_EQ(loader.RecordCount(), 0);
  EXPECT_EQ(loader.UnitText(), "");

  KissLog cutTime;
  cutTime.Raw({FEND, ReceptionTimeCommand});
  const std::string text = "12:00:00.000 UTC;1";
  cutTime.Raw(test::Bytes(text.begin(), text.end()));
  LoadLogBytes(loader, cutTime.Data());
  EXPECT_EQ(loader.LastUtcText(), "12:00:00.000 UTC");
}

TEST(LoadRun, UnitMark) {
  KissLog log;
  log.Mission(UnitAndFill(0));
  LoadRun loader;
  Counting seen;
  loader.SetObserver(&seen);
  LoadLogBytes(loader, log.Data());
  EXPECT_EQ(loader.UnitText(), "UNIT A");
  KissLog more;
  more.Mission(UnitAndFill(255)).Mission(UnitAndFill(7)).Mission(UnitAndFill(255));
  LoadLogBytes(loader, more.Data());
  EXPECT_EQ(loader.UnitText(), "UNIT B");
  EXPECT_EQ(seen.Units, (std::vector<std::string>{"UNIT A", "UNIT B"}));
  // Each record keeps the unit of its own frame; a frame without a mark keeps the one before.
  std::vector<std::string> units;
  for (int n = 1; n <= loader.RecordCount(); ++n) units.push_back(loader.Records()[n].UnitText);
  EXPECT_EQ(units, (std::vector<std::string>{"UNIT A", "UNIT B", "UNIT B", "UNIT B"}));
  // Another Open keeps both the unit and the time text.
  loader.BeginOpen();
  EXPECT_EQ(loader.UnitText(), "UNIT B");
}

// A mission frame that ends at slot 30.
test::Bytes ShortMissionBody() {
  test::Bytes body = test::Address("CQ", 0x60);
  const test::Bytes src = test::Address("Q7ZXV", 0x61);
  body.insert(body.end(), src.begin(), src.end());
  body.insert(body.end(), {0x03, 0xF0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return body;
}

// Framing that once lost frames or invented records: every frame is read once, and a mission
// frame too short for its fields gives no record but is counted.
TEST(LoadRun, FramingNeitherLosesNorInventsRecords) {
  struct Case {
    const char* Name;
    KissLog Log;
    std::vector<int> Fills;  // slot 46 of each record, in order
    int Short;
  };
  auto sharedFends = [] {
    KissLog log;
    for (const std::uint8_t fill : {1, 2, 3}) {
      log.Mission(UnitAndFill(0, fill));
      test::Bytes bytes = log.Data();
      bytes.pop_back();  // the next frame's opening FEND is this one's closing FEND
      log = KissLog();
      log.Raw(bytes);
    }
    log.Raw({FEND});
    return log;
  };
  KissLog leading;
  leading.Raw({'x', 'y'});
  leading.Raw(KissLog().Mission(UnitAndFill(0, 5)).Data());
  const Case cases[] = {
      {"DoubleFendRepeatsNothing",
       KissLog()
           .Mission(UnitAndFill(0, 42))
           .Raw({FEND})
           .Mission(UnitAndFill(0, 9))
           .Mission(UnitAndFill(0, 7)),
       {42, 9, 7},
       0},
      {"SharedFends", sharedFends(), {1, 2, 3}, 0},
      {"BytesBeforeTheFirstFend", leading, {5}, 0},
      {"ShortFrameAfterAFullOne",
       KissLog()
           .Mission(UnitAndFill(0, 55))
           .Frame(0x00, ShortMissionBody())
           .Mission(UnitAndFill(0, 6)),
       {55, 6},
       1},
      {"ShortFrameFirst", KissLog().Frame(0x00, ShortMissionBody()), {}, 1},
  };
  for (const Case& c : cases) {
    LoadRun loader;
    loader.BeginOpen();
    const LoadResult r = LoadLogBytes(loader, c.Log.Data());
    std::vector<int> fills;
    for (int n = 1; n <= loader.RecordCount(); ++n) {
      fills.push_back(static_cast<int>(loader.Records()[n].Values[19]));
    }
    EXPECT_EQ(fills, c.Fills) << c.Name;
    EXPECT_EQ(r.ShortFrames, c.Short) << c.Name;
    EXPECT_EQ(loader.ShortFrames(), c.Short) << c.Name;
  }
}

TEST(LoadRun, AFrameTooShortForItsSourceIsNoMissionFrame) {
  // Slots 9 to 15 past the frame's end still hold a mission address; the frame is not counted.
  KissLog log;
  log.Mission(UnitAndFill(0)).Frame(0x00, {0x01, 0x02, 0x03});
  LoadRun loader;
  const LoadResult r = LoadLogBytes(loader, log.Data());
  EXPECT_EQ(r.RecordsAdded, 1);
  EXPECT_EQ(r.ShortFrames, 0);
  EXPECT_EQ(r.FramesRead, 2);
}

TEST(LoadRun, FilesOfOneOpenFollowOneAnother) {
  TempDir dir;
  KissLog a;
  a.Time("2014/05/10 10:00:00.000 UTC;1;2;3");
  for (int i = 0; i < 7; ++i) a.Mission(UnitAndFill(0, static_cast<std::uint8_t>(i)));
  KissLog b;  // starts with data frames: they take the time text the first file left
  for (int i = 0; i < 5; ++i) b.Mission(UnitAndFill(255, static_cast<std::uint8_t>(100 + i)));
  a.WriteTo(dir / "a.kss");
  b.WriteTo(dir / "b.kss");

  LoadRun loader;
  Counting seen;
  loader.SetObserver(&seen);
  loader.BeginOpen();
  const auto results = LoadListedFiles(
      loader, {dir / "a.kss", dir / "missing.kss", dir.Path().string(), dir / "b.kss"});
  EXPECT_EQ(loader.RecordCount(), 12);
  EXPECT_EQ(loader.Records()[7].Values[19], 6);
  EXPECT_EQ(loader.Records()[8].Values[19], 100);
  EXPECT_EQ(loader.Records()[12].UtcText, "2014/05/10 10:00:00.000 UTC");
  EXPECT_EQ(loader.CurrentFile(), dir / "b.kss");
  EXPECT_EQ(loader.UnitText(), "UNIT B");
  EXPECT_EQ(seen.Refreshes, 4);
  EXPECT_EQ(seen.Starts, 4);
  EXPECT_EQ(seen.FilesStarting, 4);

  ASSERT_EQ(results.size(), 4u);
  EXPECT_TRUE(results[0].Opened);
  EXPECT_EQ(results[0].RecordsAdded, 7);
  EXPECT_FALSE(results[1].Opened);
  EXPECT_EQ(results[1].Error, "No such file or directory");
  EXPECT_FALSE(results[2].Opened);
  EXPECT_EQ(results[2].Error, "is a directory");
  EXPECT_EQ(results[3].BytesRead, b.Data().size());

  // A second Open overwrites from slot 1 and leaves the slots above as they were.
  loader.BeginOpen();
  LoadListedFiles(loader, {dir / "b.kss"});
  EXPECT_EQ(loader.RecordCount(), 5);
  EXPECT_EQ(loader.Records()[1].Values[19], 100);
  EXPECT_EQ(loader.Records()[6].Values[19], 5);
}

// An Open into a run of its own goes on with the time text and unit of the run shown before
// it, as one run would: a time frame not yet used by a record counts too.
TEST(LoadRun, CarryOverFromAnotherRun) {
  KissLog shown;
  shown.Time("2014/05/10 10:00:00.000 UTC;1")
      .Mission(UnitAndFill(255))
      .Time("2014/05/10 11:00:00.000 UTC;1");
  LoadRun before;
  before.BeginOpen();
  LoadLogBytes(before, shown.Data());
  KissLog next;  // data frames first, the second one without a unit mark of its own
  next.Mission(UnitAndFill(7)).Time("2014/05/10 12:00:00.000 UTC;1").Mission(UnitAndFill(0));

  LoadRun fresh;
  fresh.BeginOpen();
  LoadLogBytes(fresh, next.Data());
  ASSERT_EQ(fresh.RecordCount(), 2);
  EXPECT_EQ(fresh.Records()[1].UtcText, "");
  EXPECT_EQ(fresh.Records()[1].UnitText, "");

  LoadRun carried;
  carried.CarryOverFrom(before);
  EXPECT_EQ(carried.LastUtcText(), "2014/05/10 11:00:00.000 UTC");
  EXPECT_EQ(carried.UnitText(), "UNIT B");
  EXPECT_EQ(carried.RecordCount(), 0);  // the records stay with their run
  carried.BeginOpen();
  LoadLogBytes(carried, next.Data());
  ASSERT_EQ(carried.RecordCount(), 2);
  EXPECT_EQ(carried.Records()[1].UtcText, "2014/05/10 11:00:00.000 UTC");
  EXPECT_EQ(carried.Records()[1].UnitText, "UNIT B");
  EXPECT_EQ(carried.Records()[2].UtcText, "2014/05/10 12:00:00.000 UTC");
  EXPECT_EQ(carried.Records()[2].UnitText, "UNIT A");
  // The run carried from is left as it was.
  EXPECT_EQ(before.RecordCount(), 1);
  EXPECT_EQ(before.LastUtcText(), "2014/05/10 11:00:00.000 UTC");
  EXPECT_EQ(before.UnitText(), "UNIT B");
}

TEST(LoadRun, EmptyFileStillRefreshes) {
  TempDir dir;
  KissLog().WriteTo(dir / "empty.kss");
  LoadRun loader;
  Counting seen;
  loader.SetObserver(&seen);
  const LoadResult r = LoadLogFile(loader, dir / "empty.kss");
  EXPECT_TRUE(r.Opened);
  EXPECT_EQ(loader.RecordCount(), 0);
  EXPECT_EQ(seen.Refreshes, 1);
  EXPECT_EQ(seen.Yields, 1);
}

TEST(LoadRun, EscapeDoesNotReachTheNextFile) {
  KissLog dangling;
  dangling.Raw({FEND, 0x00, FESC, 0x41, FEND});  // leaves the escape pending
  LoadRun loader;
  LoadLogBytes(loader, dangling.Data());
  KissLog next;
  next.Raw({FEND, 0x00, TFEND, FEND});
  LoadLogBytes(loader, next.Data());
  EXPECT_EQ(loader.Reader().FrameLength(), 3);  // the TFEND took a slot of its own
  EXPECT_EQ(loader.Reader().Buffer()[2], TFEND);
}

TEST(LoadRun, StoreHoldsTenThousandAndCountsTheRest) {
  KissLog log;
  for (int i = 0; i < RecordStore::Size + 25; ++i) {
    log.Mission(
        UnitAndFill(i < RecordStore::Size + 20 ? 0 : 255, static_cast<std::uint8_t>(i % 200)));
  }
  LoadRun loader;
  loader.BeginOpen();
  const LoadResult r = LoadLogBytes(loader, log.Data());
  EXPECT_EQ(loader.RecordCount(), RecordStore::Size);
  EXPECT_EQ(r.RecordsAdded, RecordStore::Size);
  EXPECT_EQ(r.FramesDropped, 25);
  EXPECT_EQ(loader.DroppedFrames(), 25);
  EXPECT_EQ(loader.Records()[RecordStore::Size].Values[19], (RecordStore::Size - 1) % 200);
  EXPECT_EQ(loader.UnitText(), "UNIT B");  // dropped frames still carry their unit mark

  LoadLogBytes(loader, log.Data());  // same Open: everything dropped
  EXPECT_EQ(loader.DroppedFrames(), 25 + RecordStore::Size + 25);
  loader.BeginOpen();
  EXPECT_EQ(loader.DroppedFrames(), 0);
}

// A live session or a follow keeps the newest records: numbers go on, the oldest leave, and a
// frame heard again among the recent ones is still a duplicate.
TEST(LoadRun, StoreThatKeepsTheNewest) {
  auto frame = [](int i) {
    test::Telemetry t = UnitAndFill(0, static_cast<std::uint8_t>(i % 256));
    t.Slot(47) = static_cast<std::uint8_t>(i / 256);
    return t;
  };
  KissLog log;
  for (int i = 0; i < 25000; ++i) log.Mission(frame(i));
  LoadRun run;
  run.BeginOpen(LoadRun::StoreRule::KeepNewest);
  LoadLogBytes(run, log.Data());
  EXPECT_EQ(run.RecordCount(), 25000);
  EXPECT_EQ(run.FirstRecord(), 15001);
  EXPECT_EQ(run.Counts().RecordsLeft, 15000);
  EXPECT_EQ(run.DroppedFrames(), 0);
  EXPECT_EQ(run.Records()[25000].Values[ChannelIndex(Channel::SYSTEM_SMOOTHED_OS_PRCT)],
            24999 / 256);
  EXPECT_TRUE(run.Records().Holds(15001));
  EXPECT_FALSE(run.Records().Holds(15000));

  // The last frame again, and one from long ago: only the recent one is told a duplicate.
  run.SetDropDuplicates(true);
  KissLog again;
  again.Mission(frame(24999)).Mission(frame(3));
  LoadLogBytes(run, again.Data());
  EXPECT_EQ(run.Duplicates(), 1);
  EXPECT_EQ(run.RecordCount(), 25001);

  // An Open of files keeps the first 10000, as ever.
  run.BeginOpen();
  LoadLogBytes(run, log.Data());
  EXPECT_EQ(run.FirstRecord(), 1);
  EXPECT_EQ(run.RecordCount(), RecordStore::Size);
  EXPECT_EQ(run.DroppedFrames(), 15000);
}

TEST(LoadRun, StopEndsTheLoadAndSkipsTheRestOfTheList) {
  TempDir dir;
  KissLog log;
  for (int i = 0; i < 10; ++i) log.Mission(UnitAndFill(0));
  log.WriteTo(dir / "a.kss");
  struct Stopper : LoadObserver {
    LoadRun* Loader = nullptr;
    int Yields = 0;
    void OnFrameRead() override {
      if (++Yields == 3) Loader->RequestStop();
    }
  } stopper;
  LoadRun loader;
  stopper.Loader = &loader;
  loader.SetObserver(&stopper);
  loader.BeginOpen();
  const auto results = LoadListedFiles(loader, {dir / "a.kss", dir / "a.kss"});
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(loader.RecordCount(), 3);
  loader.BeginOpen();
  LoadListedFiles(loader, {dir / "a.kss"});
  EXPECT_EQ(loader.RecordCount(), 10);
}

}  // namespace
}  // namespace kelvaron
