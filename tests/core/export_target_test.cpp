// Where exports go and what they never replace: names after the log (hidden files keep their
// leading dot), an output folder, explicit paths and standard output, logs that are no regular
// file, and the run's inputs known by device and inode.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "export/csv_export.h"
#include "export/export_target.h"
#include "export/output_file.h"
#include "export/table_csv.h"
#include "export/tlm_report.h"
#include "telemetry/record_store.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The stem keeps any dots that open the file name and ends at the next dot after them:
// ".hidden.2014.kss" becomes ".hidden". A name made only of leading dots plus text, like ".kss",
// is kept whole. Dots in folder names are never cut.
TEST(ExportNames, LeadingDotsBelongToTheName) {
  const struct {
    const char* Log;
    const char* Stem;
  } cases[] = {
      {".hidden.kss", ".hidden"},
      {"dir/.hidden.kss", "dir/.hidden"},
      {"/logs/.hidden.2014.kss", "/logs/.hidden"},
      {"/logs/..two.kss", "/logs/..two"},
      {"/logs/.kss", "/logs/.kss"},
      {"/a.b/.c/.d.kss", "/a.b/.c/.d"},
      {"/logs/pass1.kss", "/logs/pass1"},
      {"pass", "pass"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportStemFor(c.Log), c.Stem) << c.Log;
  }
  // The extension is added to the stem, so "/logs/.kss" becomes ".kss.csv" and is not replaced by
  // ".csv".
  EXPECT_EQ(ExportPathFor(".hidden.kss", "csv"), ".hidden.csv");
  EXPECT_EQ(ExportPathFor("dir/.hidden.kss", "csv"), "dir/.hidden.csv");
  EXPECT_EQ(ExportPathFor("/logs/.kss", "csv"), "/logs/.kss.csv");
}

// Each kind maps to a file beside the log and to its option name. The table alone adds "_table" to
// the stem, and "pass.2014.kss" loses everything from its first dot.
TEST(ExportNames, EachKindBesideTheLog) {
  const struct {
    ExportKind Kind;
    const char* Path;
    const char* Option;
  } cases[] = {
      {ExportKind::Csv, "/data/pass.csv", "--csv"},
      {ExportKind::Table, "/data/pass_table.csv", "--table"},
      {ExportKind::JsonLines, "/data/pass.jsonl", "--jsonl"},
      {ExportKind::Report, "/data/pass.tlm", "--tlm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportPathBeside(c.Kind, "/data/pass.2014.kss"), c.Path);
    EXPECT_EQ(ExportOptionName(c.Kind), c.Option);
  }
  EXPECT_EQ(ExportPathBeside(ExportKind::JsonLines, "/data/.pass.kss"), "/data/.pass.jsonl");
}

// A folder with a regular log, a FIFO, a link to each and a missing name.
class Targets : public ::testing::Test {
 protected:
  // mkfifo makes a named pipe, so the cases below can test a log that is not a regular file. The
  // ASSERT stops the test if that fails.
  void SetUp() override {
    std::ofstream(dir / "pass.2014.kss") << "log";
    ASSERT_EQ(::mkfifo((dir / "pipe.kss").c_str(), 0600), 0);
    fs::create_symlink(dir / "pipe.kss", dir / "link-to-pipe.kss");
    fs::create_symlink(dir / "pass.2014.kss", dir / "link.kss");
  }
  // The member is built by the fixture's constructor, before SetUp runs, so the folder already
  // exists when SetUp fills it.
  TempDir dir;
};

TEST_F(Targets, Resolved) {
  const std::string log = dir / "pass.2014.kss";
  const std::string out = dir / "out";
  // The cases show the destination's first field as an explicit path and its second as an output
  // folder. An explicit path wins over the folder, and "-" sends the export to standard output
  // with an empty Path.
  const struct {
    const char* Case;
    ExportKind Kind;
    std::string Log;
    ExportDestination Destination;
    TargetProblem Problem;
    bool ToStandardOutput;
    std::string Path;
  } cases[] = {
      {"beside", ExportKind::Csv, log, {}, TargetProblem::None, false, dir / "pass.csv"},
      {"beside, table",
       ExportKind::Table,
       log,
       {},
       TargetProblem::None,
       false,
       dir / "pass_table.csv"},
      {"beside a link: the link's name",
       ExportKind::Csv,
       dir / "link.kss",
       {},
       TargetProblem::None,
       false,
       dir / "link.csv"},
      {"a missing log is a name",
       ExportKind::JsonLines,
       dir / "later.kss",
       {},
       TargetProblem::None,
       false,
       dir / "later.jsonl"},
      {"output folder",
       ExportKind::JsonLines,
       log,
       {"", out},
       TargetProblem::None,
       false,
       out + "/pass.jsonl"},
      {"output folder with slash",
       ExportKind::Report,
       log,
       {"", out + "/"},
       TargetProblem::None,
       false,
       out + "/pass.tlm"},
      {"explicit path",
       ExportKind::Csv,
       log,
       {"/x/y.csv", out},
       TargetProblem::None,
       false,
       "/x/y.csv"},
      {"standard output", ExportKind::JsonLines, log, {"-", out}, TargetProblem::None, true, ""},
      {"standard input needs a name",
       ExportKind::Csv,
       "-",
       {},
       TargetProblem::NotARegularFile,
       false,
       ""},
      {"standard input, output folder",
       ExportKind::Table,
       "-",
       {"", out},
       TargetProblem::None,
       false,
       out + "/stdin_table.csv"},
      {"standard input, explicit path",
       ExportKind::Csv,
       "-",
       {"a.csv", ""},
       TargetProblem::None,
       false,
       "a.csv"},
      {"standard input to standard output",
       ExportKind::JsonLines,
       "-",
       {"-", ""},
       TargetProblem::None,
       true,
       ""},
      {"a FIFO", ExportKind::Csv, dir / "pipe.kss", {}, TargetProblem::NotARegularFile, false, ""},
      {"a link to a FIFO",
       ExportKind::Csv,
       dir / "link-to-pipe.kss",
       {},
       TargetProblem::NotARegularFile,
       false,
       ""},
      {"a device", ExportKind::Csv, "/dev/null", {}, TargetProblem::NotARegularFile, false, ""},
      {"a folder",
       ExportKind::Csv,
       dir.Path().string(),
       {},
       TargetProblem::NotARegularFile,
       false,
       ""},
      {"a device, output folder",
       ExportKind::Csv,
       "/dev/null",
       {"", out},
       TargetProblem::None,
       false,
       out + "/null.csv"},
      {"no log", ExportKind::Csv, "", {}, TargetProblem::NoLog, false, ""},
      {"no log, output folder", ExportKind::Csv, "", {"", out}, TargetProblem::NoLog, false, ""},
      {"no log, explicit path",
       ExportKind::Csv,
       "",
       {"a.csv", ""},
       TargetProblem::None,
       false,
       "a.csv"},
  };
  // The cases trace the rules. A link is named after itself, but a link to a FIFO is judged by its
  // target. A missing log still gives a name. Standard input ("-") or a device needs an output
  // folder or an explicit path; standard input is then named "stdin". An empty log can only be
  // exported through an explicit path.
  for (const auto& c : cases) {
    const ExportTarget target = ResolveExportTarget(c.Kind, c.Log, c.Destination);
    EXPECT_EQ(target.Problem, c.Problem) << c.Case;
    EXPECT_EQ(target.ToStandardOutput, c.ToStandardOutput) << c.Case;
    EXPECT_EQ(target.Path, c.Path) << c.Case;
  }
  // No case creates the output folder: resolving a target only computes a path.
  EXPECT_FALSE(fs::exists(out));  // resolving touches no file
}

// The report hint offers only --output-dir because, unlike the other kinds, it has no PATH form.
// An empty hint drops the "; choose..." tail.
TEST(ExportTexts, RefusalsNameTheOptionsThatHelp) {
  EXPECT_EQ(ReplaceInputText("victim.csv", ReplaceInputHint(ExportKind::Csv)),
            "victim.csv would replace an input of this run; choose another name (--output-dir, "
            "or --csv=PATH)");
  EXPECT_EQ(ReplaceInputHint(ExportKind::Table),
            "choose another name (--output-dir, or --table=PATH)");
  EXPECT_EQ(ReplaceInputHint(ExportKind::JsonLines),
            "choose another name (--output-dir, or --jsonl=PATH)");
  EXPECT_EQ(ReplaceInputHint(ExportKind::Report), "choose another name (--output-dir)");
  EXPECT_EQ(ReplaceInputText("a.csv", ""), "a.csv would replace an input of this run");

  // With "-" the text speaks of standard input; for any other path it names that path as not a
  // regular file.
  EXPECT_EQ(NotARegularFileText(ExportKind::Csv, "-"),
            "--csv needs a path (--csv=PATH) or --output-dir when the logs come from standard "
            "input");
  EXPECT_EQ(NotARegularFileText(ExportKind::JsonLines, "/dev/ttyS0"),
            "--jsonl needs a path (--jsonl=PATH) or --output-dir: /dev/ttyS0 is not a regular "
            "file to name it after");
  EXPECT_EQ(NotARegularFileText(ExportKind::Report, "-"),
            "--tlm needs --output-dir when the logs come from standard input");
}

// The names are sorted because a directory iterator's order is unspecified, which lets the listing
// be compared with a fixed vector.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The same file is reached by its own path, by another spelling, by a symbolic link and by a hard
// link. Each spelling must count as the input, and no write to it may go through.
TEST(InputProtection, AnInputIsNeverReplaced) {
  TempDir dir;
  const std::string input = dir / "victim.csv";
  std::ofstream(input) << "2024-03-09 21:04:05|8A84|\n";
  fs::create_directory(dir / "sub");
  fs::create_symlink(input, dir / "sub/link.csv");
  fs::create_hard_link(input, dir / "hard.csv");
  InputFiles inputs;
  ASSERT_TRUE(inputs.Add(input));
  // Add returns false for a file that does not exist, so that file is not recorded.
  EXPECT_FALSE(inputs.Add(dir / "missing.kss"));

  const struct {
    const char* Case;
    std::string Target;
  } cases[] = {
      {"the same path", input},
      {"spelled otherwise", dir / "sub/../victim.csv"},
      {"through a symbolic link", dir / "sub/link.csv"},
      {"through a hard link", dir / "hard.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(inputs.Contains(c.Target)) << c.Case;
    // Each refusal reports WriteFailed, flags ReplacesInput, keeps the path as given and gives a
    // fixed error text.
    const ExportResult result = WriteExport(c.Target, "decoded\r\n", inputs);
    EXPECT_FALSE(result.Written()) << c.Case;
    EXPECT_EQ(result.Outcome, ExportOutcome::WriteFailed) << c.Case;
    EXPECT_TRUE(result.ReplacesInput) << c.Case;
    EXPECT_EQ(result.Path, c.Target);
    EXPECT_EQ(result.Error, "would replace an input of this run");
    EXPECT_FALSE(WriteFileReplacing(c.Target, "decoded\r\n", inputs).Ok) << c.Case;
  }
  // After the refusals the content is unchanged, the link is still a link and no temporary or
  // extra file is left in either folder.
  EXPECT_EQ(test::ReadFile(input), "2024-03-09 21:04:05|8A84|\n");
  EXPECT_TRUE(fs::is_symlink(dir / "sub/link.csv"));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"hard.csv", "sub", "victim.csv"}));
  EXPECT_EQ(Names(dir.Path() / "sub"), (std::vector<std::string>{"link.csv"}));

  // Other files are written as ever.
  const ExportResult other = WriteExport(dir / "other.csv", "decoded\r\n", inputs);
  EXPECT_TRUE(other.Written());
  EXPECT_FALSE(other.ReplacesInput);
  // A new InputFiles starts empty, so it knows no input.
  EXPECT_FALSE(InputFiles().Contains(input));
}

TEST(InputProtection, AReplacedInputIsStillKnownByItsPath) {
  // A followed log replaced by a new file: both the file read before and the new one are inputs.
  TempDir dir;
  const std::string log = dir / "pass.kss";
  std::ofstream(log) << "first";
  InputFiles inputs;
  ASSERT_TRUE(inputs.Add(log));
  // The hard link keeps the first file reachable after the rename replaces pass.kss, so the old
  // file stays an input under the name old.kss.
  fs::create_hard_link(log, dir / "old.kss");
  std::ofstream(dir / "new.kss") << "second";
  fs::rename(dir / "new.kss", log);
  // The path now leads to the new file, yet it still counts as an input, as does the old file kept
  // by the hard link.
  EXPECT_TRUE(inputs.Contains(log));
  EXPECT_TRUE(inputs.Contains(dir / "old.kss"));
  EXPECT_FALSE(WriteExport(dir / "old.kss", "x", inputs).Written());
  EXPECT_EQ(test::ReadFile(dir / "old.kss"), "first");
}

TEST(InputProtection, OpenFilesByDescriptor) {
  // Standard input redirected from a log, standard output redirected onto it.
  TempDir dir;
  const std::string log = dir / "pass.kss";
  std::ofstream(log) << "log";
  const int reading = ::open(log.c_str(), O_RDONLY);
  // A second descriptor opened on the same log for appending is matched through the file, not
  // through the descriptor number.
  const int appending = ::open(log.c_str(), O_WRONLY | O_APPEND);
  const int other = ::open((dir / "other.jsonl").c_str(), O_WRONLY | O_CREAT, 0600);
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ASSERT_TRUE(reading >= 0 && appending >= 0 && other >= 0);

  InputFiles inputs;
  // A pipe has no file to protect, so adding it fails, and checking the other end of the pipe is
  // false.
  EXPECT_FALSE(inputs.AddOpenFile(pipeEnds[0]));  // a pipe is no file to protect
  EXPECT_FALSE(inputs.ContainsOpenFile(pipeEnds[1]));
  ASSERT_TRUE(inputs.AddOpenFile(reading));
  EXPECT_TRUE(inputs.ContainsOpenFile(appending));
  EXPECT_FALSE(inputs.ContainsOpenFile(other));
  // An invalid descriptor is never an input.
  EXPECT_FALSE(inputs.ContainsOpenFile(-1));
  // An input added by descriptor is also matched through its path, so writing the export there is
  // refused.
  EXPECT_TRUE(inputs.Contains(log));
  EXPECT_FALSE(WriteExport(log, "x", inputs).Written());
  EXPECT_EQ(test::ReadFile(log), "log");
  for (const int fd : {reading, appending, other, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

TEST(InputProtection, ExportsBesideTheLogNeverReplaceIt) {
  // A SatNOGS export named like the CSV the decoder would write beside it.
  TempDir dir;
  const std::string log = dir / "victim.csv";
  const std::string content = "2024-03-09 21:04:05|8A84|\n";
  std::ofstream(log) << content;
  RecordStore records;
  // A log named victim.csv would get its CSV at its own path. The log itself counts as an input
  // even though no InputFiles is passed.
  const ExportResult csv = ExportCsvFile(log, records, 1, '.');
  EXPECT_FALSE(csv.Written());
  EXPECT_TRUE(csv.ReplacesInput);
  EXPECT_EQ(csv.Path, log);
  EXPECT_EQ(test::ReadFile(log), content);

  // An earlier log of the same run, known to the caller.
  InputFiles inputs;
  ASSERT_TRUE(inputs.Add(log));
  std::ofstream(dir / "victim.kss") << "log";
  // The CSV beside victim.kss would be victim.csv, which the caller has listed as an input.
  EXPECT_TRUE(ExportCsvFile(dir / "victim.kss", records, 1, '.', inputs).ReplacesInput);
  std::ofstream(dir / "pass_table.csv") << "an earlier table, read as a log";
  ASSERT_TRUE(inputs.Add(dir / "pass_table.csv"));
  // The table beside pass.kss would be pass_table.csv, which was read as a log earlier in the run.
  EXPECT_TRUE(ExportTableCsv(dir / "pass.kss", records, 1, inputs).ReplacesInput);
  std::ofstream(dir / "report.tlm") << "log";
  // The report beside a log named report.tlm would be report.tlm itself, so it is refused without
  // any InputFiles.
  EXPECT_TRUE(ExportTlmReport(dir / "report.tlm", "", ValueTexts{}).ReplacesInput);
  EXPECT_EQ(test::ReadFile(dir / "report.tlm"), "log");
  EXPECT_EQ(test::ReadFile(log), content);
}

TEST(InputProtection, NoExportIsNamedAfterAPipe) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  RecordStore records;
  // The target keeps the computed name pipe.csv, but the export is refused because the log it is
  // named after is a FIFO.
  const ExportResult result = ExportCsvFile(dir / "pipe", records, 0, '.');
  EXPECT_EQ(result.Outcome, ExportOutcome::WriteFailed);
  EXPECT_EQ(result.Path, dir / "pipe.csv");
  EXPECT_EQ(result.Error, "named after " + (dir / "pipe") + ", which is not a regular file");
  // Only the FIFO is left in the folder, so the refused export created no file.
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"pipe"}));
}

}  // namespace
}  // namespace kelvaron
