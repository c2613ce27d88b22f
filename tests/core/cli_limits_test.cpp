// kelvaron-decode with limits over logs: the --check-limits lines and their count, the exit
// status 3 and what outranks it, where the lines go, the JSON Lines' "limits" member, a limits
// file with bad lines (status 2, file and line named, nothing read or written), and the usage
// rules of the limits and sharing options.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli/run_outcome.h"
#include "tests/core/cli_support.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::Decode;
using test::KissLog;
using test::Telemetry;
using test::TempDir;

// SYSTEM_OS_PRCT is the byte of slot 46; the brown-out flag SYSTEM_PIC_RESET_BOR bit 1 of the
// word at slot 40.
Telemetry Record(std::uint8_t osPercent, bool brownOut = false) {
  Telemetry t;
  t.Slot(46) = osPercent;
  t.Slot(41) = brownOut ? 0x02 : 0x00;
  return t;
}

constexpr std::string_view Limits =
    "# test limits\n[SYSTEM_OS_PRCT]\nyellow_high = 46\nred_high = 49\n\n"
    "[system_pic_reset_bor]\nalarm = 1\n";

// pass.kss: four records at 12:00 to 12:30: fine, yellow, red twice (the flag and the
// percentage), at the yellow bound; limits.ini as above.
struct Station {
  TempDir Dir;
  Station() {
    KissLog log;
    const Telemetry records[] = {Record(40), Record(47), Record(50, true), Record(46)};
    for (int i = 0; i < 4; ++i) {
      log.Time("2014/05/10 12:" + std::to_string(i) + "0:00.000 UTC;1;2;3").Mission(records[i]);
    }
    log.WriteTo(Dir / "pass.kss");
    KissLog().WriteTo(Dir / "empty.kss");
    Write("limits.ini", Limits);
  }
  void Write(std::string_view name, std::string_view text) const {
    std::ofstream(Dir / name, std::ios::binary) << text;
  }
  std::string operator/(std::string_view name) const { return Dir / name; }
};

const std::string Lines =
    "2\t2014-05-10T12:10:00.000Z\tSYSTEM_OS_PRCT\t47\tyellow\tyellow_high=46\n"
    "3\t2014-05-10T12:20:00.000Z\tSYSTEM_PIC_RESET_BOR\t1\tred\talarm=1\n"
    "3\t2014-05-10T12:20:00.000Z\tSYSTEM_OS_PRCT\t50\tred\tred_high=49\n";
const std::string Count = "kelvaron-decode: 3 values out of limits in 2 records: 1 yellow, 2 red\n";

TEST(CheckLimits, LinesCountAndStatus) {
  Station s;
  const struct {
    const char* Name;
    std::vector<std::string> Extra;  // before the log
    int Status;
    std::string Out;
    std::string Err;
  } cases[] = {
      {"Lines", {}, 3, Lines, Count},
      {"QuietKeepsTheLines", {"--quiet"}, 3, Lines, ""},
      {"YellowAloneIsNoAlarm",
       {"--to", "2014-05-10 12:15"},
       0,
       Lines.substr(0, Lines.find('\n') + 1),
       "kelvaron-decode: 1 value out of limits in 1 record: 1 yellow, 0 red\n"},
      {"NothingOut",
       {"--from", "2014-05-10 12:30"},
       0,
       "",
       "kelvaron-decode: no value out of limits in 1 record\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--check-limits", "--limits", s / "limits.ini"};
    args.insert(args.end(), c.Extra.begin(), c.Extra.end());
    args.push_back(s / "pass.kss");
    const CliRun run = Decode(args);
    EXPECT_EQ(run.Status, c.Status) << c.Name << run.Err;
    EXPECT_EQ(run.Out, c.Out) << c.Name;
    EXPECT_EQ(run.Err, c.Err) << c.Name;
  }
}

// An export on standard output takes it: the lines go to standard error. Otherwise the lines
// hold standard output and the words go to standard error.
TEST(CheckLimits, WhereTheLinesGo) {
  Station s;
  const CliRun json = Decode({"--check-limits", "--limits", s / "limits.ini", "--jsonl=-",
                              "--channels", "SYSTEM_OS_PRCT", s / "pass.kss"});
  EXPECT_EQ(json.Status, ExitRedValue) << json.Err;
  EXPECT_EQ(json.Err, Lines + Count);
  EXPECT_EQ(json.Out,
            "{\"record\":1,\"utc\":\"2014-05-10T12:00:00.000Z\",\"unit\":\"A\",\"values\":"
            "{\"SYSTEM_OS_PRCT\":40},\"limits\":{}}\n"
            "{\"record\":2,\"utc\":\"2014-05-10T12:10:00.000Z\",\"unit\":\"A\",\"values\":"
            "{\"SYSTEM_OS_PRCT\":47},\"limits\":{\"SYSTEM_OS_PRCT\":\"yellow_high\"}}\n"
            "{\"record\":3,\"utc\":\"2014-05-10T12:20:00.000Z\",\"unit\":\"A\",\"values\":"
            "{\"SYSTEM_OS_PRCT\":50},\"limits\":{\"SYSTEM_OS_PRCT\":\"red_high\"}}\n"
            "{\"record\":4,\"utc\":\"2014-05-10T12:30:00.000Z\",\"unit\":\"A\",\"values\":"
            "{\"SYSTEM_OS_PRCT\":46},\"limits\":{}}\n");

  const CliRun csv =
      Decode({"--check-limits", "--limits", s / "limits.ini", "--csv", s / "pass.kss"});
  EXPECT_EQ(csv.Status, ExitRedValue);
  EXPECT_EQ(csv.Out, Lines);
  EXPECT_EQ(csv.Err, (s / "pass.csv") + " has been written\n" + Count);
}

// The JSON member names every channel of the line out of limits; limits in force by --limits
// alone, without a check, leave the status alone.
TEST(CheckLimits, JsonMemberWithLimitsAlone) {
  Station s;
  const CliRun run = Decode({"--limits", s / "limits.ini", "--jsonl=-", s / "pass.kss"});
  EXPECT_EQ(run.Status, ExitOk) << run.Err;
  const std::string third = run.Out.substr(run.Out.find("{\"record\":3"));
  EXPECT_NE(third.find(",\"limits\":{\"SYSTEM_PIC_RESET_BOR\":\"alarm\",\"SYSTEM_OS_PRCT\":"
                       "\"red_high\"}}\n"),
            std::string::npos)
      << third.substr(0, third.find('\n'));
  // Without limits in force the lines have no such member.
  const CliRun plain = Decode({"--jsonl=-", s / "pass.kss"});
  EXPECT_EQ(plain.Out.find("\"limits\""), std::string::npos);
}

// A failure says more than an alarm: 1 and 2 go before 3.
TEST(CheckLimits, FailuresOutrankTheAlarm) {
  Station s;
  const CliRun unwritable = Decode({"--check-limits", "--limits", s / "limits.ini",
                                    "--csv=" + (s / "nowhere/pass.csv"), s / "pass.kss"});
  EXPECT_EQ(unwritable.Status, ExitFailed) << unwritable.Err;
  EXPECT_EQ(unwritable.Out, Lines);  // the check was made all the same
  const CliRun empty = Decode({"--check-limits", "--limits", s / "limits.ini", s / "empty.kss"});
  EXPECT_EQ(empty.Status, ExitFailed);
  EXPECT_NE(empty.Err.find("kelvaron-decode: no record found in " + (s / "empty.kss") + "\n"),
            std::string::npos)
      << empty.Err;
  const CliRun missing =
      Decode({"--check-limits", "--limits", s / "limits.ini", s / "pass.kss", s / "gone.kss"});
  EXPECT_EQ(missing.Status, ExitFailed);
  EXPECT_EQ(missing.Out, "");
  EXPECT_NE(
      missing.Err.find("kelvaron-decode: no value is checked, as not every log could be read"),
      std::string::npos)
      << missing.Err;
  const CliRun tlm =
      Decode({"--check-limits", "--limits", s / "limits.ini", "--tlm", "9", s / "pass.kss"});
  EXPECT_EQ(tlm.Status, ExitUsage);
}

// A bad line is named with its file and line, as a compiler names one; nothing is read or
// written then, whatever else is asked.
TEST(CheckLimits, BadLimitsFileStopsTheRun) {
  Station s;
  s.Write("bad.ini",
          "[SYSTEM_OS_PRCT]\nyellow_high = 46\nred_high = 4x\n[NO_SUCH_CHANNEL]\nred_high = 1\n"
          "[SYSTEM_PIC_V]\nred_low = 3.5\nyellow_low = 3.0\n");
  const std::string bad = s / "bad.ini";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--check-limits", "--limits", bad, "--csv", s / "pass.kss"},
        std::vector<std::string>{"--limits", bad, "--jsonl", s / "pass.kss"}}) {
    const CliRun run = Decode(args);
    EXPECT_EQ(run.Status, ExitUsage);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, bad + ":3: red_high: \"4x\" is not a number\n" + bad +
                           ":4: unknown channel \"NO_SUCH_CHANNEL\"; its lines are skipped\n" +
                           bad + ":8: yellow_low = 3 is below red_low = 3.5\n" +
                           "kelvaron-decode: 3 problems in the limits; nothing is read or "
                           "written until they are mended\n");
    EXPECT_FALSE(fs::exists(s / "pass.csv"));
    EXPECT_FALSE(fs::exists(s / "pass.jsonl"));
  }
  const CliRun missing = Decode({"--check-limits", "--limits", s / "none.ini", s / "pass.kss"});
  EXPECT_EQ(missing.Status, ExitUsage);
  EXPECT_EQ(missing.Err.substr(0, missing.Err.find('\n')),
            (s / "none.ini") + ": No such file or directory");
}

TEST(LimitsAndSharingOptions, UsageRules) {
  Station s;
  const std::string log = s / "pass.kss";
  const std::string folder = s.Dir.Path().string();
  s.Write("plain", "not a program");
  ::chmod((s / "plain").c_str(), 0644);
  const struct {
    std::vector<std::string> Args;
    std::string Said;
  } cases[] = {
      {{"--on-alarm", "/bin/true", log},
       "--on-alarm goes with --kiss-tcp or --follow: it starts PROGRAM for records as they arrive"},
      {{"--limits=", log}, "--limits needs a file"},
      {{"--follow", "--on-alarm=", log}, "--on-alarm needs a program"},
      {{"--share", "--share-dry-run", log}, "--share and --share-dry-run do not go together"},
      {{"--share-dry-run", "--follow", log},
       "--share-dry-run shows the requests of logs, not of --kiss-tcp or --follow"},
      {{"--share-dry-run", "--check-limits", log},
       "--share-dry-run goes alone with its logs: the requests are its output (no export, "
       "--check-limits, --limits, --channels, --from or --to)"},
      {{"--share-dry-run", "--csv", log},
       "--share-dry-run goes alone with its logs: the requests are its output (no export, "
       "--check-limits, --limits, --channels, --from or --to)"},
      {{"--share", "--csv"}, "no log given"},
      {{"--check-limits"}, "no log given"},
      {{"--follow", "--share"}, "no log given"},
      // What the run finds when it looks at the program, before anything is read.
      {{"--follow", "--on-alarm", s / "none", "--limits", s / "limits.ini", log},
       "--on-alarm " + (s / "none") + ": No such file or directory"},
      {{"--follow", "--on-alarm", folder, "--limits", s / "limits.ini", log},
       "--on-alarm " + folder + ": is a directory"},
  };
  for (const auto& c : cases) {
    const CliRun run = Decode(c.Args);
    EXPECT_EQ(run.Status, ExitUsage) << c.Said << "\n" << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), "kelvaron-decode: " + c.Said);
  }
  if (::geteuid() != 0) {
    const CliRun run =
        Decode({"--follow", "--on-alarm", s / "plain", "--limits", s / "limits.ini", log});
    EXPECT_EQ(run.Status, ExitUsage);
    EXPECT_NE(run.Err.find("not executable"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace kelvaron
