/*
 * Tests a live KISS-over-TCP session against a local KissServer whose script runs on its own
 * thread. Each test starts the server, builds a KissTcpSession over a LoadRun with Options, calls
 * Start, and turns it with Drive until a condition holds, then calls Stop before checking. Records
 * land in the LoadRun, numbered from 1. Listener calls land in Heard, and tallies come from
 * session.Counts(). Where a record log is written, it is read back with LoadLogFile and compared
 * with what the session showed. Other tests time Service, Stop and an injected Lookup to show the
 * loop never blocks, and check address parsing.
 */
#include "live/kiss_tcp_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "loader/kiss_writer.h"
#include "tests/faults/fault_support.h"
#include "tests/live/live_support.h"
#include "tests/support/kiss_server.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::Drive;
using test::FrameNumber;
using test::Frames;
using test::Heard;
using test::KissServer;
using test::MissionFrame;
using test::ServeAndHangUp;
using test::TempDir;
using test::UnservedPort;

// Loopback host and the server's own port. Short retry pauses (50 ms, capped at 200 ms) keep
// reconnect tests quick. Tests that need no record log leave recordLog empty.
LiveOptions Options(const KissServer& server, std::string recordLog = {}) {
  LiveOptions options;
  options.Host = "127.0.0.1";
  options.Port = server.PortText();
  options.RecordLogPath = std::move(recordLog);
  options.FirstRetryPause = 50ms;
  options.MaxRetryPause = 200ms;
  return options;
}

// Reads records 1 through RecordCount, so it is only used while the store still holds record 1,
// that is, before more than RecordStore::Size records have arrived.
std::vector<int> FrameNumbers(const LoadRun& loader) {
  std::vector<int> numbers;
  for (int n = 1; n <= loader.RecordCount(); ++n) {
    numbers.push_back(FrameNumber(loader.Records()[n]));
  }
  return numbers;
}

// The record log opened as a file gives the records the session showed, time texts included.
void ExpectLogReopensToSameRecords(const LoadRun& live, const std::string& path) {
  // A fresh run, as when the user opens the file, so nothing the live session left behind can make
  // the comparison pass.
  LoadRun reopened;
  reopened.BeginOpen();
  const LoadResult r = LoadLogFile(reopened, path);
  ASSERT_TRUE(r.Opened);
  EXPECT_EQ(r.Error, "");
  // Asserted first so the loop below never indexes a record the reopened run lacks.
  ASSERT_EQ(reopened.RecordCount(), live.RecordCount());
  for (int n = 1; n <= live.RecordCount(); ++n) {
    ASSERT_EQ(reopened.Records()[n].UtcText, live.Records()[n].UtcText) << "record " << n;
    ASSERT_EQ(reopened.Records()[n].UnitText, live.Records()[n].UnitText) << "record " << n;
    ASSERT_EQ(reopened.Records()[n].Values, live.Records()[n].Values) << "record " << n;
  }
}

// Every cut point inside a frame is tried once. If a frame were 60 bytes, frames 1 to 59 would go
// out, frame k cut after k bytes, and records 1 to 59 would be expected in order.
TEST(KissTcpSession, FramesSplitAtEveryByteBoundary) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  // Taken from frame 0, so every MissionFrame(k) is treated as the same length.
  const int frameLength = static_cast<int>(MissionFrame(0).size());
  server.Run([&](KissServer& s) {
    const int client = s.Accept();
    if (client < 0) return;
    // Frame k goes out in two writes, split after its k-th byte.
    for (int k = 1; k < frameLength; ++k) {
      const Bytes frame = MissionFrame(k);
      KissServer::Send(client, std::span(frame).first(static_cast<std::size_t>(k)));
      // The pause gives the session a chance to read the first part on its own before the rest
      // arrives.
      std::this_thread::sleep_for(200us);
      KissServer::Send(client, std::span(frame).subspan(static_cast<std::size_t>(k)));
    }
    // Waiting before the hang-up lets the session read every frame first.
    std::this_thread::sleep_for(100ms);
    ::close(client);
  });
  TempDir dir;
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, Options(server, dir / "rec.kss"), &heard);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == frameLength - 1; }));
  session.Stop();
  std::vector<int> expected;
  for (int k = 1; k < frameLength; ++k) expected.push_back(k);
  EXPECT_EQ(FrameNumbers(loader), expected);
  EXPECT_EQ(heard.Records.size(), expected.size());
  // Every frame was also written to the record log, which is checked against the records at the
  // end.
  EXPECT_EQ(session.Counts().FramesRecorded, frameLength - 1);
  ExpectLogReopensToSameRecords(loader, dir / "rec.kss");
}

TEST(KissTcpSession, ServerClosingMidFrameThenComingBack) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  server.Run([](KissServer& s) {
    int client = s.Accept();
    if (client < 0) return;
    KissServer::Send(client, Frames(1, 2));
    const Bytes third = MissionFrame(3);
    // Assumes a mission frame is longer than 100 bytes, so this is a true partial frame.
    KissServer::Send(client, std::span(third).first(100));  // and the connection dies
    ::close(client);
    // The session reconnects after the pause. The rest of frame 3 then reaches a new connection,
    // where it has no starting FEND.
    client = s.Accept();
    if (client < 0) return;
    // A new connection: bytes before its first FEND are no frame.
    KissServer::Send(client, std::span(third).subspan(100));
    KissServer::Send(client, Frames(4, 1));
    std::this_thread::sleep_for(50ms);
    ::close(client);
    // With the listener closed, every later attempt is refused, which the check of heard.States
    // relies on.
    s.CloseListener();
  });
  TempDir dir;
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, Options(server, dir / "rec.kss"), &heard);
  ASSERT_EQ(session.Start(), "");
  // Two connections ending in Disconnected means both server connections have been seen through.
  ASSERT_TRUE(Drive(session, [&] {
    return session.Counts().Connections == 2 && session.State() == LinkState::Disconnected;
  }));
  // Joining ensures the server script has finished before the session is stopped.
  server.Join();
  session.Stop();
  EXPECT_EQ(FrameNumbers(loader), (std::vector<int>{1, 2, 4}));
  // Only the 100 bytes cut off by the first hang-up count as a partial frame.
  EXPECT_EQ(session.Counts().PartialFramesDropped, 1);
  // Each change once: further failed attempts against the closed port say nothing more.
  EXPECT_EQ(heard.States, (std::vector<LinkState>{LinkState::Connecting, LinkState::Connected,
                                                  LinkState::Disconnected, LinkState::Connected,
                                                  LinkState::Disconnected, LinkState::Stopped}));
  // Details are indexed like States, so index 2 is the text of the first Disconnected.
  EXPECT_EQ(heard.Details[2], "closed by the server");
  ExpectLogReopensToSameRecords(loader, dir / "rec.kss");
}

// A stream mixing noise before the first FEND, an empty frame, a frame with a bad escape, frames 1
// and 2, and another station's frame between them. Only frames 1 and 2 become records.
TEST(KissTcpSession, GarbageAndOtherStationsGiveNoRecord) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  Bytes bytes{'n', 'o', 'i', 's', 'e', FESC, TFEND};  // before the first FEND
  // FESC followed by a byte that is neither TFEND nor TFESC makes this a malformed frame. The
  // doubled FENDs around it enclose empty frames.
  bytes.insert(bytes.end(), {FEND, FEND, 0x00, FESC, 0x41, 0x13, FEND, FEND});
  const Bytes a = MissionFrame(1);
  bytes.insert(bytes.end(), a.begin(), a.end());
  test::Telemetry t;
  // A mission frame under the callsign DK0XX: well formed, but not this station's.
  const Bytes other = test::KissLog().Mission(t, "DK0XX").Data();
  bytes.insert(bytes.end(), other.begin(), other.end());
  const Bytes b = MissionFrame(2);
  bytes.insert(bytes.end(), b.begin(), b.end());
  // The whole stream goes to the first client, which is then hung up on.
  ServeAndHangUp(server, bytes);
  LoadRun loader;
  // nullptr: the session is run with no listener at all.
  KissTcpSession session(loader, Options(server), nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return session.State() == LinkState::Disconnected; }));
  session.Stop();
  EXPECT_EQ(FrameNumbers(loader), (std::vector<int>{1, 2}));
  // Four frames are counted: the bad-escape frame, frame 1, the other station's frame and frame 2.
  // The leading noise and the empty frames between doubled FENDs are not counted.
  EXPECT_EQ(session.Counts().FramesReceived, 4);
}

// Frames 0 to 999 sent back to back. Record n holds frame n - 1, so nothing is lost or reordered
// under load.
TEST(KissTcpSession, BurstOfAThousandFrames) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  ServeAndHangUp(server, Frames(0, 1000));
  TempDir dir;
  LoadRun loader;
  KissTcpSession session(loader, Options(server, dir / "rec.kss"), nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1000; }));
  session.Stop();
  EXPECT_EQ(session.Counts().FramesReceived, 1000);
  EXPECT_EQ(session.Counts().FramesRecorded, 1000);
  // Frames start at 0 and records at 1, hence n - 1.
  for (int n = 1; n <= 1000; ++n) ASSERT_EQ(FrameNumber(loader.Records()[n]), n - 1);
  ExpectLogReopensToSameRecords(loader, dir / "rec.kss");
}

// The server sends frame 1 and the first 50 bytes of frame 2, then stays silent for up to 2 s (200
// waits of 10 ms), or until released.
TEST(KissTcpSession, ServerThatStopsAnsweringNeverHoldsTheLoop) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  std::atomic<bool> release{false};
  server.Run([&](KissServer& s) {
    const int client = s.Accept();
    if (client < 0) return;
    KissServer::Send(client, Frames(1, 1));
    const Bytes half = MissionFrame(2);
    KissServer::Send(client, std::span(half).first(50));
    // release is polled so the server thread can end soon after the test is done.
    for (int i = 0; i < 200 && !release; ++i) std::this_thread::sleep_for(10ms);
    ::close(client);
  });
  LoadRun loader;
  KissTcpSession session(loader, Options(server), nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  // Silence: every call returns at once and the connection stays.
  const auto end = LiveClock::now() + 200ms;
  while (LiveClock::now() < end) {
    const auto before = LiveClock::now();
    session.Service(before);
    // 50 ms is far below the server's 2 s of silence, so a blocking read would fail this check.
    EXPECT_LT(LiveClock::now() - before, 50ms);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(session.State(), LinkState::Connected);
  session.Stop();
  // Released only after Stop, so the connection is still open while Stop runs. Stop itself must
  // end it and count the half frame.
  release = true;
  EXPECT_EQ(session.State(), LinkState::Stopped);
  // The 50 bytes of frame 2 still held at Stop are counted as one dropped partial frame.
  EXPECT_EQ(session.Counts().PartialFramesDropped, 1);
  EXPECT_EQ(loader.RecordCount(), 1);
}

TEST(KissTcpSession, MissingServerIsSaidOnceAndFoundWhenItComes) {
  // A port with no listener, so every connection attempt is refused. A zero port is treated as
  // none found.
  const std::uint16_t port = UnservedPort();
  ASSERT_NE(port, 0);
  LoadRun loader;
  Heard heard;
  LiveOptions options;
  options.Host = "127.0.0.1";
  options.Port = std::to_string(port);
  options.FirstRetryPause = 20ms;
  options.MaxRetryPause = 80ms;
  KissTcpSession session(loader, options, &heard);
  ASSERT_EQ(session.Start(), "");
  // The condition is never true, so Drive runs the full 400 ms and its result is ignored.
  Drive(
      session, [] { return false; }, 400ms);
  // With pauses doubling from 20 ms to a cap of 80 ms, attempts fall near 0, 20, 60, 140, 220, 300
  // and 380 ms. At least 4 leaves a wide margin.
  EXPECT_GE(session.Counts().Attempts, 4);
  // Many refused attempts, yet only one Connecting and one Disconnected are heard.
  EXPECT_EQ(heard.States, (std::vector<LinkState>{LinkState::Connecting, LinkState::Disconnected}));
  EXPECT_EQ(heard.Details[1], "Connection refused");

  // Opens a server on the very port that was refused, after the session has been retrying for a
  // while.
  KissServer server(false, port);
  if (!server.Listening()) GTEST_SKIP() << "the port was taken meanwhile";
  ServeAndHangUp(server, Frames(7, 1));
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  session.Stop();
  // The third state heard is Connected: the session finds the server through its ongoing retries.
  EXPECT_EQ(heard.States[2], LinkState::Connected);
}

// Runs once keeping duplicates and once dropping them, with frame 1 sent again after frame 2.
TEST(KissTcpSession, DuplicatesAreCountedAndDroppedWhenAsked) {
  for (const bool drop : {false, true}) {
    KissServer server;
    ASSERT_TRUE(server.Listening());
    Bytes bytes = Frames(1, 2);
    const Bytes again = MissionFrame(1);
    bytes.insert(bytes.end(), again.begin(), again.end());
    ServeAndHangUp(server, bytes);
    LoadRun loader;
    loader.SetDropDuplicates(drop);
    KissTcpSession session(loader, Options(server), nullptr);
    ASSERT_EQ(session.Start(), "");
    // Waits on frames received, not records, since with dropping on only two records ever appear.
    ASSERT_TRUE(Drive(session, [&] { return session.Counts().FramesReceived == 3; }));
    session.Stop();
    // The repeat is counted as a duplicate whether or not it is dropped.
    EXPECT_EQ(loader.Duplicates(), 1);
    const std::vector<int> expected = drop ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 1};
    EXPECT_EQ(FrameNumbers(loader), expected);
  }
}

// A session keeps the newest 10000 records: the oldest leave, counted, and new frames are
// still shown; the record log holds every frame, and the log read again (an Open of a file)
// keeps its first 10000.
TEST(KissTcpSession, FullStoreKeepsTheNewest) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  // Three more frames than the store holds.
  constexpr int Sent = RecordStore::Size + 3;
  ServeAndHangUp(server, Frames(0, Sent));
  TempDir dir;
  LoadRun loader;
  KissTcpSession session(loader, Options(server, dir / "rec.kss"), nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(
      session, [&] { return session.Counts().FramesReceived == Sent; }, 20s));
  session.Stop();
  // RecordCount keeps counting every record made, including the three that have left the store.
  EXPECT_EQ(loader.RecordCount(), Sent);
  // Sent = Size + 3 records with only Size kept, so records 1 to 3 have left and record 4 is the
  // oldest held.
  EXPECT_EQ(loader.FirstRecord(), 4);
  EXPECT_EQ(loader.Counts().RecordsLeft, 3);
  EXPECT_EQ(loader.DroppedFrames(), 0);
  EXPECT_EQ(FrameNumber(loader.Records()[Sent]), Sent - 1);
  EXPECT_EQ(FrameNumber(loader.Records()[4]), 3);
  EXPECT_FALSE(loader.Records().Holds(3));
  EXPECT_EQ(session.Counts().FramesRecorded, Sent);
  LoadRun reopened;
  reopened.BeginOpen();
  // A file open keeps the first Size records, so here the newest three are dropped instead.
  EXPECT_EQ(LoadLogFile(reopened, dir / "rec.kss").FramesDropped, 3);
}

// The record log on a file system that fills up: the failure is said once, the session goes
// on, and the log keeps whole frames only.
TEST(KissTcpSession, FullDiskUnderTheRecordLog) {
  TempDir dir;
  // A 64 KiB file system: too small for 400 frames with their time frames, as the checks below
  // require.
  faults::SmallTmpfs disk(dir.Path() / "disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  KissServer server;
  ASSERT_TRUE(server.Listening());
  ServeAndHangUp(server, Frames(0, 400));
  const std::string log = (dir.Path() / "disk" / "rec.kss").string();
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, Options(server, log), &heard);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return session.Counts().FramesReceived == 400; }));
  session.Stop();
  EXPECT_EQ(loader.RecordCount(), 400);
  EXPECT_GT(session.Counts().FramesNotRecorded, 0);
  // Each frame is either recorded or counted as not recorded, never both and never neither.
  EXPECT_EQ(session.Counts().FramesRecorded + session.Counts().FramesNotRecorded, 400);
  ASSERT_EQ(heard.LogErrors.size(), 1u);
  EXPECT_EQ(heard.LogErrors[0], "cannot write " + log + ": No space left on device");
  LoadRun reopened;
  reopened.BeginOpen();
  const LoadResult r = LoadLogFile(reopened, log);
  // The log holds exactly the frames counted as recorded, and no frame cut short by the full disk.
  EXPECT_EQ(r.RecordsAdded, session.Counts().FramesRecorded);
  EXPECT_EQ(r.ShortFrames, 0);
}

TEST(KissTcpSession, RecordLogFolderRemovedAndBack) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  std::atomic<int> step{0};
  // The server sends frame i, then waits (up to 5 s) until the test has moved step past i. Each
  // frame therefore arrives only after the folder change the test made before it.
  server.Run([&](KissServer& s) {
    const int client = s.Accept();
    if (client < 0) return;
    for (int i = 0; i < 3; ++i) {
      KissServer::Send(client, Frames(i, 1));
      for (int wait = 0; wait < 500 && step <= i; ++wait) std::this_thread::sleep_for(10ms);
    }
    ::close(client);
  });
  TempDir dir;
  fs::create_directory(dir.Path() / "logs");
  const std::string log = (dir.Path() / "logs" / "rec.kss").string();
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, Options(server, log), &heard);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  // Removed after frame 0 was recorded, so frame 1 has no folder to go into.
  fs::remove_all(dir.Path() / "logs");
  step = 1;
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 2; }));
  ASSERT_EQ(heard.LogErrors.size(), 1u);
  EXPECT_EQ(heard.LogErrors[0], "cannot write " + log + ": No such file or directory");
  // With the folder back, frame 2 must be written again, in a new file, and the resumption
  // reported once.
  fs::create_directory(dir.Path() / "logs");
  step = 2;
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 3; }));
  // Lets the server thread finish and close its connection.
  step = 3;
  session.Stop();
  EXPECT_EQ(heard.LogResumed, 1);
  // Only frame 1, sent while the folder was gone, went unrecorded.
  EXPECT_EQ(session.Counts().FramesNotRecorded, 1);
  LoadRun reopened;
  // The first file went away with the folder, so the new log holds only frame 2.
  EXPECT_EQ(LoadLogFile(reopened, log).RecordsAdded, 1);  // the frame after the folder came back
}

TEST(KissTcpSession, RecordLogIsAppendedToAndMustBeAFile) {
  TempDir dir;
  const std::string log = dir / "rec.kss";
  // A log that already holds frame 9 with its time frame, which the session must keep and add to.
  test::KissLog().Time("2014/05/10 10:00:00.000 UTC").Raw(MissionFrame(9)).WriteTo(log);
  const auto before = fs::file_size(log);
  KissServer server;
  ASSERT_TRUE(server.Listening());
  ServeAndHangUp(server, Frames(1, 1));
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, Options(server, log), &heard);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 2; }));
  session.Stop();
  EXPECT_GT(fs::file_size(log), before);
  LoadRun reopened;
  LoadLogFile(reopened, log);
  EXPECT_EQ(FrameNumbers(reopened), (std::vector<int>{9, 1}));
  // The session described the whole log: its earlier record first, not announced as news.
  EXPECT_EQ(FrameNumbers(loader), (std::vector<int>{9, 1}));
  // Only record 2, the frame received live, reaches the listener as a new record.
  EXPECT_EQ(heard.Records, (std::vector<int>{2}));
  ExpectLogReopensToSameRecords(loader, log);

  LoadRun other;
  KissTcpSession folder(other, Options(server, dir.Path().string()), nullptr);
  // A folder as the record log makes Start fail with the system's error text, before any
  // connection.
  EXPECT_EQ(folder.Start(), "Is a directory");
}

// A FIFO or a device is no record log: refused at once, without waiting for a reader.
TEST(KissTcpSession, RecordLogThatIsNoFileIsRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.kss").c_str(), 0644), 0);
  for (const std::string& path : {dir / "pipe.kss", std::string("/dev/null")}) {
    LoadRun loader;
    LiveOptions options;
    options.Host = "127.0.0.1";
    // Port 1 is never reached, since Start refuses the log before it connects.
    options.Port = "1";
    options.RecordLogPath = path;
    KissTcpSession session(loader, options, nullptr);
    const auto start = std::chrono::steady_clock::now();
    // Both the FIFO and the device are refused with the same text.
    EXPECT_EQ(session.Start(), "not a regular file") << path;
    // Opening a FIFO for writing would otherwise wait for a reader, so a time bound tests that it
    // is never opened that way.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << path;
  }
}

// A session appending to a record log starts with the records the log holds, read a slice per
// call before the first connection, so the run (and its exports) describe the whole log; the
// store keeps the newest 10000 of them.
TEST(KissTcpSession, StartsWithTheRecordsOfItsLog) {
  TempDir dir;
  const std::string log = dir / "rec.kss";
  // Two more frames than the store holds.
  constexpr int Earlier = RecordStore::Size + 2;
  test::KissLog earlier;
  earlier.Time("2014/05/10 10:00:00.000 UTC").Raw(Frames(0, Earlier));
  earlier.WriteTo(log);
  // More than two slices of log, so reading it takes at least three Service calls.
  ASSERT_GT(fs::file_size(log), 2 * KissTcpSession::LogSliceBytes);
  KissServer server;
  ASSERT_TRUE(server.Listening());
  // Three live frames, numbered on from the log's last frame.
  ServeAndHangUp(server, Frames(Earlier, 3));
  LoadRun loader;
  // Heard extended to collect the result of reading the record log.
  struct LogHeard : Heard {
    std::vector<LoadResult> LogsRead;
    void OnRecordLogRead(const LoadResult& result) override { LogsRead.push_back(result); }
  } heard;
  KissTcpSession session(loader, Options(server, log), &heard);
  ASSERT_EQ(session.Start(), "");
  int slices = 0;
  // Capped at 100 calls so a log read that never ends fails the test instead of hanging it.
  while (session.ReadingRecordLog() && slices < 100) {
    // No connection is opened while the log is still being read.
    EXPECT_EQ(session.Descriptor(), -1);
    EXPECT_TRUE(heard.States.empty());  // no attempt before the log is read
    session.Service(LiveClock::now());
    ++slices;
  }
  EXPECT_GE(slices, 3);
  ASSERT_EQ(heard.LogsRead.size(), 1u);
  // The whole log is read, even though the store keeps only the newest Size records.
  EXPECT_EQ(heard.LogsRead[0].RecordsAdded, Earlier);
  EXPECT_EQ(heard.LogsRead[0].Error, "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == Earlier + 3; }));
  session.Stop();
  // Records Earlier + 1 to Earlier + 3 are the live frames; the log's own records were not
  // announced.
  EXPECT_EQ(heard.Records, (std::vector<int>{Earlier + 1, Earlier + 2, Earlier + 3}));
  // Earlier + 3 = Size + 5 records with Size kept, so 5 have left and the oldest held is record 6.
  EXPECT_EQ(loader.FirstRecord(), Earlier + 3 - RecordStore::Size + 1);
  EXPECT_EQ(loader.Counts().RecordsLeft, 5);
  EXPECT_EQ(FrameNumber(loader.Records()[Earlier + 3]), Earlier + 2);
  // Record 6 holds frame 5, since frames start at 0.
  EXPECT_EQ(FrameNumber(loader.Records()[loader.FirstRecord()]), 5);
  EXPECT_EQ(session.Counts().FramesRecorded, 3);  // the log's own frames are not written again
}

TEST(KissTcpSession, ReceptionTimeIsTheSystemClockInUtc) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  ServeAndHangUp(server, Frames(1, 1));
  LoadRun loader;
  LiveOptions options = Options(server);
  using namespace std::chrono;
  // A fixed wall clock, so the record's time text can be compared exactly, down to the
  // millisecond.
  options.WallClock = [] { return sys_days(2024y / 3 / 9) + 21h + 4min + 5s + 67ms; };
  KissTcpSession session(loader, options, nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  session.Stop();
  // Formatted as year/month/day, time with milliseconds, and UTC.
  EXPECT_EQ(loader.Records()[1].UtcText, "2024/03/09 21:04:05.067 UTC");
}

// The next tap sees every frame received, of every kind, after the session has timed and
// recorded it: the run's time text is already the frame's, and the frame is in the record log.
TEST(KissTcpSession, NextTapSeesEachFrameTimedAndRecorded) {
  TempDir dir;
  const std::string log = dir / "rec.kss";
  KissServer server;
  ASSERT_TRUE(server.Listening());
  Bytes stream = Frames(1, 2);
  const Bytes other = test::KissLog().Mission(test::Telemetry{}, "DK0XX").Data();
  stream.insert(stream.end(), other.begin(), other.end());
  const Bytes third = Frames(3, 1);
  stream.insert(stream.end(), third.begin(), third.end());
  ServeAndHangUp(server, stream);

  // Captured at each tap call: the frame's kind, the run's last time text, and the record log's
  // size.
  struct Seen {
    FrameKind Kind;
    std::string Time;
    std::uintmax_t LogBytes;
  };
  struct Tap : FrameTap {
    const LoadRun* Run = nullptr;
    std::string Log;
    std::vector<Seen> Frames;
    void OnFrame(const KissReader& /*reader*/, FrameEnd /*end*/, FrameKind kind) override {
      // The error-code form does not throw inside the callback if the log cannot be measured.
      std::error_code ec;
      Frames.push_back({kind, Run->LastUtcText(), fs::file_size(Log, ec)});
    }
  } tap;
  LoadRun loader;
  tap.Run = &loader;
  tap.Log = log;
  LiveOptions options = Options(server, log);
  int tick = 0;
  using namespace std::chrono;
  // Each clock read returns one second later than the last. The expected texts below assume the
  // session reads it once per frame received.
  options.WallClock = [&tick] { return sys_days(2024y / 3 / 9) + 21h + seconds(++tick); };
  options.NextTap = &tap;
  KissTcpSession session(loader, options, nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 3; }));
  session.Stop();

  // Four frames reach the tap, including the other station's, though only three become records.
  ASSERT_EQ(tap.Frames.size(), 4u);
  const FrameKind kinds[] = {FrameKind::Mission, FrameKind::Mission, FrameKind::Other,
                             FrameKind::Mission};
  std::uintmax_t before = 0;
  for (std::size_t i = 0; i < tap.Frames.size(); ++i) {
    EXPECT_EQ(tap.Frames[i].Kind, kinds[i]) << i;
    EXPECT_EQ(tap.Frames[i].Time, "2024/03/09 21:00:0" + std::to_string(i + 1) + ".000 UTC") << i;
    // The log must grow before each tap call, so every frame, of every kind, is written before the
    // tap sees it.
    EXPECT_GT(tap.Frames[i].LogBytes, before) << "frame " << i << " not recorded before the tap";
    before = tap.Frames[i].LogBytes;
  }
  // Record 3 is the fourth frame, since the other station's frame took the third second.
  EXPECT_EQ(loader.Records()[3].UtcText, "2024/03/09 21:00:04.000 UTC");
}

TEST(KissTcpSession, Ipv6Loopback) {
  KissServer server(true);
  if (!server.Listening()) GTEST_SKIP() << "no IPv6 loopback here";
  ServeAndHangUp(server, Frames(5, 1));
  LoadRun loader;
  LiveOptions options = Options(server);
  // The bracketed form is parsed into the bare host ::1 and the port.
  ASSERT_TRUE(SplitHostPort("[::1]:" + server.PortText(), options.Host, options.Port));
  KissTcpSession session(loader, options, nullptr);
  ASSERT_EQ(session.Start(), "");
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  session.Stop();
  EXPECT_EQ(FrameNumber(loader.Records()[1]), 5);
}

TEST(KissTcpSession, SplitHostPort) {
  const struct {
    const char* Text;
    bool Ok;
    const char* Host;
    const char* Port;
  } cases[] = {
      {"127.0.0.1:8001", true, "127.0.0.1", "8001"},
      {"localhost:8001", true, "localhost", "8001"},
      {"[::1]:8001", true, "::1", "8001"},
      {"::1:8001", false, "", ""},
      {"127.0.0.1", false, "", ""},
      {":8001", false, "", ""},
      {"host:", false, "", ""},
      {"[::1]8001", false, "", ""},
      // A port is a number from 1 to 65535: nothing wraps round or is tried for ever.
      {"127.0.0.1:70000", false, "", ""},
      {"127.0.0.1:65537", false, "", ""},
      {"127.0.0.1:65535", true, "127.0.0.1", "65535"},
      {"127.0.0.1:0", false, "", ""},
      {"127.0.0.1:abc", false, "", ""},
      {"127.0.0.1:-1", false, "", ""},
      {"127.0.0.1:+80", false, "", ""},
      {"127.0.0.1:8001 ", false, "", ""},
      {"", false, "", ""},
      {"[]:8001", false, "", ""},
  };
  // ASSERT stops at the first wrong verdict. Host and port are only compared for accepted texts.
  for (const auto& c : cases) {
    std::string host, port;
    ASSERT_EQ(SplitHostPort(c.Text, host, port), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(host, c.Host);
      EXPECT_EQ(port, c.Port);
    }
  }
}

TEST(KissTcpSession, AddressesAreWrittenBackAsTyped) {
  // A host containing a colon is bracketed, so the result parses back through SplitHostPort.
  EXPECT_EQ(JoinHostPort("::1", "45117"), "[::1]:45117");
  EXPECT_EQ(JoinHostPort("127.0.0.1", "8001"), "127.0.0.1:8001");
  EXPECT_EQ(JoinHostPort("stationpi", "8001"), "stationpi:8001");
}

// A resolver that answers only when the test lets it (or after a long while): a DNS server
// that does not answer. Shared, since the lookup's thread may outlive the test's objects.
struct StuckResolver {
  // Guards Free; Released wakes the waiting lookup once Release sets it.
  std::mutex Lock;
  std::condition_variable Released;
  bool Free = false;
  void Release() {
    const std::lock_guard<std::mutex> hold(Lock);
    Free = true;
    Released.notify_all();
  }
};

// The lambda holds its own shared_ptr copy, so the resolver outlives the test if the lookup thread
// runs longer.
LookupFunction StuckLookup(const std::shared_ptr<StuckResolver>& stuck) {
  return [stuck](const std::string&, const std::string&) {
    std::unique_lock<std::mutex> hold(stuck->Lock);
    // Waits until released or 20 s have passed; the predicate guards against spurious wakeups.
    // Either way the lookup fails.
    stuck->Released.wait_for(hold, 20s, [&] { return stuck->Free; });
    return Resolution{{}, "Temporary failure in name resolution"};
  };
}

TEST(KissTcpSession, NameLookupNeverHoldsTheLoop) {
  auto stuck = std::make_shared<StuckResolver>();
  LiveOptions options;
  options.Host = "stationpi";
  options.Port = "8001";
  options.Lookup = StuckLookup(stuck);
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, options, &heard);
  ASSERT_EQ(session.Start(), "");
  // The loop turns every 50 ms as a window's timer would, and every call returns at once.
  int turns = 0;
  auto slowest = 0ms;
  const auto end = LiveClock::now() + 400ms;
  while (LiveClock::now() < end) {
    // With no descriptor yet, poll is given no entries and only sleeps the 50 ms.
    pollfd p{session.Descriptor(), POLLIN, 0};
    ::poll(&p, p.fd >= 0 ? 1 : 0, 50);
    const auto before = LiveClock::now();
    session.Service(LiveClock::now());
    // Rounded up, so even a call of a few microseconds counts as 1 ms.
    slowest =
        std::max(slowest, std::chrono::ceil<std::chrono::milliseconds>(LiveClock::now() - before));
    ++turns;
  }
  // 400 ms at 50 ms a turn gives about eight turns. At least 6 shows no call was held by the
  // lookup.
  EXPECT_GE(turns, 6);
  EXPECT_LE(slowest, 20ms);
  // Still Connecting: the lookup has neither answered nor been given up.
  EXPECT_EQ(session.State(), LinkState::Connecting);
  // Stopping does not wait for the lookup.
  const auto before = LiveClock::now();
  session.Stop();
  EXPECT_LT(LiveClock::now() - before, 100ms);
  // Lets the lookup, which may still be running, end now rather than after 20 s.
  stuck->Release();
}

TEST(KissTcpSession, NameThatDoesNotResolveIsSaidAndTriedAfterThePause) {
  LiveOptions options;
  options.Host = "stationpi";
  options.Port = "8001";
  options.FirstRetryPause = 100ms;
  // Takes 150 ms and then fails, so the start and the end of the lookup are far apart.
  options.Lookup = [](const std::string&, const std::string&) {
    std::this_thread::sleep_for(150ms);
    return Resolution{{}, "Name or service not known"};
  };
  LoadRun loader;
  Heard heard;
  KissTcpSession session(loader, options, &heard);
  const auto start = LiveClock::now();
  ASSERT_EQ(session.Start(start), "");
  ASSERT_TRUE(Drive(session, [&] { return session.State() == LinkState::Disconnected; }));
  EXPECT_EQ(heard.Details.back(), "cannot resolve stationpi: Name or service not known");
  // The pause counts from the end of the failed lookup, not from its start.
  ASSERT_TRUE(session.NextTimer().has_value());
  // 150 ms of lookup plus the 100 ms pause. A pause counted from the start would give about 100
  // ms.
  EXPECT_GE(*session.NextTimer(), start + 250ms);
  session.Stop();
}

TEST(KissTcpSession, ServerThatHangsUpAtOnceIsTriedLessAndLessOften) {
  KissServer server;
  ASSERT_TRUE(server.Listening());
  std::atomic<bool> done{false};
  server.Run([&done](KissServer& s) {
    while (!done) {
      // Accept waits at most 50 ms, so the loop sees done soon after it is set.
      const int client = s.Accept(50ms);
      if (client >= 0) ::close(client);
    }
  });
  LoadRun loader;
  LiveOptions options = Options(server);
  options.FirstRetryPause = 20ms;
  options.MaxRetryPause = 2s;
  KissTcpSession session(loader, options, nullptr);
  ASSERT_EQ(session.Start(), "");
  Drive(
      session, [] { return false; }, 700ms);
  // Set before Stop so the server loop ends while the session shuts down.
  done = true;
  session.Stop();
  // With the pause growing (20, 40, 80, 160, 320 ms) there are about six attempts; a pause
  // that started afresh after every connection would make some thirty.
  EXPECT_GE(session.Counts().Connections, 3);
  // At most 8 attempts shows the pause kept growing across connections that were accepted and then
  // closed.
  EXPECT_LE(session.Counts().Attempts, 8);
}

TEST(KissTcpSession, LongFramesAreRecordedWhole) {
  // Another station's frames of 616 and 2016 bytes, and one longer than a frame is recorded.
  auto frameOf = [](std::size_t length) {
    // Filler with a FEND every 97 bytes, so each frame carries escapes on the wire.
    Bytes info(length, 0x41);
    for (std::size_t i = 0; i < info.size(); i += 97) info[i] = FEND;  // escaped on the wire
    Bytes out;
    AppendKissFrame(out, 0x00, info);
    return out;
  };
  // Two long frames that are recorded, one too long to record, and one mission frame. Only the
  // mission frame becomes a record.
  const Bytes sent[] = {frameOf(616), frameOf(2016), frameOf(70000), MissionFrame(1)};
  Bytes all;
  for (const Bytes& frame : sent) all.insert(all.end(), frame.begin(), frame.end());
  KissServer server;
  ASSERT_TRUE(server.Listening());
  ServeAndHangUp(server, all);
  TempDir dir;
  LoadRun loader;
  KissTcpSession session(loader, Options(server, dir / "rec.kss"), nullptr);
  ASSERT_EQ(session.Start(), "");
  // One record appears, from the mission frame; none of the other station's frames give one.
  ASSERT_TRUE(Drive(session, [&] { return loader.RecordCount() == 1; }));
  session.Stop();
  EXPECT_EQ(session.Counts().FramesReceived, 4);
  EXPECT_EQ(session.Counts().FramesRecorded, 3);
  // The 70000-byte frame is counted as received and too long, and as the one frame not recorded.
  EXPECT_EQ(session.Counts().FramesTooLong, 1);
  EXPECT_EQ(session.Counts().FramesNotRecorded, 1);

  // The record log holds each recorded frame byte for byte, after its time frame.
  struct Raw : FrameSink {
    std::vector<Bytes> Frames;
    bool OnKissFrame(const KissReader& reader, FrameEnd) override {
      // Time frames, marked by ReceptionTimeCommand at index 1 of the reader's buffer, are
      // skipped, leaving only the received frames.
      if (reader.Buffer()[1] != ReceptionTimeCommand)
        Frames.emplace_back(reader.RawFrame().begin(), reader.RawFrame().end());
      return true;
    }
  } raw;
  KissReader reader;
  // RawFrame is only filled when raw frames are kept.
  reader.KeepRawFrames(true);
  const std::string text = test::ReadFile(dir / "rec.kss");
  const Bytes log(text.begin(), text.end());
  reader.Feed(log, raw);
  // Finish lets the reader hand over anything still pending at the end of the log.
  reader.Finish(raw);
  ASSERT_EQ(raw.Frames.size(), 3u);
  for (std::size_t i : {0U, 1U}) {
    // Each sent frame without its opening and closing FEND: the log keeps the escaped bytes
    // exactly as they arrived.
    EXPECT_EQ(raw.Frames[i], Bytes(sent[i].begin() + 1, sent[i].end() - 1)) << "frame " << i;
  }
  ExpectLogReopensToSameRecords(loader, dir / "rec.kss");
}

}  // namespace
}  // namespace kelvaron
