// The check of the sharing settings: what a front end says before anything is sent.

#include "sharing/share_config.h"

#include <gtest/gtest.h>

namespace kelvaron {
namespace {

// One row of the table: the settings, the problem texts the check must give in the order it gives
// them, and, only when that list is empty, the latitude and longitude texts the usable config must
// hold.
struct ConfigCase {
  const char* Name;
  ShareSettings Settings;
  std::vector<std::string> Problems;  // empty: usable, with the texts below
  std::string Latitude = {};
  std::string Longitude = {};
};

// GoogleTest prints a parameter through this overload, so a failing case shows its Name rather
// than a dump of its bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.Name;
}

// Settings that pass the check; with the default degrees the config holds "48.1372N" and
// "11.575E", as the NorthEast row expects.
ShareSettings Complete(std::string latitude = "48.1372", std::string longitude = "11.575") {
  ShareSettings s;
  s.Enabled = true;
  s.Url = "https://db.example.org/api/telemetry/";
  s.NoradId = "43017";
  s.Callsign = "DL1ABC";
  s.Latitude = std::move(latitude);
  s.Longitude = std::move(longitude);
  return s;
}

// Starts from settings that pass and applies one change, so the row's problem list names only what
// that change broke.
template <typename F>
ShareSettings With(F change) {
  ShareSettings s = Complete();
  change(s);
  return s;
}

// The expected texts show the conversion: the sign becomes a hemisphere letter ("-33.8688" gives
// "33.8688S"), the digits stay as written ("180.000E"), and zero or minus zero count as north and
// east ("-0.0" gives "0.0E"); problems come in the order URL, NORAD ID, callsign, position, and
// one missing coordinate gives the single "no position".
const ConfigCase kCases[] = {
    {"NorthEast", Complete(), {}, "48.1372N", "11.575E"},
    {"SouthWest", Complete("-33.8688", "-0.1278"), {}, "33.8688S", "0.1278W"},
    {"PlusSignAndBlanks", Complete(" +48.5 ", "+7"), {}, "48.5N", "7E"},
    {"ZeroIsNorthAndEast", Complete("0", "-0.0"), {}, "0N", "0.0E"},
    {"Limits", Complete("-90", "180.000"), {}, "90S", "180.000E"},
    {"NothingSet", ShareSettings{}, {"no server URL", "no NORAD ID", "no callsign", "no position"}},
    {"NoCallsign", With([](ShareSettings& s) { s.Callsign = "   "; }), {"no callsign"}},
    {"NoLongitude", With([](ShareSettings& s) { s.Longitude.reset(); }), {"no position"}},
    {"NoLatitude", With([](ShareSettings& s) { s.Latitude = ""; }), {"no position"}},
    {"LatitudeBeyond90", Complete("90.0001", "0"), {"the latitude is outside -90..90"}},
    {"LongitudeBeyond180", Complete("0", "-180.5"), {"the longitude is outside -180..180"}},
    {"CommaIsNoPoint", Complete("48,1", "11"), {"the latitude is not a number of degrees"}},
    {"NoExponents", Complete("1", "1e2"), {"the longitude is not a number of degrees"}},
    {"NoBarePoint",
     Complete(".5", "5."),
     {"the latitude is not a number of degrees", "the longitude is not a number of degrees"}},
    {"NotANumber",
     Complete("nan", "inf"),
     {"the latitude is not a number of degrees", "the longitude is not a number of degrees"}},
    {"FtpIsNoServer",
     With([](ShareSettings& s) { s.Url = "ftp://db.example.org/"; }),
     {"the server URL is not http:// or https://"}},
    {"NoHost",
     With([](ShareSettings& s) { s.Url = "http:///api"; }),
     {"the server URL is not http:// or https://"}},
    {"BlankInUrl",
     With([](ShareSettings& s) { s.Url = "http://h.example/a b"; }),
     {"the server URL is not http:// or https://"}},
    {"FragmentInUrl",
     With([](ShareSettings& s) { s.Url = "http://h.example/a#b"; }),
     {"the server URL is not http:// or https://"}},
    {"SchemeInCapitals",
     With([](ShareSettings& s) { s.Url = "HTTPS://H.example:8443/a?k=v"; }),
     {},
     "48.1372N",
     "11.575E"},
    {"NoradZero",
     With([](ShareSettings& s) { s.NoradId = "0"; }),
     {"the NORAD ID is not a whole number from 1 to 999999999"}},
    {"NoradSigned",
     With([](ShareSettings& s) { s.NoradId = "+5"; }),
     {"the NORAD ID is not a whole number from 1 to 999999999"}},
    {"NoradTooLong",
     With([](ShareSettings& s) { s.NoradId = "1000000000"; }),
     {"the NORAD ID is not a whole number from 1 to 999999999"}},
    {"NoradText",
     With([](ShareSettings& s) { s.NoradId = "43017a"; }),
     {"the NORAD ID is not a whole number from 1 to 999999999"}},
    {"TabInCallsign",
     With([](ShareSettings& s) { s.Callsign = "DL1\tABC"; }),
     {"the callsign holds control characters"}},
};

class ShareSettingsCheck : public testing::TestWithParam<ConfigCase> {};

// Problems are compared as texts and in order; a config must come back exactly when there is no
// problem.
TEST_P(ShareSettingsCheck, SaysWhatIsMissingOrWrong) {
  const ConfigCase& c = GetParam();
  const ShareCheck check = CheckShareSettings(c.Settings);
  std::vector<std::string> problems;
  for (const ShareProblem& p : check.Problems) problems.push_back(p.Text);
  EXPECT_EQ(problems, c.Problems);
  // An ASSERT, because the lines below read through Config.
  ASSERT_EQ(check.Config.has_value(), c.Problems.empty());
  if (check.Config) {
    EXPECT_EQ(check.Config->Latitude, c.Latitude);
    EXPECT_EQ(check.Config->Longitude, c.Longitude);
  }
}

// Each instance is named after the row's Name, so names must stay unique and made only of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Sharing, ShareSettingsCheck, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A usable config keeps the callsign's case and slash but not its outer blanks ("  DL1abc/P "
// gives "DL1abc/P"), and reads the NORAD ID "007" as 7.
TEST(ShareSettingsCheck, KeepsTheValuesAndNamesTheKeys) {
  ShareSettings s = Complete();
  s.Callsign = "  DL1abc/P ";
  s.NoradId = "007";
  const ShareCheck check = CheckShareSettings(s);
  ASSERT_TRUE(check.Config);
  EXPECT_EQ(check.Config->Url, "https://db.example.org/api/telemetry/");
  EXPECT_EQ(check.Config->Callsign, "DL1abc/P");
  EXPECT_EQ(check.Config->NoradId, 7u);

  // Empty settings give four problems, each with its key; the missing position is tied to the
  // latitude key.
  const ShareCheck none = CheckShareSettings({});
  ASSERT_EQ(none.Problems.size(), 4u);
  EXPECT_EQ(none.Problems[0].Key, ShareUrlKey);
  EXPECT_EQ(none.Problems[1].Key, ShareNoradIdKey);
  EXPECT_EQ(none.Problems[2].Key, ShareCallsignKey);
  EXPECT_EQ(none.Problems[3].Key, ShareLatitudeKey);
}

}  // namespace
}  // namespace kelvaron
