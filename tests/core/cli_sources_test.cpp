// kelvaron-decode over peers' formats, duplicates and logs without frames, and the usage of
// the live options.

#include <gtest/gtest.h>

#include <fstream>

#include "cli/decode_cli.h"
#include "tests/core/cli_support.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using test::CliRun;
using test::Decode;
using test::KissLog;
using test::Telemetry;
using test::TempDir;

TEST(DecodeCliSources, SatnogsExportWithDuplicatesAndBadLines) {
  TempDir dir;
  Telemetry t;
  const test::Bytes frame = test::MissionAx25(t);
  // Two lines with the same time and frame, differing only after the "|", are seen as duplicates;
  // the third line is no frame and only draws a warning.
  std::ofstream(dir / "db.txt", std::ios::binary)
      << test::SatnogsLine("2024-03-09 21:04:05", frame, "|station 1")
      << test::SatnogsLine("2024-03-09 21:04:05", frame, "|station 2") << "garbage\n";
  // By default the duplicate is kept: two records are decoded and one is counted as a duplicate.
  const CliRun kept = Decode({dir / "db.txt"});
  EXPECT_EQ(kept.Status, ExitOk);
  EXPECT_NE(kept.Out.find("records decoded:  2\n"), std::string::npos) << kept.Out;
  EXPECT_NE(kept.Out.find("duplicates:       1 (kept)\n"), std::string::npos) << kept.Out;
  // Both records share one instant, so the time span starts and ends at the same time.
  EXPECT_NE(kept.Out.find("2024/03/09 21:04:05.000 UTC .. 2024/03/09 21:04:05.000 UTC"),
            std::string::npos);
  EXPECT_EQ(kept.Err, "kelvaron-decode: warning: " + (dir / "db.txt") +
                          ": 1 line is not a frame of a SatNOGS export\n");

  // With --drop-duplicates only one of the two records is decoded.
  const CliRun dropped = Decode({"--drop-duplicates", dir / "db.txt"});
  EXPECT_NE(dropped.Out.find("records decoded:  1\n"), std::string::npos) << dropped.Out;
  EXPECT_NE(dropped.Out.find("duplicates:       1 (dropped)\n"), std::string::npos);
}

TEST(DecodeCliSources, NoFramesAndShortFramesAreSaid) {
  TempDir dir;
  std::ofstream(dir / "text.kss") << "this is no KISS log\n";
  test::Bytes shortBody = test::MissionAx25(Telemetry{});
  // Cutting the mission frame to 30 bytes leaves it too short for every telemetry field, so it is
  // counted and left out rather than decoded.
  shortBody.resize(30);
  KissLog().Frame(0x00, shortBody).WriteTo(dir / "short.kss");
  // The run still ends with status 0; each problem is a warning on standard error, in the order of
  // the logs.
  const CliRun run = Decode({dir / "text.kss", dir / "short.kss"});
  EXPECT_EQ(run.Status, ExitOk);
  EXPECT_EQ(run.Err, "kelvaron-decode: warning: no frames found in " + (dir / "text.kss") +
                         "\nkelvaron-decode: warning: 1 mission frame was too short to hold "
                         "every telemetry field and was left out\n");
  EXPECT_NE(run.Out.find("frames too short: 1\n"), std::string::npos) << run.Out;
}

TEST(DecodeCliSources, LiveUsage) {
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{"--kiss-tcp", "127.0.0.1:8001", "x.kss"}, "--kiss-tcp takes no LOG"},
      {{"--kiss-tcp", "127.0.0.1:8001", "--csv"}, "need --record LOG to name their files"},
      {{"--kiss-tcp", "127.0.0.1:8001", "--follow"}, "do not go together"},
      {{"--record", "x.kss", "y.kss"}, "--record goes with --kiss-tcp"},
      {{"--kiss-tcp"}, "--kiss-tcp needs a value"},
      {{"--kiss-tcp", "127.0.0.1:1", "--record="}, "--record needs a file name"},
      {{"--follow"}, "no log given"},
  };
  // Each case's message is searched for as a fragment, so the rest of the usage text may change.
  for (const auto& c : cases) {
    const CliRun run = Decode(c.Args);
    EXPECT_EQ(run.Status, ExitUsage) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  // An IPv6 address without brackets is refused as not being HOST:PORT.
  const CliRun bad = Decode({"--kiss-tcp", "::1:8001"});
  EXPECT_EQ(bad.Status, ExitUsage);
  EXPECT_NE(bad.Err.find("--kiss-tcp needs HOST:PORT"), std::string::npos) << bad.Err;

  const CliRun help = Decode({"--help"});
  // The help must name the live options, the signal that ends a live run and the SatNOGS input
  // format.
  for (const char* option : {"--kiss-tcp HOST:PORT", "--record LOG", "--follow",
                             "--drop-duplicates", "SIGINT", "SatNOGS"}) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace kelvaron
