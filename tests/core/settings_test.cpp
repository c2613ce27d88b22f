/*
 * Reads conf.ini settings and writes them back. ReadSettingsFile turns text into a Settings whose
 * fields stay unset unless a line sets them. ReadSettingsFileAt does the same for a path, and
 * ReadSettingsFolders layers the conf.ini of several folders so that later folders win key by key.
 * UserConfigFolder picks the user's folder from an XDG value and a home folder, while
 * StaleAfterSeconds and NotifyOn turn the parsed fields into values with defaults.
 * UpdateSettingsFile rewrites only the keys it is given and returns an error text that is empty on
 * success. SettingValuesOf supplies the key/value pairs for the share settings.
 */
#include "config/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

// Name becomes the test's name suffix. A nullopt expectation means no line may set that field.
struct SettingsCase {
  const char* Name;
  std::string Text;
  std::optional<std::string> ImagePath;
  std::optional<bool> Show;
};

class SettingsLines : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsLines, Apply) {
  const SettingsCase& c = GetParam();
  // Parses text directly, so the line rules are tested without touching the disk.
  const Settings s = ReadSettingsFile(c.Text);
  EXPECT_EQ(s.ImagePath, c.ImagePath);
  EXPECT_EQ(s.ShowSnapshotButton, c.Show);
}

// Keys match in any case, and spaces around key and value are trimmed but tabs are not, so a
// leading tab or trailing tab breaks the match. SCREENSHOT becomes true only for "yes" in any
// case; any other value, including an empty one, gives false. IMAGE_PATH keeps its case, gains no
// slash, may be empty (which differs from unset) and splits only at the first =. CR, LF and CR LF
// each end a line, and the last line setting a key wins. An indented # is no comment, but that
// line sets nothing either. Binary noise must set nothing.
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

// gtest requires these generated names to be unique and made of letters, digits and underscores,
// which every Name above keeps.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsLines, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Settings, FileOnDisk) {
  test::TempDir dir;
  // EXPECT_FALSE on an optional checks that it holds no value. A missing file and a folder both
  // give unset settings rather than a failure.
  EXPECT_FALSE(ReadSettingsFileAt(dir / "conf.ini").ImagePath);  // missing
  EXPECT_FALSE(ReadSettingsFileAt(dir.Path()).ImagePath);        // a folder
  // Binary mode keeps the CR LF ends exactly as written. The 1 MiB line (1 << 20 bytes of x) is an
  // unknown key and must not stop the reader from reaching the SCREENSHOT line after it.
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

  // With program then user, the user's IMAGE_PATH wins. SCREENSHOT, which only the program file
  // sets, keeps NO.
  const Settings both = ReadSettingsFolders({program, user});
  EXPECT_EQ(both.ImagePath, "/user/");
  EXPECT_EQ(both.ShowSnapshotButton, false);
  // The order of the folders, not which one is the user's, decides: here the program folder comes
  // last and wins.
  const Settings reversed = ReadSettingsFolders({user, program});
  EXPECT_EQ(reversed.ImagePath, "/program/");
  // A folder without conf.ini and an empty path are both skipped.
  const Settings userOnly = ReadSettingsFolders({none, user, {}});
  EXPECT_EQ(userOnly.ImagePath, "/user/");
  // This checks that SCREENSHOT is unset, not false, since only the user file is read and it does
  // not set that key.
  EXPECT_FALSE(userOnly.ShowSnapshotButton);
}

// The XDG value is used only when it is non-empty and absolute; otherwise the home folder's
// .config is used. The program's folder name is appended in both cases. With no usable home (unset
// or relative) and no usable XDG value, the result is an empty path.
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

namespace kelvaron {
namespace {

// Only an empty source leaves the defaults. STALE_AFTER takes a plain positive count of seconds,
// with 30 and 600 taken. The values 0, -5, "2m", 86401 and an empty value all fall back to the
// default. NOTIFY is on when absent and off for NO, and an empty NOTIFY line also turns it off.
TEST(Settings, StaleAfterAndNotify) {
  const struct {
    const char* Text;
    int StaleAfter;
    bool Notify;
  } cases[] = {
      {"", DefaultStaleAfterSeconds, true},
      {"STALE_AFTER=30\nNOTIFY=NO\n", 30, false},
      {"stale_after = 600 \nnotify = yes\n", 600, true},
      {"STALE_AFTER=0\n", DefaultStaleAfterSeconds, true},
      {"STALE_AFTER=2m\n", DefaultStaleAfterSeconds, true},
      {"STALE_AFTER=-5\n", DefaultStaleAfterSeconds, true},
      {"STALE_AFTER=86401\n", DefaultStaleAfterSeconds, true},
      {"STALE_AFTER=\nNOTIFY=\n", DefaultStaleAfterSeconds, false},
  };
  for (const auto& c : cases) {
    const Settings s = ReadSettingsFile(c.Text);
    EXPECT_EQ(StaleAfterSeconds(s), c.StaleAfter) << c.Text;
    EXPECT_EQ(NotifyOn(s), c.Notify) << c.Text;
  }
}

TEST(ShareSettings, KeysKeepTheirValuesCase) {
  // Keys match in any case, while values keep their case and inner characters (the query string,
  // the slash in the callsign, the latitude's sign). Values are trimmed of surrounding spaces and
  // kept as text, so the id stays "43017".
  const Settings s = ReadSettingsFile(
      "share=yes\r\nSHARE_URL = https://Db.Example.org/Api?K=V \r\nshare_norad_id=43017\n"
      "Share_Callsign=dl1abc/P\rSHARE_LATITUDE=-33.8688\nSHARE_LONGITUDE= 151.2093");
  EXPECT_EQ(s.Share.Enabled, true);
  EXPECT_EQ(s.Share.Url, "https://Db.Example.org/Api?K=V");
  EXPECT_EQ(s.Share.NoradId, "43017");
  EXPECT_EQ(s.Share.Callsign, "dl1abc/P");
  EXPECT_EQ(s.Share.Latitude, "-33.8688");
  EXPECT_EQ(s.Share.Longitude, "151.2093");
  EXPECT_EQ(ReadSettingsFile("SHARE=NO").Share.Enabled, false);
  // An empty SHARE value reads as false, like SCREENSHOT.
  EXPECT_EQ(ReadSettingsFile("SHARE=").Share.Enabled, false);
  // Keys are matched whole, not by prefix, so SHARE_URL_OLD and SHAREX set nothing.
  EXPECT_FALSE(ReadSettingsFile("SHARE_URL_OLD=x\r\nSHAREX=YES").Share.Enabled);
  EXPECT_FALSE(ReadSettingsFile("IMAGE_PATH=/x/").Share.Url);
}

// Share keys layer like the others. The URL comes from the program file, and the id, callsign and
// SHARE=NO come from the user file. A key neither file sets stays unset.
TEST(ShareSettings, UserFileWinsKeyByKey) {
  test::TempDir dir;
  const std::filesystem::path program = dir / "bin";
  const std::filesystem::path user = dir / "config";
  std::filesystem::create_directories(program);
  std::filesystem::create_directories(user);
  std::ofstream(program / "conf.ini", std::ios::binary)
      << "SHARE_URL=https://program.example/\r\nSHARE_NORAD_ID=1\r\nSHARE=YES\r\n";
  std::ofstream(user / "conf.ini", std::ios::binary)
      << "SHARE_NORAD_ID=43017\nSHARE_CALLSIGN=DL1ABC\nSHARE=NO\n";
  const Settings s = ReadSettingsFolders({program, user});
  EXPECT_EQ(s.Share.Url, "https://program.example/");
  EXPECT_EQ(s.Share.NoradId, "43017");
  EXPECT_EQ(s.Share.Callsign, "DL1ABC");
  EXPECT_EQ(s.Share.Enabled, false);
  EXPECT_FALSE(s.Share.Latitude);
}

struct UpdateCase {
  const char* Name;
  std::string Before;  // "(none)": no file
  std::vector<SettingValue> Values;
  std::string After;
};

// gtest calls this to print a parameter in failure messages. Printing only the name keeps
// multi-line file texts out of the test output.
void PrintTo(const UpdateCase& c, std::ostream* os) {
  *os << c.Name;
}

// A new or empty file gets LF ends, and appended lines otherwise follow the ends the file already
// uses, whether LF or a lone CR. A last line without an end gains one before anything is appended.
// A replaced line is written in canonical form, so "share = yes" becomes "SHARE=NO", and an empty
// value still writes "KEY=".
const UpdateCase kUpdates[] = {
    {"NewFile",
     "(none)",
     {{"SHARE", "YES"}, {"SHARE_URL", "https://Db.Example/api"}},
     "SHARE=YES\nSHARE_URL=https://Db.Example/api\n"},
    {"EmptyFile", "", {{"SHARE", "NO"}}, "SHARE=NO\n"},
    // Comments, other keys, unknown lines and their CR LF stay; the last line that sets a key
    // (the one the reader obeys) gets the value; a key no line sets is added in CR LF.
    {"KeepsEveryOtherLine",
     "# my station\r\nIMAGE_PATH=/shots/\r\nshare_callsign = old\r\n  #SHARE=YES\r\n"
     "junk line\r\nSHARE_CALLSIGN=older\r\nSCREENSHOT=YES",
     {{"SHARE_CALLSIGN", "DL1ABC"}, {"SHARE_LATITUDE", "48.1372"}},
     "# my station\r\nIMAGE_PATH=/shots/\r\nshare_callsign = old\r\n  #SHARE=YES\r\n"
     "junk line\r\nSHARE_CALLSIGN=DL1ABC\r\nSCREENSHOT=YES\r\nSHARE_LATITUDE=48.1372\r\n"},
    {"CommentedKeyIsNotASetting", "#SHARE=YES\n", {{"SHARE", "YES"}}, "#SHARE=YES\nSHARE=YES\n"},
    {"LowerCaseKeyLineIsReplaced",
     "a=1\nshare = yes\nb=2\n",
     {{"SHARE", "NO"}},
     "a=1\nSHARE=NO\nb=2\n"},
    {"LoneCrLinesKeepTheirEnds",
     "X=1\rSHARE=YES\r",
     {{"SHARE", "NO"}, {"SHARE_URL", "u"}},
     "X=1\rSHARE=NO\rSHARE_URL=u\r"},
    {"EmptyValue", "SHARE_CALLSIGN=DL1ABC\n", {{"SHARE_CALLSIGN", ""}}, "SHARE_CALLSIGN=\n"},
};

class SettingsUpdate : public testing::TestWithParam<UpdateCase> {};

TEST_P(SettingsUpdate, RewritesOnlyItsKeys) {
  const UpdateCase& c = GetParam();
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "kelvaron" / "conf.ini";
  // For "(none)" not even the kelvaron folder is made, so UpdateSettingsFile must create the
  // missing folder itself.
  if (c.Before != "(none)") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << c.Before;
  }
  // An empty return means the update succeeded.
  ASSERT_EQ(UpdateSettingsFile(path, c.Values), "");
  EXPECT_EQ(test::ReadFile(path), c.After);
  // Only the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsUpdate, testing::ValuesIn(kUpdates),
                         [](const auto& info) { return std::string(info.param.Name); });

// Whatever SettingValuesOf writes, the reader must read back as the same values, mixed case
// included.
TEST(SettingsUpdate, TheShareDialogsKeysRoundTrip) {
  test::TempDir dir;
  ShareSettings share;
  share.Enabled = true;
  share.Url = "https://Db.Example.org/api/telemetry/";
  share.NoradId = "43017";
  share.Callsign = "DL1abc";
  share.Latitude = "-33.8688";
  share.Longitude = "151.2093";
  const std::filesystem::path path = dir.Path() / "conf.ini";
  ASSERT_EQ(UpdateSettingsFile(path, SettingValuesOf(share)), "");
  const Settings back = ReadSettingsFileAt(path);
  EXPECT_EQ(back.Share.Enabled, share.Enabled);
  EXPECT_EQ(back.Share.Url, share.Url);
  EXPECT_EQ(back.Share.NoradId, share.NoradId);
  EXPECT_EQ(back.Share.Callsign, share.Callsign);
  EXPECT_EQ(back.Share.Latitude, share.Latitude);
  EXPECT_EQ(back.Share.Longitude, share.Longitude);
  share.Enabled = false;
  share.Callsign.reset();  // an unset key is left as it is
  ASSERT_EQ(UpdateSettingsFile(path, SettingValuesOf(share)), "");
  // A false Enabled must be written as a value that the reader reads as false, not just left out.
  EXPECT_EQ(ReadSettingsFileAt(path).Share.Enabled, false);
  EXPECT_EQ(ReadSettingsFileAt(path).Share.Callsign, "DL1abc");
}

// Each update is refused with a message and leaves the file byte for byte as it was. A line end in
// a value would start a new line the reader obeys, such as "SHARE=NO". The key forms refused are
// one containing =, an empty key, one starting with # and one starting with a blank.
TEST(SettingsUpdate, RefusesWhatWouldBreakTheFile) {
  test::TempDir dir;
  const std::filesystem::path path = dir.Path() / "conf.ini";
  std::ofstream(path, std::ios::binary) << "SHARE=YES\n";
  const std::vector<SettingValue> bad[] = {
      {{"SHARE_CALLSIGN", "DL1ABC\nSHARE=NO"}},
      {{"SHARE_URL", "x\r"}},
      {{"SHARE=X", "1"}},
      {{"", "1"}},
      {{"#SHARE", "1"}},
      {{" SHARE", "1"}},
  };
  for (const auto& values : bad) {
    EXPECT_NE(UpdateSettingsFile(path, values), "") << values[0].Key;
    EXPECT_EQ(test::ReadFile(path), "SHARE=YES\n");
  }
}

// The update goes through the link: the link must stay a link rather than be replaced by a regular
// file, the target gets the new line, and the target keeps its owner-only 0600 mode.
TEST(SettingsUpdate, KeepsTheModeAndFollowsALink) {
  test::TempDir dir;
  const std::filesystem::path real = dir.Path() / "dotfiles" / "conf.ini";
  std::filesystem::create_directories(real.parent_path());
  std::ofstream(real, std::ios::binary) << "IMAGE_PATH=/x/\n";
  std::filesystem::permissions(real, std::filesystem::perms(0600));
  const std::filesystem::path link = dir.Path() / "conf.ini";
  std::filesystem::create_symlink(real, link);
  ASSERT_EQ(UpdateSettingsFile(link, {{"SHARE", "YES"}}), "");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(test::ReadFile(real), "IMAGE_PATH=/x/\nSHARE=YES\n");
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));
}

// The first error names the path of the plain file that stands where a folder is needed. The
// second case puts a folder at the file's own path.
TEST(SettingsUpdate, SaysWhyItCannotWrite) {
  test::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  const std::filesystem::path underFile = dir.Path() / "file" / "conf.ini";
  const std::string error = UpdateSettingsFile(underFile, {{"SHARE", "YES"}});
  EXPECT_NE(error.find(dir.Path().string() + "/file"), std::string::npos) << error;
  std::filesystem::create_directories(dir.Path() / "folder" / "conf.ini");
  const std::string folderError =
      UpdateSettingsFile(dir.Path() / "folder" / "conf.ini", {{"SHARE", "YES"}});
  EXPECT_NE(folderError.find("not a regular file"), std::string::npos) << folderError;
}

}  // namespace
}  // namespace kelvaron
