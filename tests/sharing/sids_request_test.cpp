// The SiDS requests, exactly: parameters, their order and encoding, the URL's query, the dry
// run's lines.

#include "sharing/sids_request.h"

#include <gtest/gtest.h>

#include "sharing/share_forwarder.h"
#include "tests/sharing/sharing_support.h"

namespace kelvaron {
namespace {

using test::Bytes;

// A short frame holding the bytes a KISS log escapes (0xC0, 0xDB) and the extremes 0x00, 0xFF.
const Bytes kFrame = {0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0x60, 0xC0, 0xDB, 0x00, 0xFF, 0x0A};

struct RequestCase {
  const char* Name;
  std::string Url;
  std::string Callsign;
  std::string Latitude;
  std::string Longitude;
  std::int64_t Millis;  // reception time, as a binary time frame gives it
  std::string Body;
  std::string FullUrl;
};

// GoogleTest calls this to print a failing parameter, so only the case name is shown instead of
// every field.
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.Name;
}

// Every body keeps one parameter order: noradID, source, timestamp, frame, locator, longitude,
// latitude, version. In source, reserved bytes become %XX ("M0 X/P" gives "M0%20X%2FP"), each
// UTF-8 byte is escaped on its own, and "~_-." stays as is. A timestamp of 0 ms gives
// 1970-01-01T00%3A00%3A00.000Z, with each colon escaped.
const RequestCase kRequests[] = {
    {"Plain", "https://db.example.org/api/telemetry/", "DL1ABC", "48.1372N", "11.575E",
     1399712294108,
     "noradID=99999&source=DL1ABC&timestamp=2014-05-10T08%3A58%3A14.108Z"
     "&frame=86A24040404060C0DB00FF0A&locator=longLat&longitude=11.575E&latitude=48.1372N"
     "&version=0.1",
     "https://db.example.org/api/telemetry/?"},
    {"SouthWestAndEscapes", "http://127.0.0.1:8080/sids", "M0 X/P&a=b+c%", "33.8688S", "0.1278W", 0,
     "noradID=99999&source=M0%20X%2FP%26a%3Db%2Bc%25&timestamp=1970-01-01T00%3A00%3A00.000Z"
     "&frame=86A24040404060C0DB00FF0A&locator=longLat&longitude=0.1278W&latitude=33.8688S"
     "&version=0.1",
     "http://127.0.0.1:8080/sids?"},
    {"Utf8CallsignAndMilliseconds", "https://h.example/submit?key=abc", "J\xC3\xBCrgen~_-.", "0N",
     "180.0W", 1710018245005,
     "noradID=99999&source=J%C3%BCrgen~_-.&timestamp=2024-03-09T21%3A04%3A05.005Z"
     "&frame=86A24040404060C0DB00FF0A&locator=longLat&longitude=180.0W&latitude=0N"
     "&version=0.1",
     "https://h.example/submit?key=abc&"},
    {"UrlEndingInQuestionMark", "https://h.example/submit?", "DL1ABC", "1N", "2E", 1000,
     "noradID=99999&source=DL1ABC&timestamp=1970-01-01T00%3A00%3A01.000Z"
     "&frame=86A24040404060C0DB00FF0A&locator=longLat&longitude=2E&latitude=1N&version=0.1",
     "https://h.example/submit?"},
};

class SidsRequests : public testing::TestWithParam<RequestCase> {};

TEST_P(SidsRequests, ExactQueryAndBody) {
  const RequestCase& c = GetParam();
  // Fields in aggregate order: URL, NORAD id 99999 (it appears as noradID), callsign, latitude,
  // longitude.
  ShareConfig config{c.Url, 99999, c.Callsign, c.Latitude, c.Longitude};
  const std::string& body = c.Body;
  const SidsRequest request =
      BuildSidsRequest(config, kFrame, ReceptionTime(std::chrono::milliseconds(c.Millis)), "0.1");
  EXPECT_EQ(request.Body, body);
  EXPECT_EQ(request.Url, c.FullUrl + body);
  // A dry-run line is the method, the full URL, a space, then the body again.
  EXPECT_EQ(DryRunLine(request), "POST " + c.FullUrl + body + " " + body);
}

INSTANTIATE_TEST_SUITE_P(Sharing, SidsRequests, testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.Name); });

// The expected text is built here on its own rather than by the code under test. For example, byte
// 47 ('/') must become "%2F", in upper case with two digits.
TEST(SidsEncoding, EveryByteButTheUnreservedIsEscaped) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = PercentEncode(all);
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      expected += c;
    } else {
      char text[4];
      // Four chars hold '%', two hex digits and the terminating NUL.
      std::snprintf(text, sizeof text, "%%%02X", b);
      expected += text;
    }
  }
  EXPECT_EQ(encoded, expected);
  // Two upper-case digits per byte, with leading zeros kept.
  EXPECT_EQ(UpperHex(Bytes{0x00, 0x0F, 0xA0, 0xFF}), "000FA0FF");
}

TEST(SidsTimes, OnlyFourDigitYearsCanBeSent) {
  using namespace std::chrono;
  // Midnight UTC on January 1 of year y.
  const auto at = [](int y) { return ReceptionTime(sys_days(year{y} / January / 1)); };
  EXPECT_TRUE(HasIsoForm(at(1970)));
  EXPECT_TRUE(HasIsoForm(at(0)));
  // 9999 is not a leap year, so adding 364 days reaches December 31. Adding 86399999 ms then gives
  // 23:59:59.999, the last moment that still has a four-digit year.
  EXPECT_TRUE(HasIsoForm(at(9999) + days(364) + milliseconds(86399999)));
  EXPECT_FALSE(HasIsoForm(at(-1)));
  EXPECT_FALSE(HasIsoForm(at(10000)));
}

TEST(SidsDryRun, OneLinePerFrameDuplicatesAndTimelessLeftOut) {
  ShareDryRun dry(test::TestConfig("https://db.example.org/api/telemetry/"), "0.1");
  const Bytes a = test::ShareFrame(1);
  const Bytes b = test::ShareFrame(2);
  const auto first = dry.Offer(a, test::ShareTime(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first,
            DryRunLine(BuildSidsRequest(test::TestConfig("https://db.example.org/api/telemetry/"),
                                        a, test::ShareTime(0), "0.1")));
  EXPECT_FALSE(dry.Offer(a, test::ShareTime(5)));  // the same bytes, another station's time
  EXPECT_FALSE(dry.Offer(b, std::nullopt));
  // The earlier timeless offer did not record b as already seen, so b is accepted once a time
  // comes with it.
  EXPECT_TRUE(dry.Offer(b, test::ShareTime(1)));
  EXPECT_EQ(dry.Requests(), 2);
  EXPECT_EQ(dry.Duplicates(), 1);
  EXPECT_EQ(dry.WithoutTime(), 1);
}

// With no version given, requests carry ProgramVersion.
TEST(SidsVersion, TheProgramsVersionByDefault) {
  EXPECT_EQ(ShareOptions().Version, ProgramVersion);
}

}  // namespace
}  // namespace kelvaron
