// conf.ini that cannot be used: the defaults stay in force and start-up goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "config/settings.h"
#include "tests/faults/fault_support.h"

namespace kelvaron::faults {
namespace {

using namespace std::string_literals;

struct SettingsCase {
  const char* Name;
  std::function<void(const fs::path&)> Make;  // creates conf.ini at the path
  std::optional<std::string> ImagePath;
  std::optional<bool> ShowSnapshotButton;
};

// Test names and failure messages show the case by its name.
void PrintTo(const SettingsCase& c, std::ostream* os) {
  *os << c.Name;
}

std::string LongLine(char c, std::size_t length) {
  return std::string(length, c);
}

const SettingsCase SettingsCases[] = {
    {"Missing", [](const fs::path&) {}, std::nullopt, std::nullopt},
    {"Directory", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, std::nullopt},
    {"Fifo",  // must not block the start-up
     [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); }, std::nullopt, std::nullopt},
    {"Binary",
     [](const fs::path& p) {
       std::string bytes;
       for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) % 256));
       bytes.erase(std::remove(bytes.begin(), bytes.end(), '='), bytes.end());
       WriteFile(p, bytes);
     },
     std::nullopt, std::nullopt},
    {"BinaryWithSettings",  // NUL bytes and high bytes do not hide the lines around them
     [](const fs::path& p) {
       WriteFile(p, "\0\xff\xfe\r\nIMAGE_PATH=/shots/\r\n\0\0\0\rSCREENSHOT=YES"s);
     },
     "/shots/", true},
    {"VeryLongLines",  // 8 MB lines: a comment, one without "=", then a long value
     [](const fs::path& p) {
       WriteFile(p, "#" + LongLine('c', 8 << 20) + "\r\n" + LongLine('n', 8 << 20) +
                        "\r\nIMAGE_PATH=/" + LongLine('v', 8 << 20) + "/\r\nSCREENSHOT=NO");
     },
     "/" + LongLine('v', 8 << 20) + "/", false},
    {"OneLineWithoutEnd", [](const fs::path& p) { WriteFile(p, LongLine('=', 1 << 20)); },
     std::nullopt, std::nullopt},
};

class ConfIni : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ConfIni, LeavesDefaultsOrReadsWhatItCan) {
  TempDir dir;
  const fs::path path = dir.Path() / "conf.ini";
  GetParam().Make(path);
  const Settings s = ReadSettingsFileAt(path);
  EXPECT_EQ(s.ImagePath, GetParam().ImagePath);
  EXPECT_EQ(s.ShowSnapshotButton, GetParam().ShowSnapshotButton);
}

INSTANTIATE_TEST_SUITE_P(Faults, ConfIni, ::testing::ValuesIn(SettingsCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ConfIniAsNobody, UnreadableFileLeavesDefaults) {
  TempDir dir;
  const fs::path path = dir.Path() / "conf.ini";
  WriteFile(path, "IMAGE_PATH=/x/\r\nSCREENSHOT=NO\r\n");
  ::chmod(path.c_str(), 0200);
  const int outcome = RunAsNobody([&] {
    const Settings s = ReadSettingsFileAt(path);
    return !s.ImagePath && !s.ShowSnapshotButton ? 0 : 1;
  });
  if (outcome < 0) GTEST_SKIP() << "cannot run a child process as nobody here";
  EXPECT_EQ(outcome, 0);
}

}  // namespace
}  // namespace kelvaron::faults
