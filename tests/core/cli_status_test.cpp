// kelvaron-decode's exit status and words for each way a run can end, as a table: what is
// given, the status, a line of standard error, what is written and what stays as it was. Then
// the exports' places (explicit paths, standard output, --output-dir) and selections
// (--channels, --from, --to).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "cli/decode_cli.h"
#include "cli/decode_options.h"
#include "cli/run_outcome.h"
#include "export/jsonl.h"
#include "export/table_csv.h"
#include "loader/log_files.h"
#include "telemetry/channel_selection.h"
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

const std::string OldExport = "an export of an earlier run\r\n";

// pass1.kss: 3 records at 12:00, 12:10, 12:20 on 2014-05-10; pass2.kss: 2 records of unit B
// at 13:40; empty.kss: no frame; victim.csv: a SatNOGS export of one frame.
struct Station {
  TempDir Dir;
  Station() {
    KissLog a;
    for (int i = 0; i < 3; ++i) {
      a.Time("2014/05/10 12:" + std::to_string(i) + "0:00.000 UTC;1;2;3");
      a.Mission(test::UnitAndFill(0, static_cast<std::uint8_t>(10 + i)));
    }
    a.WriteTo(Dir / "pass1.kss");
    KissLog b;
    b.Time("2014/05/10 13:40:00.500 UTC;1;2;3").Mission(test::UnitAndFill(255, 20));
    b.Mission(test::UnitAndFill(255, 21));
    b.WriteTo(Dir / "pass2.kss");
    KissLog().WriteTo(Dir / "empty.kss");
    std::ofstream(Dir / "victim.csv", std::ios::binary)
        << test::SatnogsLine("2024-03-09 21:04:05", test::MissionAx25(Telemetry{}));
  }
  std::string operator/(std::string_view name) const { return Dir / name; }
};

struct StatusCase {
  const char* Name;
  // Prepares the station's folder if need be and gives the arguments.
  std::function<std::vector<std::string>(const Station&)> Args;
  int Status;
  const char* Said;  // a line of standard error ({dir} stands for the folder); "": none at all
  std::vector<const char*> Written;  // files the run writes
  std::vector<const char*> Kept;     // files holding OldExport before, and after
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.Name;
}

std::vector<std::string> Args(std::initializer_list<std::string> args) {
  return args;
}

const StatusCase StatusCases[] = {
    {"Exports",
     [](const Station& s) {
       return Args({"--csv", "--table", "--jsonl", "--tlm", "1", s / "pass1.kss"});
     },
     0,
     "",
     {"pass1.csv", "pass1_table.csv", "pass1.jsonl", "pass1.tlm"},
     {}},
    // A SatNOGS export is usually named ".csv": its CSV would be itself.
    {"ExportOntoItsOwnLog",
     [](const Station& s) {
       return Args({"--csv", s / "victim.csv"});
     },
     1,
     "kelvaron-decode: {dir}/victim.csv would replace an input of this run; choose another name "
     "(--output-dir, or --csv=PATH)",
     {},
     {}},
    {"ExplicitPathOntoALog",
     [](const Station& s) {
       return Args({"--csv", "--table=" + (s / "pass1.kss"), s / "pass1.kss", s / "pass2.kss"});
     },
     1,
     "kelvaron-decode: {dir}/pass1.kss would replace an input of this run; choose another name "
     "(--output-dir, or --table=PATH)",
     {},
     {"pass2.csv"}},
    {"LinkOntoALog",
     [](const Station& s) {
       fs::create_symlink(s / "pass2.kss", s / "link.jsonl");
       return Args({"--jsonl=" + (s / "link.jsonl"), s / "pass2.kss"});
     },
     1,
     "kelvaron-decode: {dir}/link.jsonl would replace an input of this run; choose another name "
     "(--output-dir, or --jsonl=PATH)",
     {},
     {}},
    // An export of an earlier run stays as it was when a log cannot be read.
    {"LogMissing",
     [](const Station& s) {
       return Args({"--csv", "--table", s / "pass1.kss", s / "gone.kss"});
     },
     1,
     "kelvaron-decode: cannot read {dir}/gone.kss: No such file or directory",
     {},
     {"gone.csv", "gone_table.csv"}},
    {"LogIsAFolder",
     [](const Station& s) {
       fs::create_directory(s / "folder.kss");
       return Args({"--csv", "--tlm", "1", s / "folder.kss", s / "pass1.kss"});
     },
     1,
     "kelvaron-decode: no export is written, as not every log could be read",
     {},
     {"pass1.csv"}},
    // Nothing to export is a failure, as grep's nothing found; the header-only file is written.
    {"NoRecord",
     [](const Station& s) {
       return Args({"--csv", "--table", s / "empty.kss"});
     },
     1,
     "kelvaron-decode: no record found in {dir}/empty.kss",
     {"empty.csv", "empty_table.csv"},
     {}},
    {"NoRecordInTheRange",
     [](const Station& s) {
       return Args({"--jsonl", "--from", "2030-01-01 00:00", s / "pass1.kss"});
     },
     1,
     "kelvaron-decode: no record found in {dir}/pass1.kss within the time range (of 3 records)",
     {"pass1.jsonl"},
     {}},
    {"TlmBeyondTheRecords",
     [](const Station& s) {
       return Args({"--csv", "--tlm", "99999", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --tlm 99999: there are 3 records",
     {},
     {"pass1.csv"}},
    // An export is never named after something that is no regular file.
    {"StandardInputNamesNoExport",
     [](const Station&) {
       return Args({"--csv", "/dev/stdin"});
     },
     2,
     "kelvaron-decode: --csv needs a path (--csv=PATH) or --output-dir when the logs come from "
     "standard input",
     {},
     {}},
    {"DashNamesNoExport",
     [](const Station&) {
       return Args({"--tlm", "1", "-"});
     },
     2,
     "kelvaron-decode: --tlm needs --output-dir when the logs come from standard input",
     {},
     {}},
    {"DeviceNamesNoExport",
     [](const Station&) {
       return Args({"--table", "/dev/null"});
     },
     2,
     "kelvaron-decode: --table needs a path (--table=PATH) or --output-dir: /dev/null is not a "
     "regular file to name it after",
     {},
     {}},
    {"OutputDirMissing",
     [](const Station& s) {
       return Args({"--csv", "--output-dir", s / "nowhere", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --output-dir {dir}/nowhere: No such file or directory",
     {},
     {}},
    {"TwoExportsToStandardOutput",
     [](const Station& s) {
       return Args({"--csv=-", "--jsonl=-", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: only one export can go to standard output",
     {},
     {}},
    {"TwoExportsToOneFile",
     [](const Station& s) {
       return Args({"--csv=" + (s / "x"), "--table=" + (s / "x"), s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --csv and --table name the same file {dir}/x",
     {},
     {}},
    {"EmptyPath",
     [](const Station& s) {
       return Args({"--table=", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --table= needs a path after \"=\"",
     {},
     {}},
    {"UnknownChannel",
     [](const Station& s) {
       return Args({"--table", "--channels", "TIGER_BVMON_BAT", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --channels: no channel named 'TIGER_BVMON_BAT'; closest: "
     "TIGER_BVMON_BATT, TIGER_BVMON_BATT_UB, TIGER_BIMON_BATT_CHARGE",
     {},
     {}},
    {"ChannelsForTheCsv",
     [](const Station& s) {
       return Args({"--csv", "--channels", "SYSTEM_*", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --channels chooses the columns of --table and --jsonl (and of the live "
     "lines); --csv keeps every channel",
     {},
     {}},
    {"TimeThatIsNoTime",
     [](const Station& s) {
       return Args({"--table", "--to", "2014-05-32 10:00", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --to: no such date: 2014-05-32",
     {},
     {}},
    {"FromAfterTo",
     [](const Station& s) {
       return Args(
           {"--table", "--from", "2014-05-11 00:00", "--to", "2014-05-10T00:00Z", s / "pass1.kss"});
     },
     2,
     "kelvaron-decode: --from 2014-05-11T00:00:00.000Z is after --to 2014-05-10T00:00:00.000Z",
     {},
     {}},
};

std::string WithDir(std::string text, const Station& s) {
  const std::string dir = s.Dir.Path().string();
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

class DecodeStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DecodeStatus, SaysWhatHappenedWithItsExitStatus) {
  const StatusCase& c = GetParam();
  Station s;
  for (const char* kept : c.Kept) std::ofstream(s / kept, std::ios::binary) << OldExport;
  const std::vector<std::string> args = c.Args(s);
  const std::string logBefore = test::ReadFile(s / "victim.csv");
  const CliRun run = Decode(args);
  EXPECT_EQ(run.Status, c.Status) << run.Err;
  if (*c.Said == '\0') {
    EXPECT_EQ(run.Err, "");
  } else {
    // Appended, not "\n" + text: GCC 12 warns wrongly about the latter (-Wrestrict).
    std::string err(1, '\n');
    err += run.Err;
    std::string line(1, '\n');
    line += WithDir(c.Said, s);
    line += '\n';
    EXPECT_NE(err.find(line), std::string::npos) << run.Err;
  }
  if (c.Status == ExitUsage) {
    EXPECT_EQ(run.Out, "");
  }
  for (const char* written : c.Written) EXPECT_TRUE(fs::exists(s / written)) << written;
  for (const char* kept : c.Kept) EXPECT_EQ(test::ReadFile(s / kept), OldExport) << kept;
  EXPECT_EQ(test::ReadFile(s / "victim.csv"), logBefore);
  // Nothing else: no export but those expected, no temporary file.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(s.Dir.Path())) {
    files += e.is_regular_file() || e.is_symlink() ? 1 : 0;
    EXPECT_EQ(e.path().filename().string().find(".kelvaron"), std::string::npos) << e.path();
  }
  const std::size_t links = fs::exists(s / "link.jsonl") ? 1 : 0;
  EXPECT_EQ(files, 4 + links + c.Written.size() + c.Kept.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeStatus, ::testing::ValuesIn(StatusCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// One place gives the status of every outcome, whatever the mode that met it.
TEST(RunOutcomeStatus, EachOutcomeAndTheirMix) {
  const struct {
    const char* Name;
    RunOutcome Outcome;
    int Status;
  } cases[] = {
      {"Done", {}, 0},
      {"Usage", {.UsageError = true}, 2},
      {"InputUnreadable", {.InputUnreadable = true}, 1},
      {"Stopped", {.Stopped = true}, 1},
      {"NoRecord", {.NoRecord = true}, 1},
      {"TlmMissingAtTheEnd", {.TlmMissing = true}, 1},
      {"ExportFailed", {.ExportFailed = true}, 1},
      {"NotRecorded", {.NotRecorded = true}, 1},
      {"UsageBeatsTheRest", {.UsageError = true, .InputUnreadable = true, .NoRecord = true}, 2},
      {"NotShared", {.NotShared = true}, 1},
      {"RedValue", {.RedValue = true}, 3},
      // A failure says more than an alarm.
      {"FailureBeatsRed", {.ExportFailed = true, .RedValue = true}, 1},
      {"UsageBeatsRed", {.UsageError = true, .RedValue = true}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitStatusOf(c.Outcome), c.Status) << c.Name;
}

// --tlm N: one rule for every mode; when it is known decides between 2 and 1.
TEST(RunOutcomeStatus, TheRuleOfTlm) {
  const struct {
    long long N;
    int First, Last;
    bool KnownBefore;
    bool OthersWritten;
    int Status;
  } cases[] = {
      {3, 1, 3, true, true, 0},
      {4, 1, 3, true, false, 2},
      {4, 1, 3, false, true, 1},
      {1, 1, 0, true, true, 0},  // no record: nothing to report
      {2, 1, 0, true, false, 2},
      {5, 10005, 20004, false, true, 1},  // left the store
      {10005, 10005, 20004, false, true, 0},
  };
  for (const auto& c : cases) {
    RunOutcome outcome;
    const bool others = ApplyTlmRule(CheckTlmRecord(c.N, c.First, c.Last), c.KnownBefore, outcome);
    EXPECT_EQ(others, c.OthersWritten) << c.N << " of " << c.First << ".." << c.Last;
    EXPECT_EQ(ExitStatusOf(outcome), c.Status) << c.N << " of " << c.First << ".." << c.Last;
  }
}

// Ports are 1 to 65535 and the host is not empty: anything else is a usage error, never an
// address tried for ever or a follow of a file named "".
TEST(DecodeStatus, KissTcpAddressesThatAreNone) {
  for (const std::string address :
       {"127.0.0.1:70000", "127.0.0.1:65537", "127.0.0.1:0", "abc", "127.0.0.1:abc", "-1", "",
        ":8001", "[::1]:", "[::1]", "::1:8001", "127.0.0.1:+80"}) {
    const CliRun run = Decode({"--kiss-tcp", address});
    EXPECT_EQ(run.Status, ExitUsage) << address;
    EXPECT_NE(run.Err.find("--kiss-tcp needs HOST:PORT"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("not '" + address + "'"), std::string::npos) << run.Err;
  }
  EXPECT_EQ(Decode({"--kiss-tcp="}).Status, ExitUsage);
}

TEST(DecodeStatus, ListOfChannels) {
  const CliRun run = Decode({"--list-channels"});
  EXPECT_EQ(run.Status, ExitOk);
  EXPECT_EQ(run.Out, FormatChannelListing());
  EXPECT_EQ(run.Out.rfind("index\tname\tunit\tkind\n0\tSYSTEM_OS_TIME\th\tscaled\n"
                          "1\tSYSTEM_PIC_RESET_FLAGS\t\tinteger\n2\tSYSTEM_PIC_RESET_POR\t\tflag\n",
                          0),
            0u);
  EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), ChannelCount + 1);
}

// The help fits 80 columns and names every exit status.
TEST(DecodeStatus, HelpFitsAndSaysTheExitStatuses) {
  const CliRun help = Decode({"--help"});
  ASSERT_EQ(help.Status, ExitOk);
  std::size_t start = 0;
  for (auto end = help.Out.find('\n'); end != std::string::npos;
       start = end + 1, end = help.Out.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << help.Out.substr(start, end - start);
  }
  for (const char* piece :
       {"\n  0  done\n", "\n  1  a log could not be read", "\n  2  usage error", "--jsonl[=PATH]",
        "--output-dir DIR", "--channels LIST", "--from TIME", "--to TIME", "--list-channels",
        "SIGHUP", "\n  3  --check-limits", "--limits FILE", "--on-alarm PROGRAM", "--share ",
        "--share-dry-run", "KELVARON_BOUND"}) {
    EXPECT_NE(help.Out.find(piece), std::string::npos) << piece;
  }
}

// Exports at explicit paths, in a folder, and on standard output (the words then go to
// standard error).
TEST(DecodeExports, ExplicitPathsFolderAndStandardOutput) {
  Station s;
  fs::create_directory(s / "out");
  const CliRun run = Decode({"--csv=" + (s / "data.csv"), "--jsonl", "--table=-", "--output-dir",
                             s / "out", s / "pass1.kss", s / "pass2.kss"});
  ASSERT_EQ(run.Status, ExitOk) << run.Err;
  LoadRun loaded;
  loaded.BeginOpen();
  LoadListedFiles(loaded, {s / "pass1.kss", s / "pass2.kss"});
  EXPECT_EQ(run.Out, FormatTableCsv(loaded.Records(), 5));
  EXPECT_EQ(run.Err, (s / "data.csv") + " has been written\n" + (s / "out/pass2.jsonl") +
                         " has been written\n");
  EXPECT_EQ(test::ReadFile(s / "out/pass2.jsonl"),
            FormatJsonLines(loaded.Records(), RecordRange(1, 5)));
  const std::string csv = test::ReadFile(s / "data.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
}

// --channels chooses and orders the columns of the table and the JSON Lines; --from and --to
// the records, which keep the numbers of the whole load.
TEST(DecodeExports, ChannelsAndTimeRange) {
  Station s;
  const CliRun run = Decode({"--table=-", "--channels", "TIGER_BVMON_BATT,SYSTEM_OS_*", "--from",
                             "2014-05-10 12:10", "--to", "2014-05-10T13:40:00.500Z",
                             s / "pass1.kss", s / "pass2.kss"});
  ASSERT_EQ(run.Status, ExitOk) << run.Err;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto end = run.Out.find("\r\n"); end != std::string::npos;
         start = end + 2, end = run.Out.find("\r\n", start)) {
      out.push_back(run.Out.substr(start, end - start));
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 5u) << run.Out;
  EXPECT_EQ(lines[0],
            "record,utc,unit,SYSTEM_OS_TIME,SYSTEM_OS_IDLE,SYSTEM_OS_PRCT,TIGER_BVMON_BATT");
  EXPECT_EQ(lines[1].substr(0, 32), "2,2014-05-10T12:10:00.000Z,UNIT ");
  EXPECT_EQ(lines[4].substr(0, 32), "5,2014-05-10T13:40:00.500Z,UNIT ");

  const CliRun json = Decode({"--jsonl=-", "--channels", "SYSTEM_OS_PRCT", "--from",
                              "2014-05-10 12:20", s / "pass1.kss", s / "pass2.kss"});
  ASSERT_EQ(json.Status, ExitOk) << json.Err;
  EXPECT_EQ(json.Out.substr(0, json.Out.find('\n')),
            "{\"record\":3,\"utc\":\"2014-05-10T12:20:00.000Z\",\"unit\":\"A\",\"values\":"
            "{\"SYSTEM_OS_PRCT\":12}}");
  EXPECT_EQ(std::count(json.Out.begin(), json.Out.end(), '\n'), 3);
}

}  // namespace
}  // namespace kelvaron
