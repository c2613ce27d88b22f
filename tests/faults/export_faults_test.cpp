// Exports that cannot be written: a clear cause in the status text, nothing half-written, no
// temporary file left behind, and an existing file of that name unchanged.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cli/decode_cli.h"
#include "export/csv_export.h"
#include "export/output_file.h"
#include "tests/faults/fault_support.h"

namespace kelvaron::faults {
namespace {

const std::string OldContent = "old export\r\n";
const std::string NewContent = std::string(200000, 'x') + "\r\n";

// The names in the folder besides the target itself (a left-over temporary shows here).
std::vector<std::string> OtherNames(const fs::path& folder, const fs::path& target) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path() != target) names.push_back(e.path().filename().string());
  }
  return names;
}

struct TargetCase {
  const char* Name;
  // Prepares the target in dir and gives its path; whether an old file is to be kept.
  std::function<std::string(const TempDir&)> Make;
  bool HasOldFile;
  const char* Reason;  // after "cannot write <path>: "
};

// Test names and failure messages show the case by its name.
void PrintTo(const TargetCase& c, std::ostream* os) {
  *os << c.Name;
}

const TargetCase TargetCases[] = {
    {"MissingFolder", [](const TempDir& d) { return d / "gone/pass1.csv"; }, false,
     "No such file or directory"},
    {"FolderAsTarget",
     [](const TempDir& d) {
       fs::create_directory(d / "pass1.csv");
       return d / "pass1.csv";
     },
     false, "is a directory"},
    {"ReadOnlyFile",
     [](const TempDir& d) {
       WriteFile(d / "pass1.csv", OldContent);
       ::chmod((d / "pass1.csv").c_str(), 0444);
       return d / "pass1.csv";
     },
     true, "the file is read-only"},
    {"FileAsFolder",  // a path through a plain file
     [](const TempDir& d) {
       WriteFile(d / "pass1", OldContent);
       return d / "pass1/x.csv";
     },
     false, "Not a directory"},
    {"DeviceTarget",  // a link to /dev/full must not be replaced by a plain file
     [](const TempDir& d) {
       fs::create_symlink("/dev/full", d / "pass1.csv");
       return d / "pass1.csv";
     },
     false, "not a regular file"},
};

class ExportTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ExportTarget, FailsWithItsCauseAndLeavesNothing) {
  TempDir dir;
  const std::string path = GetParam().Make(dir);
  const ExportResult r = WriteExport(path, NewContent);
  EXPECT_FALSE(r.Written());
  EXPECT_EQ(DescribeExport(r), "cannot write " + path + ": " + GetParam().Reason);
  if (GetParam().HasOldFile) {
    EXPECT_EQ(ReadFile(path), OldContent);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full") || !fs::exists("/dev/full"));
  const fs::path folder = fs::path(path).parent_path();
  for (const auto& name : OtherNames(folder, path)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left over: " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ExportTarget, ::testing::ValuesIn(TargetCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Permissions do not stop root, so the writer drops to nobody in a child process.
TEST(ReadOnlyFolder, RefusesAsNobodyAndLeavesTheOldFile) {
  TempDir dir;
  fs::create_directory(dir / "out");
  const std::string path = dir / "out/pass1.csv";
  WriteFile(path, OldContent);
  ::chmod((dir / "out").c_str(), 0555);
  const int outcome = RunAsNobody([&] {
    const ExportResult r = WriteExport(path, NewContent);
    if (r.Written()) return 1;
    return DescribeExport(r) == "cannot write " + path + ": Permission denied" ? 0 : 2;
  });
  if (outcome < 0) GTEST_SKIP() << "cannot run a child process as nobody here";
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(ReadFile(path), OldContent);
  EXPECT_TRUE(OtherNames(dir / "out", path).empty());
}

// A file system with room for the old export but not for the new one.
TEST(DiskFull, FailsAndKeepsTheOldFile) {
  TempDir dir;
  SmallTmpfs disk(dir / "disk", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const std::string path = dir / "disk/pass1.csv";
  WriteFile(path, OldContent);
  const ExportResult r = WriteExport(path, NewContent);
  EXPECT_FALSE(r.Written());
  EXPECT_EQ(DescribeExport(r), "cannot write " + path + ": No space left on device");
  EXPECT_EQ(ReadFile(path), OldContent);
  EXPECT_TRUE(OtherNames(dir / "disk", path).empty());
  // Once there is room the same export goes through.
  EXPECT_TRUE(WriteExport(path, "small\r\n").Written());
  EXPECT_EQ(ReadFile(path), "small\r\n");
}

// The same with the content made piece by piece, as JSON Lines are written: the pieces after
// the failure are let go.
TEST(DiskFull, PieceByPieceFailsAndKeepsTheOldFile) {
  TempDir dir;
  SmallTmpfs disk(dir / "disk", std::size_t{64} * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  const std::string path = dir / "disk/pass1.jsonl";
  WriteFile(path, OldContent);
  int pieces = 0;
  const ExportResult r = WriteExport(
      path,
      [&](const PutPiece& put) {
        for (int k = 0; k < 40; ++k, ++pieces) put(std::string(std::size_t{16} * 1024, 'j'));
      },
      InputFiles{});
  EXPECT_EQ(pieces, 40);
  EXPECT_FALSE(r.Written());
  EXPECT_EQ(DescribeExport(r), "cannot write " + path + ": No space left on device");
  EXPECT_EQ(ReadFile(path), OldContent);
  EXPECT_TRUE(OtherNames(dir / "disk", path).empty());
}

// A log name near the file-name limit gives an export name of the same length, which must
// still be writable (a temporary named after it would not be).
TEST(LongName, ExportBesideALogWithALongName) {
  TempDir dir;
  const std::string path = dir / (std::string(250, 'p') + ".csv");  // 254 of 255 characters
  WriteFile(path, OldContent);
  const ExportResult r = WriteExport(path, NewContent);
  EXPECT_TRUE(r.Written()) << DescribeExport(r);
  EXPECT_EQ(ReadFile(path), NewContent);
  EXPECT_TRUE(OtherNames(dir.Path(), path).empty());
}

// Replacing a file keeps its permissions, and a successful export leaves only the file.
TEST(ReplaceExisting, KeepsPermissionsAndLeavesNoTemporary) {
  TempDir dir;
  const std::string path = dir / "pass1.csv";
  WriteFile(path, OldContent);
  ::chmod(path.c_str(), 0640);
  const ExportResult r = WriteExport(path, NewContent);
  EXPECT_TRUE(r.Written());
  EXPECT_EQ(DescribeExport(r), path + " has been written");
  EXPECT_EQ(ReadFile(path), NewContent);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(OtherNames(dir.Path(), path).empty());
}

}  // namespace
}  // namespace kelvaron::faults
