// kelvaron-genlog as a user runs it: the committed sample logs come out again byte for byte,
// a bad command line gets a message and exit status 2, and an output that cannot be written
// gets "cannot create" or "cannot write" with the reason and exit status 1.

#include <gtest/gtest.h>

#include <sstream>

#include "telemetry/reception_time.h"
#include "tests/faults/fault_support.h"

namespace kelvaron::faults {
namespace {

const std::string Tool = KELVARON_GENLOG;
const fs::path Samples = KELVARON_SAMPLES;

TEST(Genlog, RegeneratesTheSamples) {
  // The command lines of samples/README.md.
  struct Case {
    const char* Sample;
    std::vector<std::string> Args;
  };
  const Case cases[] = {
      {"pass1.kss",
       {"--seed", "6", "--frames", "150", "--passes", "3", "--start", "2014/05/10 12:00:00"}},
      {"pass2.kss",
       {"--seed", "8", "--frames", "160", "--passes", "4", "--start", "2014/05/12 06:40:00",
        "--others", "5"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.Args;
    args.push_back(dir / c.Sample);
    const ToolRun run = RunTool(Tool, args, dir);
    ASSERT_EQ(run.Status, 0) << c.Sample << ": " << run.Err;
    EXPECT_TRUE(ReadFile(dir / c.Sample) == ReadFile(Samples / c.Sample)) << c.Sample;
  }
}

TEST(Genlog, BadCommandLines) {
  struct Case {
    std::vector<std::string> Args;
    const char* Problem;
  };
  const Case cases[] = {
      {{}, "no output file given"},
      {{"a.kss", "b.kss"}, "more than one output file"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "x", "a.kss"}, "--frames: not a number: x"},
      {{"--passes", "0", "a.kss"}, "--passes must be 1 to 100000"},
      {{"--others", "101", "a.kss"}, "--others must be 0 to 100"},
      {{"--unit", "C", "a.kss"}, "--unit must be A, B or mixed"},
      {{"--colour", "red", "a.kss"}, "unknown option --colour"},
      {{"--start", "2014/05/10", "a.kss"}, "--start must look like \"2014/05/10 12:00:00\""},
      {{"--start", "2014/02/30 12:00:00", "a.kss"},
       "--start must look like \"2014/05/10 12:00:00\""},
      // Once an unknown option was taken for the output file: "-V" wrote a log named "-V".
      {{"-V"}, "unknown option -V"},
      {{"-V", "a.kss"}, "unknown option -V"},
      {{"a.kss", "--verbose"}, "unknown option --verbose"},
      {{"--start", "2014-02-30T12:00", "a.kss"}, "--start: no such date: 2014-02-30"},
      {{"--start", "2014-05-10T24:00", "a.kss"}, "--start: no such time of day: 24:00"},
      {{"--start", "2014-05-10", "a.kss"},
       "--start: not a UTC time: '2014-05-10' (use YYYY-MM-DDTHH:MM[:SS[.fff]][Z], e.g. "
       "2014-05-10T08:00:00.250Z)"},
      {{"--frames=x", "a.kss"}, "--frames: not a number: x"},
      {{"--", "a.kss", "-V"}, "more than one output file"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const ToolRun run = RunTool(Tool, c.Args, dir);
    EXPECT_EQ(run.Status, 2) << c.Problem;
    EXPECT_EQ(run.Err,
              std::string("kelvaron-genlog: ") + c.Problem + "\nTry 'kelvaron-genlog --help'.\n");
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Genlog, VersionAndHelp) {
  TempDir dir;
  const ToolRun version = RunTool(Tool, {"--version"}, dir);
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, "kelvaron-genlog " KELVARON_VERSION "\n");
  EXPECT_EQ(version.Err, "");
  for (const char* help : {"--help", "-h"}) {
    const ToolRun run = RunTool(Tool, {help, "--colour"}, dir);
    EXPECT_EQ(run.Status, 0) << help;
    EXPECT_EQ(run.Out.rfind("Usage: kelvaron-genlog [options] OUT\n", 0), 0u) << help;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    for (const char* option : {"--frames", "--seed", "--passes", "--start", "--unit", "--others",
                               "--help", "--version"}) {
      EXPECT_NE(run.Out.find(option), std::string::npos) << option;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Genlog, StartInIso8601GivesTheSameLog) {
  TempDir dir;
  const std::vector<std::string> common = {"--seed", "6", "--frames", "150", "--passes", "3"};
  const struct {
    std::vector<std::string> Start;
    const char* Out;
  } cases[] = {
      {{"--start", "2014/05/10 12:00:00"}, "slashes.kss"},
      {{"--start", "2014-05-10T12:00:00Z"}, "iso.kss"},
      {{"--start", "2014-05-10 12:00"}, "iso-minutes.kss"},
      {{"--start=2014-05-10T12:00:00.000"}, "iso-equals.kss"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = common;
    args.insert(args.end(), c.Start.begin(), c.Start.end());
    args.emplace_back(dir / c.Out);
    const ToolRun run = RunTool(Tool, args, dir);
    ASSERT_EQ(run.Status, 0) << c.Out << ": " << run.Err;
    EXPECT_TRUE(ReadFile(dir / c.Out) == ReadFile(Samples / "pass1.kss")) << c.Out;
  }
  // Milliseconds move the reception times by as much.
  auto firstTime = [&](const std::string& start) {
    const ToolRun run = RunTool(Tool, {"--frames", "1", "--start", start, "-"}, dir);
    EXPECT_EQ(run.Status, 0) << run.Err;
    const std::size_t at = run.Out.find("2014/");
    return ParseReceptionTime(run.Out.substr(at, run.Out.find(';', at) - at));
  };
  const auto plain = firstTime("2014-05-10T12:00:00Z");
  const auto later = firstTime("2014-05-10T12:00:00.250Z");
  ASSERT_TRUE(plain && later);
  EXPECT_EQ((*later - *plain).count(), 250);
}

TEST(Genlog, OutputThatCannotBeWritten) {
  TempDir dir;
  const ToolRun missing = RunTool(Tool, {dir / "gone/a.kss"}, dir);
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "kelvaron-genlog: cannot create " + (dir / "gone/a.kss") +
                             ": No such file or directory\n");
  const ToolRun full = RunTool(Tool, {"--frames", "20000", "/dev/full"}, dir);
  EXPECT_EQ(full.Status, 1);
  EXPECT_EQ(full.Err, "kelvaron-genlog: cannot write /dev/full: No space left on device\n");
}

}  // namespace
}  // namespace kelvaron::faults
