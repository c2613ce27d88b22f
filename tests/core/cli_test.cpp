/*
 * These tests drive the decode command line inside the test process: Decode hands the arguments
 * and a decimal separator to RunDecodeCli and keeps the exit status with everything written to
 * standard output and standard error. Each test builds a TwoLogs fixture of two log files in a
 * fresh temporary folder. It then checks the printed summary, the export files named after the
 * last log given, report selection by record number across all logs, usage errors and the exit
 * status for each outcome. The separator passed to Decode only shows in the output when the
 * command line gives no --decimal-separator.
 */
#include "cli/decode_cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// Two logs: 3 records with a time text, then 2 more of unit B.
struct TwoLogs {
  // Dir must stay declared first: members are built in declaration order, so First and Second,
  // which are built from Dir, would otherwise read a folder not yet made.
  TempDir Dir;
  std::string First = Dir / "pass1.kss";
  std::string Second = Dir / "pass2.kss";
  TwoLogs() {
    Telemetry t;
    t.Set(56, {0x01, 0xF4});
    KissLog a;
    a.Time("2014/05/10 12:00:00.000 UTC;1;2;3");
    for (int i = 0; i < 3; ++i) a.Mission(t);
    // These slots change only after log a has its three records, so only the two records of log b
    // carry them; record 4's report later shows the 17 set here.
    t.Slot(19) = 255;
    t.Slot(46) = 17;
    KissLog b;
    // Time returns the log itself, so records can be chained; both records of b are copies of the
    // same telemetry.
    b.Time("2014/05/10 13:40:00.500 UTC;1;2;3").Mission(t).Mission(t);
    a.WriteTo(First);
    b.WriteTo(Second);
  }
};

TEST(DecodeCli, SummaryOfTwoLogs) {
  TwoLogs logs;
  // The missing log sits between the two real ones, so reading goes on past it: 2 of 3 logs are
  // read and the 3 + 2 records still total 5. The ',' separator gives the "0,10 C" text checked
  // below.
  const CliRun run = Decode({logs.First, logs.Dir / "missing.kss", logs.Second}, ',');
  // The summary says what was read; a log that could not be read fails the run.
  EXPECT_EQ(run.Status, ExitFailed);
  EXPECT_NE(run.Out.find("logs read:        2 of 3\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("records decoded:  5\n"), std::string::npos);
  EXPECT_NE(run.Out.find("frames dropped:   0\n"), std::string::npos);
  EXPECT_NE(run.Out.find("unit:             UNIT B\n"), std::string::npos);
  EXPECT_NE(run.Out.find("2014/05/10 12:00:00.000 UTC .. 2014/05/10 13:40:00.500 UTC"),
            std::string::npos);
  // Records are numbered across all logs in the order given, so the last one is #5, not #2 of
  // pass2.
  EXPECT_NE(run.Out.find("last record (#5):"), std::string::npos);
  EXPECT_NE(run.Out.find("0,10 C"), std::string::npos);
  EXPECT_EQ(run.Err, "kelvaron-decode: cannot read " + (logs.Dir / "missing.kss") +
                         ": No such file or directory\n");
}

TEST(DecodeCli, ExportsBesideTheLastLog) {
  TwoLogs logs;
  // Exports take the name of the last log given, so both go beside pass2; "--tlm 4" counts across
  // logs and picks the first record of pass2.
  const CliRun run = Decode({"--csv", "--tlm", "4", logs.First, logs.Second});
  EXPECT_EQ(run.Status, ExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            logs.Dir / "pass2.csv has been written\n" + logs.Dir / "pass2.tlm has been written\n");
  const std::string csv = test::ReadFile(logs.Dir / "pass2.csv");
  // Six line ends, more than the two records of pass2 alone, although the file is named after
  // pass2.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
  const std::string tlm = test::ReadFile(logs.Dir / "pass2.tlm");
  EXPECT_EQ(tlm.rfind("KELVARON UNIT B Telemetry Decoder", 0), 0u);
  EXPECT_NE(tlm.find("SYSTEM_OS_PRCT                            17        %"), std::string::npos);

  // The same files with the separator given on the command line, and quietly.
  const CliRun comma =
      Decode({"--quiet", "--decimal-separator=,", "--csv", logs.First, logs.Second});
  EXPECT_EQ(comma.Status, ExitOk);
  EXPECT_EQ(comma.Out, "");
  // This second run overwrites pass2.csv, and its ",0,10," field shows that the command-line
  // separator wins over the '.' given to Decode.
  EXPECT_NE(test::ReadFile(logs.Dir / "pass2.csv").find(";0,10;"), std::string::npos);
}

TEST(DecodeCli, ReportWithoutARecordWritesNothing) {
  TwoLogs logs;
  // A first run fills the store, so this test shows that a later run asking for record 1 does not
  // reach those earlier records.
  ASSERT_EQ(Decode({"--quiet", logs.First}).Status, ExitOk);  // earlier records in the store
  // A log built with nothing added holds no frames, which brings the warning and the "no record
  // found" lines below.
  KissLog().WriteTo(logs.Dir / "empty.kss");
  const CliRun run = Decode({"--tlm", "1", logs.Dir / "empty.kss"});
  EXPECT_EQ(run.Status, ExitExportFailed);
  EXPECT_EQ(run.Err, "kelvaron-decode: warning: no frames found in " + (logs.Dir / "empty.kss") +
                         "\nkelvaron-decode: no record found in " + (logs.Dir / "empty.kss") +
                         "\nkelvaron-decode: no record to report\n");
  EXPECT_FALSE(fs::exists(logs.Dir / "empty.tlm"));
}

TEST(DecodeCli, ReportCarriesTheUnitOfItsRecord) {
  TwoLogs logs;  // records 1 to 3 of unit A, 4 and 5 of unit B
  // Record 2 belongs to log a, so the report header must say UNIT A even though the file is named
  // after pass2, whose records are of unit B.
  ASSERT_EQ(Decode({"--quiet", "--tlm", "2", logs.First, logs.Second}).Status, ExitOk);
  const std::string tlm = test::ReadFile(logs.Dir / "pass2.tlm");
  EXPECT_EQ(tlm.rfind("KELVARON UNIT A Telemetry Decoder", 0), 0u) << tlm.substr(0, 60);
}

TEST(DecodeCli, TableForAnalysis) {
  TwoLogs logs;
  // The ',' separator would change the other exports, but the table keeps dot decimals, ISO UTC
  // times and CRLF line ends.
  const CliRun run = Decode({"--table", logs.First, logs.Second}, ',');
  EXPECT_EQ(run.Status, ExitOk) << run.Err;
  EXPECT_EQ(run.Out, logs.Dir / "pass2_table.csv has been written\n");
  const std::string table = test::ReadFile(logs.Dir / "pass2_table.csv");
  EXPECT_EQ(table.rfind("record,utc,unit,SYSTEM_OS_TIME,", 0), 0u);
  // Dot decimals whatever the separator of the other exports.
  EXPECT_NE(table.find("\r\n4,2014-05-10T13:40:00.500Z,UNIT B,0,"), std::string::npos);
}

TEST(DecodeCli, UsageErrors) {
  TwoLogs logs;
  // Each case must end with ExitUsage, and standard error must contain its message as a substring.
  const struct {
    std::vector<std::string> Args;
    const char* Message;
  } cases[] = {
      {{}, "no log given"},
      {{"--csv"}, "no log given"},
      {{"--bogus", logs.First}, "unknown option '--bogus'"},
      {{"--tlm", logs.First}, "--tlm needs a record number of 1 or more"},
      {{"--tlm", "0", logs.First}, "--tlm needs a record number"},
      {{"--tlm", "-3", logs.First}, "--tlm needs a record number"},
      {{"--tlm", "4", logs.First}, "--tlm 4: there are 3 records"},
      {{"--tlm", "2", logs.Dir / "missing.kss"}, "--tlm 2: there are 0 records"},
      {{"--tlm"}, "--tlm needs a value"},
      {{"--decimal-separator", "ab", logs.First}, "--decimal-separator needs a single character"},
      {{"--decimal-separator", ";", logs.First}, "cannot be ';'"},
  };
  // Every case reuses the same fixture logs, so a case that wrote a file would show in the checks
  // that follow the loop.
  for (const auto& c : cases) {
    const CliRun run = Decode(c.Args);
    EXPECT_EQ(run.Status, ExitUsage) << c.Message;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  // A refused report writes no file at all, not even the CSV asked for with it.
  EXPECT_FALSE(fs::exists(logs.Dir / "pass1.csv"));
  // --tlm 9 is refused because there are only 3 records, and the CSV asked for before it is not
  // written either.
  EXPECT_EQ(Decode({"--csv", "--tlm", "9", logs.First}).Status, ExitUsage);
  EXPECT_FALSE(fs::exists(logs.Dir / "pass1.csv"));

  const CliRun help = Decode({"--help"});
  EXPECT_EQ(help.Status, ExitOk);
  EXPECT_NE(help.Out.find("Usage: kelvaron-decode"), std::string::npos);
}

// --version answers alone, like --help: no log is needed and nothing is written.
TEST(DecodeCli, VersionFromTheBuild) {
  TwoLogs logs;
  // --version wins wherever it stands among the arguments, even next to a log and export options.
  const std::vector<std::string> cases[] = {
      {"--version"}, {"--csv", "--version"}, {"--version", "--csv", "--tlm", "1", logs.First}};
  for (const auto& args : cases) {
    const CliRun run = Decode(args);
    EXPECT_EQ(run.Status, ExitOk);
    // KELVARON_VERSION has to expand to a string literal for this concatenation to compile.
    EXPECT_EQ(run.Out, "kelvaron-decode " KELVARON_VERSION "\n");
    EXPECT_EQ(run.Err, "");
  }
  EXPECT_FALSE(fs::exists(logs.Dir / "pass1.csv"));
  EXPECT_FALSE(fs::exists(logs.Dir / "pass1.tlm"));
  // --version takes no value, so giving it one is a usage error.
  EXPECT_EQ(Decode({"--version=1"}).Status, ExitUsage);
}

TEST(DecodeCli, ExportFailureIsAnError) {
  TwoLogs logs;
  // A folder in place of the CSV path makes the write fail, which must give ExitExportFailed and a
  // message naming the path.
  fs::create_directory(logs.Dir / "pass1.csv");
  const CliRun run = Decode({"--csv", logs.First});
  EXPECT_EQ(run.Status, ExitExportFailed);
  EXPECT_EQ(run.Err,
            "kelvaron-decode: cannot write " + (logs.Dir / "pass1.csv") + ": is a directory\n");
}

}  // namespace
}  // namespace kelvaron
