// kelvaron-decode under file-system faults: "cannot read <path>: <reason>" for a log it cannot
// read (the summary still says what was read; exit status 1), "cannot write <path>: <reason>"
// and exit status 1 for an export it cannot write, and nothing changed on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tests/faults/fault_support.h"

namespace kelvaron::faults {
namespace {

const std::string Tool = KELVARON_DECODE;
const std::string OldContent = "old export\r\n";

struct CliCase {
  const char* Name;
  // Prepares dir and gives the arguments; {path} in Expected stands for Path(dir).
  std::function<std::vector<std::string>(const TempDir&)> Make;
  std::function<std::string(const TempDir&)> Path;
  bool AsNobody;
  int Status;
  const char* Expected;  // a line of stderr
  bool KeepsOldCsv;      // dir/out/pass1.csv holds OldContent afterwards
};

// Test names and failure messages show the case by its name.
void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.Name;
}

void Prepare(const TempDir& d) {
  WriteFile(d / "good.kss", KissLog().Pass(4).Data());
  fs::create_directory(d / "out");
  WriteFile(d / "out/pass1.kss", KissLog().Pass(4).Data());
}

const CliCase CliCases[] = {
    {"LogIsDirectory",
     [](const TempDir& d) {
       Prepare(d);
       fs::create_directory(d / "dir.kss");
       return std::vector<std::string>{d / "dir.kss", d / "good.kss"};
     },
     [](const TempDir& d) { return d / "dir.kss"; }, false, 1,
     "kelvaron-decode: cannot read {path}: is a directory", false},
    {"LogMissing",
     [](const TempDir& d) {
       Prepare(d);
       return std::vector<std::string>{d / "good.kss", d / "missing.kss"};
     },
     [](const TempDir& d) { return d / "missing.kss"; }, false, 1,
     "kelvaron-decode: cannot read {path}: No such file or directory", false},
    {"LogIsFifo",
     [](const TempDir& d) {
       Prepare(d);
       ::mkfifo((d / "pipe.kss").c_str(), 0644);
       return std::vector<std::string>{d / "pipe.kss", d / "good.kss"};
     },
     [](const TempDir& d) { return d / "pipe.kss"; }, false, 1,
     "kelvaron-decode: cannot read {path}: not a regular file", false},
    {"LogUnreadable",
     [](const TempDir& d) {
       Prepare(d);
       WriteFile(d / "secret.kss", KissLog().Pass(1).Data());
       ::chmod((d / "secret.kss").c_str(), 0200);
       return std::vector<std::string>{d / "secret.kss", d / "good.kss"};
     },
     [](const TempDir& d) { return d / "secret.kss"; }, true, 1,
     "kelvaron-decode: cannot read {path}: Permission denied", false},
    {"ExportIntoMissingFolder",
     [](const TempDir& d) {
       Prepare(d);
       return std::vector<std::string>{"--csv=" + (d / "gone/pass1.csv"), d / "good.kss"};
     },
     [](const TempDir& d) { return d / "gone/pass1.csv"; }, false, 1,
     "kelvaron-decode: cannot write {path}: No such file or directory", false},
    {"ExportOntoReadOnlyFile",
     [](const TempDir& d) {
       Prepare(d);
       WriteFile(d / "out/pass1.csv", OldContent);
       ::chmod((d / "out/pass1.csv").c_str(), 0444);
       return std::vector<std::string>{"--csv", d / "out/pass1.kss"};
     },
     [](const TempDir& d) { return d / "out/pass1.csv"; }, false, 1,
     "kelvaron-decode: cannot write {path}: the file is read-only", true},
    {"ExportIntoReadOnlyFolder",
     [](const TempDir& d) {
       Prepare(d);
       WriteFile(d / "out/pass1.csv", OldContent);
       ::chmod((d / "out").c_str(), 0555);
       return std::vector<std::string>{"--csv", d / "out/pass1.kss"};
     },
     [](const TempDir& d) { return d / "out/pass1.csv"; }, true, 1,
     "kelvaron-decode: cannot write {path}: Permission denied", true},
    {"ReportOntoDirectory",
     [](const TempDir& d) {
       Prepare(d);
       fs::create_directory(d / "out/pass1.tlm");
       return std::vector<std::string>{"--tlm", "1", d / "out/pass1.kss"};
     },
     [](const TempDir& d) { return d / "out/pass1.tlm"; }, false, 1,
     "kelvaron-decode: cannot write {path}: is a directory", false},
};

bool HasLine(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string Replace(std::string text, const std::string& path) {
  const auto at = text.find("{path}");
  if (at != std::string::npos) text.replace(at, 6, path);
  return text;
}

class CliFault : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliFault, SaysWhyWithItsExitStatus) {
  const CliCase& c = GetParam();
  TempDir dir;
  const auto args = c.Make(dir);
  const ToolRun run = RunTool(Tool, args, dir, c.AsNobody);
  // 126: the child could not drop to nobody; 127: nobody may not run the tool from here.
  if (c.AsNobody && (run.Status == 126 || run.Status == 127 || run.Status < 0)) {
    GTEST_SKIP() << "cannot run kelvaron-decode as nobody here";
  }
  EXPECT_EQ(run.Status, c.Status) << run.Err;
  EXPECT_TRUE(HasLine(run.Err, Replace(c.Expected, c.Path(dir)))) << run.Err;
  const bool summary = std::none_of(args.begin(), args.end(),
                                    [](const std::string& a) { return a.rfind("--", 0) == 0; });
  if (summary) {
    EXPECT_TRUE(HasLine(run.Out, "records decoded:  4")) << run.Out;  // what was read
  }
  if (c.KeepsOldCsv) {
    EXPECT_EQ(ReadFile(dir / "out/pass1.csv"), OldContent);
  }
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir.Path(), ec)) {
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, CliFault, ::testing::ValuesIn(CliCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CliDiskFull, ExportFailsAndKeepsTheOldFile) {
  TempDir dir;
  SmallTmpfs disk(dir / "disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const std::string log = dir / "disk/pass1.kss";
  WriteFile(log, KissLog().Pass(150).Data());  // about 42 kB of log, 150 kB of CSV
  WriteFile(dir / "disk/pass1.csv", OldContent);
  const ToolRun run = RunTool(Tool, {"--csv", log}, dir);
  EXPECT_EQ(run.Status, 1);
  EXPECT_TRUE(HasLine(run.Err, "kelvaron-decode: cannot write " + (dir / "disk/pass1.csv") +
                                   ": No space left on device"))
      << run.Err;
  EXPECT_EQ(ReadFile(dir / "disk/pass1.csv"), OldContent);
}

// The summary cannot be written when standard output is a full disk: the status says so.
TEST(CliDiskFull, SummaryOntoFullDeviceFails) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  TempDir dir;
  WriteFile(dir / "pass1.kss", KissLog().Pass(2).Data());
  const ToolRun run = RunTool(Tool, {dir / "pass1.kss"}, dir, false, "/dev/full");
  EXPECT_EQ(run.Status, 1) << run.Err;
}

TEST(CliOversizedLog, KeepsTheFirstTenThousandAndReportsTheRest) {
  TempDir dir;
  WriteFile(dir / "long.kss", KissLog().Pass(100000).Data());
  const ToolRun run = RunTool(Tool, {dir / "long.kss"}, dir);
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(HasLine(run.Out, "records decoded:  10000")) << run.Out;
  EXPECT_TRUE(HasLine(run.Out, "frames dropped:   90000")) << run.Out;
  EXPECT_NE(run.Err.find("90000"), std::string::npos) << run.Err;
}

// A log cut in the middle of a frame (a recording that was interrupted) is read to its end;
// the cut frame gives no record and is no reason for a warning.
TEST(CliCutLog, CutFrameGivesNoRecord) {
  TempDir dir;
  const Bytes whole = KissLog().Pass(3).Data();
  WriteFile(dir / "cut.kss", Bytes(whole.begin(), whole.end() - 10));
  const ToolRun run = RunTool(Tool, {dir / "cut.kss"}, dir);
  EXPECT_EQ(run.Status, 0);
  EXPECT_TRUE(HasLine(run.Out, "records decoded:  2")) << run.Out;
  EXPECT_EQ(run.Err, "");
}

}  // namespace
}  // namespace kelvaron::faults
