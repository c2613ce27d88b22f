// kelvaron-decode --share and --share-dry-run as a station runs them: the tool as a child
// process in folders of the test's own (conf.ini, the share spool) against HTTP servers the
// tests start on the loopback address. The exact requests of a log with escapes and binary
// times, a server error and then success, a refusal, a server that never answers (the run ends
// after its bound and the next run sends what waits), a stop signal during that wait, a dry
// run, settings that are incomplete, a spool folder that cannot be written, and the frames of
// a live session and of a follow.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/data_output.h"
#include "cli/decode_cli.h"
#include "cli/decode_options.h"
#include "config/product.h"
#include "loader/log_files.h"
#include "sharing/sids_request.h"
#include "tests/live/cli_station.h"
#include "tests/live/live_support.h"
#include "tests/sharing/sharing_support.h"
#include "tests/support/http_server.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Bytes;
using test::CliStation;
using test::HttpReply;
using test::HttpRequest;
using test::HttpServer;
using test::RunTool;
using test::ShareFrame;
using test::StationRun;
using test::StationTool;

HttpServer::Script Always(int status, const std::string& body = "OK") {
  return [status, body](std::size_t, const HttpRequest&) { return HttpReply{status, body}; };
}

// The parameters of frame i's request as the station of CliStation::ShareWith sends it.
std::string Parameters(int i, std::string_view timestamp) {
  return "noradID=99999&source=DL1ABC%2FP&timestamp=" + std::string(timestamp) +
         "&frame=" + UpperHex(ShareFrame(i)) +
         "&locator=longLat&longitude=0.1278W&latitude=48.1372N&version=" +
         PercentEncode(ProgramVersion);
}
const std::string FirstTime = "2014-05-10T08%3A58%3A14.108Z";
const std::string SecondTime = "2014-05-10T08%3A58%3A20.500Z";

// A pass as gr-satellites logs it: a binary reception time (2014-05-10T08:58:14.108Z) and a
// frame holding the bytes a KISS log escapes, then a text time and a second frame, and a frame
// of another station, which is not shared.
std::string WritePass(const CliStation& station, std::string_view name = "pass.kss") {
  test::KissLog log;
  log.Frame(9, {0x00, 0x00, 0x01, 0x45, 0xE5, 0x5A, 0xA4, 0xDC}).Frame(0x00, ShareFrame(1));
  log.Time("2014/05/10 08:58:20.500 UTC;-120;7;1").Frame(0x00, ShareFrame(2));
  log.Frame(0x00, test::MissionAx25(test::Telemetry{}, "DK0XX"));
  std::string path = station / name;
  log.WriteTo(path);
  return path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Holds(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// The frames the server took, as the station's spool lists them: the lines of its sent list
// (written after the server's 2xx has come back, so a request seen by the server may still be
// under way).
std::size_t SentListed(const CliStation& station) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(station.Spool(), ec)) {
    if (e.path().extension() == ".sent") return Lines(test::ReadFile(e.path())).size();
  }
  return 0;
}

TEST(ShareCli, SendsTheExactRequestsOfALogAndTheDryRunShowsThem) {
  HttpServer server(Always(201, "created"));
  ASSERT_TRUE(server.Listening());
  CliStation station;
  station.ShareWith(server.Url());
  const std::string log = WritePass(station);

  const StationRun run = RunTool(station, {"--share", log});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(Holds(run.Out, "records decoded:  2\n")) << run.Out;  // the summary, as ever
  EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: shared 2, waiting 0, set aside 0\n")) << run.Err;
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string times[] = {FirstTime, SecondTime};
  for (int i = 0; i < 2; ++i) {
    const HttpRequest& r = requests[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.Method, "POST");
    EXPECT_EQ(r.Path(), "/api/telemetry/");
    EXPECT_EQ(r.Query(), Parameters(i + 1, times[i]));
    EXPECT_EQ(r.Body, Parameters(i + 1, times[i]));
    EXPECT_EQ(r.Header("content-type"), "application/x-www-form-urlencoded");
  }

  // The dry run shows the same requests, one per line, and sends nothing.
  const StationRun dry = RunTool(station, {"--share-dry-run", log});
  EXPECT_EQ(dry.Status, 0) << dry.Err;
  std::vector<std::string> expected;
  expected.reserve(requests.size());
  for (const HttpRequest& r : requests) {
    expected.push_back("POST " + server.Url() + "?" + r.Query() + " " + r.Body);
  }
  EXPECT_EQ(Lines(dry.Out), expected);
  EXPECT_EQ(dry.Err, "kelvaron-decode: 2 requests to " + server.Url() + ", nothing sent\n");
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(ShareCli, DryRunTouchesNoSpool) {
  HttpServer server(Always(200));
  CliStation station;
  station.ShareWith(server.Url());
  const std::string log = WritePass(station);
  const StationRun dry = RunTool(station, {"--share-dry-run", "--quiet", log, log});
  EXPECT_EQ(dry.Status, 0) << dry.Err;
  EXPECT_EQ(Lines(dry.Out).size(), 2u);  // each frame once
  EXPECT_EQ(dry.Err, "");
  EXPECT_FALSE(fs::exists(station.Data() / "kelvaron"));

  const StationRun none = RunTool(station, {"--share-dry-run"});
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err,
            "kelvaron-decode: --share-dry-run: no log given, so there is no request to show\n");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(ShareCli, ServerErrorThenSuccessSendsEachFrameOnce) {
  HttpServer server([](std::size_t index, const HttpRequest&) {
    return index == 0 ? HttpReply{500, "try later"} : HttpReply{200};
  });
  CliStation station;
  station.ShareWith(server.Url());
  const StationRun run = RunTool(station, {"--share", WritePass(station)});
  EXPECT_EQ(run.Status, 0) << run.Err;
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Body, Parameters(1, FirstTime));
  EXPECT_EQ(requests[1].Body, Parameters(1, FirstTime));
  EXPECT_EQ(requests[2].Body, Parameters(2, SecondTime));
  EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: warning: --share: " + server.Url() +
                                 ": HTTP 500: try later; the frames wait and are tried again "
                                 "after a pause\n"))
      << run.Err;
  EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: --share: " + server.Url() + " takes frames again"))
      << run.Err;
  EXPECT_TRUE(Holds(run.Err, "shared 2, waiting 0, set aside 0\n")) << run.Err;
}

TEST(ShareCli, RefusedFrameIsSetAsideAndNeverSentAgain) {
  HttpServer server([](std::size_t, const HttpRequest& r) {
    return r.Body == Parameters(1, FirstTime) ? HttpReply{400, "bad frame"} : HttpReply{200};
  });
  CliStation station;
  station.ShareWith(server.Url());
  const std::string log = WritePass(station);
  const StationRun first = RunTool(station, {"--share", log});
  EXPECT_EQ(first.Status, 0) << first.Err;
  EXPECT_TRUE(Holds(first.Err, "kelvaron-decode: warning: --share: " + server.Url() +
                                   " refused a frame (HTTP 400: bad frame); it is set aside and "
                                   "not sent again\n"))
      << first.Err;
  EXPECT_TRUE(Holds(first.Err, "shared 1, waiting 0, set aside 1\n")) << first.Err;
  EXPECT_EQ(server.RequestCount(), 2u);

  const StationRun again = RunTool(station, {"--share", log});
  EXPECT_EQ(again.Status, 0) << again.Err;
  EXPECT_TRUE(Holds(again.Err, "shared 0, waiting 0, set aside 0\n")) << again.Err;
  EXPECT_EQ(server.RequestCount(), 2u);
}

// The environment of the test's own process, for the runs it makes in process; put back at the
// end.
class ScopedStation {
 public:
  explicit ScopedStation(const CliStation& station) {
    Set("XDG_CONFIG_HOME", station.Config().string());
    Set("XDG_DATA_HOME", station.DataHome ? *station.DataHome : station.Data().string());
  }
  ~ScopedStation() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedStation(const ScopedStation&) = delete;
  ScopedStation& operator=(const ScopedStation&) = delete;

 private:
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// kelvaron-decode in this process with a bound and timings of milliseconds.
StationRun RunQuick(const CliStation& station, const std::vector<std::string>& args,
                    std::chrono::milliseconds bound) {
  const ScopedStation environment(station);
  ParsedOptions parsed = ParseDecodeOptions(args, '.');
  EXPECT_EQ(parsed.What, ParsedOptions::Outcome::Run) << parsed.Problem;
  parsed.Options.ShareWait = bound;
  parsed.Options.ShareTimes.RequestTimeout = 300ms;
  parsed.Options.ShareTimes.FirstPause = 50ms;
  parsed.Options.ShareTimes.LongestPause = 100ms;
  std::ostringstream out;
  std::ostringstream err;
  StreamOutput stream(out);
  const int status = RunDecodeOptions(parsed.Options, stream, err);
  return {status, out.str(), err.str()};
}

// A run over logs ends after its bound, not a failure; what waits is sent by the next run, with
// or without a log.
TEST(ShareCli, ServerThatNeverAnswersLeavesTheFramesForTheNextRun) {
  CliStation station;
  auto silent = std::make_unique<HttpServer>([](std::size_t, const HttpRequest&) {
    return HttpReply{200, "", 0ms, true};
  });
  const std::uint16_t port = silent->Port();
  const std::string url = silent->Url();
  station.ShareWith(url);
  const std::string log = WritePass(station);

  const auto start = std::chrono::steady_clock::now();
  const StationRun run = RunQuick(station, {"--share", "--csv", log}, 1000ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(fs::exists(station / "pass.csv"));
  EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: warning: 2 frames still wait for " + url +
                                 " (after 1 s); the next run with --share sends them\n"))
      << run.Err;
  EXPECT_TRUE(Holds(run.Err, "shared 0, waiting 2, set aside 0\n")) << run.Err;
  EXPECT_GE(silent->RequestCount(), 1u);
  silent.reset();

  HttpServer server(Always(200), port);
  ASSERT_TRUE(server.Listening());
  const StationRun next = RunTool(station, {"--share"});
  EXPECT_EQ(next.Status, 0) << next.Err;
  EXPECT_EQ(next.Out, "");
  EXPECT_EQ(next.Err, "kelvaron-decode: 2 frames of earlier runs wait for " + url +
                          "\nkelvaron-decode: shared 2, waiting 0, set aside 0\n");
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Body, Parameters(1, FirstTime));
  EXPECT_EQ(requests[1].Body, Parameters(2, SecondTime));
}

TEST(ShareCli, StopSignalEndsTheWaitAndTheFramesWait) {
  HttpServer silent([](std::size_t, const HttpRequest&) { return HttpReply{200, "", 0ms, true}; });
  CliStation station;
  station.ShareWith(silent.Url());
  StationTool tool(station, {"--share", WritePass(station)});
  ASSERT_TRUE(silent.WaitForRequests(1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tool.Process().Stop(SIGINT), 0) << tool.Err();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(Holds(tool.Err(), "kelvaron-decode: warning: 2 frames still wait for " +
                                    silent.Url() +
                                    " (stopped by SIGINT); the next run with --share sends them\n"))
      << tool.Err();
}

TEST(ShareCli, IncompleteSettingIsRefusedBeforeAnythingIsRead) {
  const struct {
    const char* Conf;
    std::vector<std::string> Said;
  } cases[] = {
      {"SHARE_URL=https://db.satnogs.org/api/telemetry/\nSHARE_NORAD_ID=99999\n"
       "SHARE_LATITUDE=48.1\nSHARE_LONGITUDE=11.5\n",
       {"no callsign (SHARE_CALLSIGN in ~/config/kelvaron/conf.ini)"}},
      {"SHARE_URL=https://db.satnogs.org/api/telemetry/\nSHARE_NORAD_ID=99999\n"
       "SHARE_CALLSIGN=DL1ABC\nSHARE_LATITUDE=48.1\n",
       {"no position (SHARE_LONGITUDE in ~/config/kelvaron/conf.ini)"}},
      {"SHARE_URL=ftp://example.org/\nSHARE_NORAD_ID=0\nSHARE_CALLSIGN=DL1ABC\n"
       "SHARE_LATITUDE=91\nSHARE_LONGITUDE=11.5\n",
       {"the server URL is not http:// or https:// (SHARE_URL in ~/config/kelvaron/conf.ini)",
        "the NORAD ID is not a whole number from 1 to 999999999 (SHARE_NORAD_ID in "
        "~/config/kelvaron/conf.ini)",
        "the latitude is outside -90..90 (SHARE_LATITUDE in ~/config/kelvaron/conf.ini)"}},
      {"",
       {"no server URL (SHARE_URL in ~/config/kelvaron/conf.ini)", "no NORAD ID", "no callsign",
        "no position"}},
  };
  for (const auto& c : cases) {
    for (const std::string option : {"--share", "--share-dry-run"}) {
      CliStation station;
      station.WriteConf(c.Conf);
      const std::string log = WritePass(station);
      const std::vector<std::string> args = option == "--share"
                                                ? std::vector<std::string>{option, "--csv", log}
                                                : std::vector<std::string>{option, log};
      const StationRun run = RunTool(station, args);
      EXPECT_EQ(run.Status, 2) << c.Conf << run.Err;
      EXPECT_EQ(run.Out, "");
      for (const std::string& said : c.Said) {
        EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: " + option + ": " + said)) << run.Err;
      }
      EXPECT_FALSE(fs::exists(station / "pass.csv"));
      EXPECT_FALSE(fs::exists(station.Data() / "kelvaron"));
    }
  }
}

// A data folder that cannot hold the spool: said, the decoding and the sending go on, with the
// frames in memory; frames that then cannot be sent are lost, which is a failure.
TEST(ShareCli, SpoolFolderThatCannotBeWritten) {
  HttpServer server(Always(200));
  CliStation station;
  station.ShareWith(server.Url());
  CliStation::Write(station / "file", "not a folder");
  station.DataHome = station / "file";
  const std::string log = WritePass(station);
  const StationRun run = RunTool(station, {"--share", "--csv", log});
  EXPECT_EQ(run.Status, 0) << run.Err;
  EXPECT_TRUE(fs::exists(station / "pass.csv"));
  EXPECT_TRUE(Holds(run.Err, "kelvaron-decode: warning: --share: " + (station / "file") +
                                 "/kelvaron/share-spool: Not a directory; the frames wait in "
                                 "memory for this run only, and decoding goes on\n"))
      << run.Err;
  EXPECT_TRUE(Holds(run.Out, "pass.csv has been written")) << run.Out;
  EXPECT_TRUE(Holds(run.Err, "shared 2, waiting 0, set aside 0\n")) << run.Err;
  EXPECT_EQ(server.RequestCount(), 2u);

  // The server gone: the frames cannot be kept for a next run.
  const std::string url = server.Url();
  server.Stop();
  const StationRun lost = RunQuick(station, {"--share", "--quiet", log}, 300ms);
  EXPECT_EQ(lost.Status, 1) << lost.Err;
  EXPECT_TRUE(Holds(lost.Err,
                    "kelvaron-decode: --share: 2 frames could not be sent and are "
                    "lost: the spool is kept in memory ("))
      << lost.Err;
}

// A live session shares every mission frame it receives with the time it gives the frame, the
// one its record log holds.
TEST(ShareCli, LiveSessionSharesTheFramesWithTheirReceptionTimes) {
  HttpServer http(Always(200));
  test::KissServer kiss;
  ASSERT_TRUE(kiss.Listening());
  test::ServeAndHangUp(kiss, test::Frames(1, 3));
  CliStation station;
  station.ShareWith(http.Url());
  const std::string record = station / "rec.kss";
  StationTool tool(station,
                   {"--kiss-tcp", "127.0.0.1:" + kiss.PortText(), "--record", record, "--share"});
  ASSERT_TRUE(test::WaitFor([&] { return SentListed(station) == 3; })) << tool.Err();
  EXPECT_EQ(tool.Process().Stop(SIGINT), 0) << tool.Err();
  EXPECT_TRUE(Holds(tool.Err(), "kelvaron-decode: shared 3, waiting 0, set aside 0\n"))
      << tool.Err();

  LoadRun recorded;
  recorded.BeginOpen();
  LoadLogFile(recorded, record);
  ASSERT_EQ(recorded.RecordCount(), 3);
  const std::vector<HttpRequest> requests = http.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (int n = 1; n <= 3; ++n) {
    const auto time = ParseReceptionTime(recorded.Records()[n].UtcText);
    ASSERT_TRUE(time);
    EXPECT_TRUE(Holds(requests[static_cast<std::size_t>(n - 1)].Body,
                      "&timestamp=" + PercentEncode(FormatIsoUtc(*time)) + "&"))
        << n;
  }
}

// A follow shares the frames the logs hold and those that come.
TEST(ShareCli, FollowSharesTheFramesAsTheyCome) {
  HttpServer http(Always(200));
  CliStation station;
  station.ShareWith(http.Url());
  const std::string log = WritePass(station);
  StationTool tool(station, {"--follow", "--share", log});
  ASSERT_TRUE(http.WaitForRequests(2)) << tool.Err();
  test::KissLog more;
  more.Time("2014/05/10 09:00:00.000 UTC").Frame(0x00, ShareFrame(3));
  std::ofstream(log, std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(more.Data().data()),
             static_cast<std::streamsize>(more.Data().size()));
  ASSERT_TRUE(test::WaitFor([&] { return SentListed(station) == 3; })) << tool.Err();
  EXPECT_EQ(tool.Process().Stop(SIGTERM), 0) << tool.Err();
  EXPECT_EQ(http.Requests()[2].Body, Parameters(3, "2014-05-10T09%3A00%3A00.000Z"));
  EXPECT_TRUE(Holds(tool.Err(), "shared 3, waiting 0, set aside 0\n")) << tool.Err();
}

}  // namespace
}  // namespace kelvaron
