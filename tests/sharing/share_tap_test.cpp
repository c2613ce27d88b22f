// The frames a run shares: every mission frame as the run reads it, with the reception time of
// the time frame before it (text or binary milliseconds), whatever the split of the bytes and
// the duplicate setting; other frames, short ones and frames without a time as they are.

#include "sharing/share_tap.h"

#include <gtest/gtest.h>

#include "tests/sharing/sharing_support.h"

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ShareFrame;

struct Offered {
  Bytes Frame;
  std::optional<ReceptionTime> Time;
  bool operator==(const Offered&) const = default;
};

std::vector<Offered> OfferedBy(const Bytes& log, std::size_t block, bool dropDuplicates) {
  LoadRun run;
  run.SetDropDuplicates(dropDuplicates);
  std::vector<Offered> offered;
  ShareTap tap(run, [&](std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time) {
    offered.push_back({Bytes(frame.begin(), frame.end()), time});
  });
  run.SetFrameTap(&tap);
  run.BeginOpen();
  run.BeginSource("log");
  for (std::size_t at = 0; at < log.size(); at += block) {
    run.Feed(std::span(log).subspan(at, std::min(block, log.size() - at)));
  }
  run.FinishSource();
  EXPECT_EQ(tap.FramesOffered(), static_cast<std::int64_t>(offered.size()));
  return offered;
}

TEST(ShareTap, MissionFramesWithTheTimeBeforeThem) {
  test::KissLog log;
  log.Frame(0x00, ShareFrame(0));  // before any time frame
  log.Time("2014/05/10 08:58:14.108 UTC;-120;7;1").Frame(0x00, ShareFrame(1));
  log.Frame(0x00, ShareFrame(2));                                  // the same time goes on
  log.Frame(0x00, test::MissionAx25(test::Telemetry{}, "DK0XX"));  // another station
  Bytes shortFrame = ShareFrame(3);
  shortFrame.resize(40);
  log.Frame(0x00, shortFrame);
  // Binary milliseconds, as gr-satellites writes them: 2014-05-10T08:58:20.500Z.
  log.Frame(9, {0x00, 0x00, 0x01, 0x45, 0xE5, 0x5A, 0xBD, 0xD4});
  log.Frame(0x00, ShareFrame(4));
  log.Frame(0x00, ShareFrame(1));  // a duplicate: the forwarder knows it by its hash
  log.Time("no time;1").Frame(0x00, ShareFrame(5));

  const ReceptionTime first(1399712294108ms);
  const ReceptionTime binary(1399712300500ms);
  const std::vector<Offered> expected = {
      {ShareFrame(0), std::nullopt}, {ShareFrame(1), first},  {ShareFrame(2), first},
      {ShareFrame(4), binary},       {ShareFrame(1), binary}, {ShareFrame(5), std::nullopt},
  };
  for (const std::size_t block : {log.Data().size(), std::size_t{1}, std::size_t{7}}) {
    for (const bool drop : {false, true}) {
      EXPECT_EQ(OfferedBy(log.Data(), block, drop), expected) << block << " " << drop;
    }
  }
}

// A SatNOGS export: each line's frame with the line's time.
TEST(ShareTap, LinesOfAnExport) {
  const std::string text = test::SatnogsLine("2024-03-09 21:04:05", ShareFrame(7)) +
                           test::SatnogsLine("2024-03-09 21:04:06", ShareFrame(8));
  const Bytes bytes(text.begin(), text.end());
  const std::vector<Offered> offered = OfferedBy(bytes, bytes.size(), false);
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].Frame, ShareFrame(7));
  EXPECT_EQ(offered[1].Frame, ShareFrame(8));
  EXPECT_EQ(offered[1].Time, ReceptionTime(1710018246000ms));
}

}  // namespace
}  // namespace kelvaron
