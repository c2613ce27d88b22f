#include "config/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

struct SettingsCase {
  const char* Name;
  std::string Text;
  std::optional<std::string> ImagePath;
  std::optional<bool> Show;
};

class SettingsLines : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsLines, Apply) {
  const SettingsCase& c = GetParam();
  const Settings s = ReadSettingsFile(c.Text);
  EXPECT_EQ(s.ImagePath, c.ImagePath);
  EXPECT_EQ(s.ShowSnapshotButton, c.Show);
}

const SettingsCase kCases[] = {
    {"Empty", "", std::nullopt, std::nullopt},
    {"CommentsAndEmptyLines", "# shots\r\n\r\n#IMAGE_PATH=/x/\r\n", std::nullopt, std::nullopt},
    {"ScreenshotYes", "SCREENSHOT=yes", std::nullopt, true},
    {"ScreenshotBlanksAndCase", "screenshot = Yes  \r\n", std::nullopt, true},
    {"ScreenshotNo", "SCREENSHOT=NO", std::nullopt, false},
    {"ScreenshotEmptyValue", "SCREENSHOT=", std::nullopt, false},
    {"ScreenshotYesPlease", "SCREENSHOT=YES PLEASE", std::nullopt, false},
    {"ScreenshotTabIsNotABlank", "SCREENSHOT=YES\t", std::nullopt, false},
    {"ImagePathKeepsCase", "image_path = /home/u/Shots/ ", "/home/u/Shots/", std::nullopt},
    {"ImagePathWithoutSlash", "IMAGE_PATH=/shots", "/shots", std::nullopt},
    {"ImagePathEmpty", "IMAGE_PATH=", "", std::nullopt},
    {"OnlyFirstEqualsSeparates", "IMAGE_PATH=/a=b/", "/a=b/", std::nullopt},
    {"KeyWithoutEquals", "IMAGE_PATH /x/", std::nullopt, std::nullopt},
    {"LaterLineWins", "IMAGE_PATH=/a/\r\nIMAGE_PATH=/b/\r\nSCREENSHOT=NO\rSCREENSHOT=YES", "/b/",
     true},
    {"IndentedHashIsNoComment", "  # note\r\n  #IMAGE_PATH=/x/", std::nullopt, std::nullopt},
    {"TabBeforeKey", "\tIMAGE_PATH=/x/", std::nullopt, std::nullopt},
    {"LoneLfEndsALine", "SCREENSHOT=NO\nIMAGE_PATH=/x/", "/x/", false},
    {"MixedLineEnds", "IMAGE_PATH=/a/\r\nSCREENSHOT=YES\nIMAGE_PATH=/b/\rX=1\n\n", "/b/", true},
    {"LoneCrEndsALine", "SCREENSHOT=NO\rIMAGE_PATH=/x/", "/x/", false},
    {"UnknownKey", "COLOUR=RED\r\nSCREENSHOT=YES\r\n", std::nullopt, true},
    {"BinaryNoise", std::string("\0\xff=\x01\r\xC0\xDB", 7), std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Settings, SettingsLines, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Settings, FileOnDisk) {
  test::TempDir dir;
  EXPECT_FALSE(ReadSettingsFileAt(dir / "conf.ini").ImagePath);  // missing
  EXPECT_FALSE(ReadSettingsFileAt(dir.Path()).ImagePath);        // a folder
  std::ofstream(dir / "conf.ini", std::ios::binary)
      << "IMAGE_PATH=/shots/\r\n"
      << std::string(1 << 20, 'x') << "\r\nSCREENSHOT=NO\r\n";
  const Settings s = ReadSettingsFileAt(dir / "conf.ini");
  EXPECT_EQ(s.ImagePath, "/shots/");
  EXPECT_EQ(s.ShowSnapshotButton, false);
}

// The program's conf.ini, then the user's: a key the user sets wins, one the user leaves unset
// keeps the program's value, and a folder without the file changes nothing.
TEST(Settings, UserFileWinsKeyByKey) {
  test::TempDir dir;
  const std::filesystem::path program = dir / "bin";
  const std::filesystem::path user = dir / "config";
  const std::filesystem::path none = dir / "nowhere";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(user);
  std::ofstream(program / "conf.ini", std::ios::binary)
      << "IMAGE_PATH=/program/\r\nSCREENSHOT=NO\r\n";
  std::ofstream(user / "conf.ini", std::ios::binary) << "image_path=/user/\n";

  const Settings both = ReadSettingsFolders({program, user});
  EXPECT_EQ(both.ImagePath, "/user/");
  EXPECT_EQ(both.ShowSnapshotButton, false);
  const Settings reversed = ReadSettingsFolders({user, program});
  EXPECT_EQ(reversed.ImagePath, "/program/");
  const Settings userOnly = ReadSettingsFolders({none, user, {}});
  EXPECT_EQ(userOnly.ImagePath, "/user/");
  EXPECT_FALSE(userOnly.ShowSnapshotButton);
}

TEST(Settings, UserConfigFolderFollowsTheBaseDirectoryRules) {
  const struct {
    const char* Xdg;
    const char* Home;
    const char* Folder;
  } cases[] = {
      {"/x/config", "/home/op", "/x/config/kelvaron"},
      {nullptr, "/home/op", "/home/op/.config/kelvaron"},
      {"", "/home/op", "/home/op/.config/kelvaron"},              // empty: unset
      {"relative/cfg", "/home/op", "/home/op/.config/kelvaron"},  // relative: ignored
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserConfigFolder(c.Xdg, c.Home), std::filesystem::path(c.Folder))
        << (c.Xdg ? c.Xdg : "(unset)") << " " << (c.Home ? c.Home : "(unset)");
  }
}

}  // namespace
}  // namespace kelvaron
