// kelvaron-genlog as a user runs it: the committed sample logs come out again byte for byte,
// a bad command line gets a message and exit status 2, and an output that cannot be written
// gets "cannot create" or "cannot write" with the reason and exit status 1.

#include <gtest/gtest.h>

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
