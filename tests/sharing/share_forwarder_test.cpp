// The forwarder end to end against HTTP servers that the tests start on the loopback address:
// the exact request, replies 500 then 200, 400, a server that never answers, one that is down
// for a while, a restart with a full spool, a crash, a spool folder that cannot be written.

#include "sharing/share_forwarder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/sharing/sharing_support.h"
#include "tests/support/http_server.h"

extern char** environ;

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FrameOf;
using test::HttpReply;
using test::HttpRequest;
using test::HttpServer;
using test::ShareFrame;
using test::ShareTime;

HttpServer::Script Always(int status, std::string body = "OK") {
  return [status, body](std::size_t, const HttpRequest&) { return HttpReply{status, body}; };
}

// Polls until done() holds or 5 s have passed; the status of every Poll() is kept.
template <typename F>
bool PollUntil(ShareForwarder& f, std::vector<ShareStatus>& seen, F done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < end) {
    seen.push_back(f.Poll());
    if (done(seen.back())) return true;
    pollfd p{f.Descriptor(), POLLIN, 0};
    ::poll(&p, 1, 20);
  }
  return false;
}

std::vector<ShareEventKind> Kinds(const std::vector<ShareStatus>& seen) {
  std::vector<ShareEventKind> kinds;
  for (const ShareStatus& s : seen) {
    for (const ShareEvent& e : s.Events) kinds.push_back(e.Kind);
  }
  return kinds;
}

// The frame numbers the requests carried, in order.
std::vector<int> FramesSent(const std::vector<HttpRequest>& requests) {
  std::vector<int> numbers;
  for (const HttpRequest& r : requests) {
    int number = -1;
    for (int i = 0; i < 64 && number < 0; ++i) {
      if (FrameOf(r.Body) == UpperHex(ShareFrame(i))) number = i;
    }
    numbers.push_back(number);
  }
  return numbers;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> numbers;
  for (int i = first; i < first + count; ++i) numbers.push_back(i);
  return numbers;
}

TEST(ShareForwarder, SendsTheExactRequest) {
  test::TempDir dir;
  HttpServer server(Always(201, "created"));
  ASSERT_TRUE(server.Listening());
  ShareConfig config = test::TestConfig(server.Url("/api/telemetry/"));
  config.Callsign = "DL1ABC/P & co";
  config.Latitude = "33.8688S";
  config.Longitude = "0.1278W";
  ShareForwarder f(config, test::QuickOptions(dir.Path()));
  // The bytes a KISS log escapes, and a time as a binary time frame gives it (milliseconds).
  const Bytes frame = {0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0x60, 0xC0, 0xDB, 0xDC, 0xDD, 0x00};
  EXPECT_EQ(f.Offer(frame, ReceptionTime(1399712294108ms)), OfferOutcome::Queued);
  ASSERT_TRUE(f.WaitUntilDelivered(5s));

  const std::string body =
      "noradID=99999&source=DL1ABC%2FP%20%26%20co&timestamp=2014-05-10T08%3A58%3A14.108Z"
      "&frame=86A24040404060C0DBDCDD00&locator=longLat&longitude=0.1278W&latitude=33.8688S"
      "&version=test-1.0";
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Method, "POST");
  EXPECT_EQ(requests[0].Path(), "/api/telemetry/");
  EXPECT_EQ(requests[0].Query(), body);
  EXPECT_EQ(requests[0].Body, body);
  EXPECT_EQ(requests[0].Header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("user-agent"), "kelvaron/test-1.0");
  EXPECT_EQ(requests[0].Header("expect"), "");
  const ShareStatus status = f.Poll();
  EXPECT_EQ(status.Counts.Sent, 1);
  EXPECT_EQ(status.Counts.Waiting, 0);
  EXPECT_EQ(status.State, ShareState::Idle);
  EXPECT_EQ(status.SpoolProblem, "");
}

TEST(ShareForwarder, ServerErrorThenSuccessSendsOnce) {
  test::TempDir dir;
  HttpServer server([](std::size_t index, const HttpRequest&) {
    return index == 0 ? HttpReply{500, "try later"} : HttpReply{200};
  });
  ShareForwarder f(test::TestConfig(server.Url()), test::QuickOptions(dir.Path()));
  f.Offer(ShareFrame(0), ShareTime(0));
  std::vector<ShareStatus> seen;
  ASSERT_TRUE(PollUntil(f, seen, [](const ShareStatus& s) { return s.Counts.Sent == 1; }));
  // The descriptor told of the outcome, and is quiet once Poll() has read it.
  pollfd p{f.Descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  // Several pauses later nothing more has gone out.
  std::this_thread::sleep_for(200ms);
  const std::vector<HttpRequest> requests = server.Requests();
  EXPECT_EQ(FramesSent(requests), (std::vector<int>{0, 0}));
  EXPECT_EQ(requests[0].Body, requests[1].Body);
  const ShareStatus last = f.Poll();
  EXPECT_EQ(last.Counts.Sent, 1);
  EXPECT_EQ(last.Counts.FailedTries, 1);
  EXPECT_EQ(Kinds(seen), (std::vector<ShareEventKind>{ShareEventKind::ServerFailing,
                                                      ShareEventKind::ServerBack}));
  for (const ShareStatus& s : seen) {
    if (!s.Events.empty()) {
      EXPECT_EQ(s.Events[0].Cause, "HTTP 500: try later");
      break;
    }
  }
}

TEST(ShareForwarder, RefusedFrameIsSetAsideAndNotRetried) {
  test::TempDir dir;
  HttpServer server([](std::size_t, const HttpRequest& r) {
    return FrameOf(r.Body) == UpperHex(ShareFrame(0)) ? HttpReply{400, "frame not valid"}
                                                      : HttpReply{200};
  });
  const ShareConfig config = test::TestConfig(server.Url());
  {
    ShareForwarder f(config, test::QuickOptions(dir.Path()));
    f.Offer(ShareFrame(0), ShareTime(0));
    f.Offer(ShareFrame(1), ShareTime(1));
    ASSERT_TRUE(f.WaitUntilDelivered(5s));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(FramesSent(server.Requests()), (std::vector<int>{0, 1}));
    const ShareStatus s = f.Poll();
    EXPECT_EQ(s.Counts.SetAside, 1);
    EXPECT_EQ(s.Counts.Sent, 1);
    EXPECT_EQ(s.Counts.FailedTries, 0);
    EXPECT_EQ(s.LastRefusal, "HTTP 400: frame not valid");
    ASSERT_FALSE(s.Events.empty());
    EXPECT_EQ(s.Events[0].Kind, ShareEventKind::FrameSetAside);
    EXPECT_EQ(s.Events[0].HttpStatus, 400);
  }
  // Kept beside the spool with the server's reply, and not offered again by the next run.
  const std::string stem = SpoolStem(config.Url);
  EXPECT_EQ(test::FileLines(dir.Path() / (stem + ".aside")).size(), 1u);
  EXPECT_NE(test::ReadFile(dir.Path() / (stem + ".log")).find("HTTP 400"), std::string::npos);
  EXPECT_NE(test::ReadFile(dir.Path() / (stem + ".log")).find("frame not valid"),
            std::string::npos);
  ShareForwarder next(config, test::QuickOptions(dir.Path()));
  EXPECT_EQ(next.Offer(ShareFrame(0), ShareTime(0)), OfferOutcome::Duplicate);
  EXPECT_EQ(next.Offer(ShareFrame(1), ShareTime(1)), OfferOutcome::Duplicate);
}

// A server that takes the request and never answers: the request times out and is tried
// again, and frames offered meanwhile are taken at once.
TEST(ShareForwarder, SilentServerTimesOutAndNeverHoldsUpTheOffers) {
  test::TempDir dir;
  HttpServer server([](std::size_t index, const HttpRequest&) {
    HttpReply reply;
    reply.Silent = index == 0;
    return reply;
  });
  ShareForwarder f(test::TestConfig(server.Url()), test::QuickOptions(dir.Path()));
  f.Offer(ShareFrame(0), ShareTime(0));
  ASSERT_TRUE(server.WaitForRequests(1));
  // The worker waits for the silent server now; 40 more frames come in meanwhile.
  for (int i = 1; i <= 40; ++i) {
    EXPECT_EQ(f.Offer(ShareFrame(i), ShareTime(i)), OfferOutcome::Queued);
  }
  const ShareStatus during = f.Poll();
  EXPECT_EQ(during.Counts.Waiting, 41);
  EXPECT_EQ(during.Counts.FailedTries, 0);  // the offers did not wait for the timeout
  EXPECT_EQ(during.State, ShareState::Sending);
  EXPECT_EQ(server.RequestCount(), 1u);

  ASSERT_TRUE(f.WaitUntilDelivered(5s));
  std::vector<int> expected = Range(0, 41);
  expected.insert(expected.begin(), 0);
  EXPECT_EQ(FramesSent(server.Requests()), expected);
  const ShareStatus after = f.Poll();
  EXPECT_EQ(after.Counts.FailedTries, 1);
  EXPECT_EQ(after.Counts.Sent, 41);
  ASSERT_FALSE(after.Events.empty());
  EXPECT_EQ(after.Events[0].Kind, ShareEventKind::ServerFailing);
  EXPECT_NE(after.Events[0].Cause.find("imed out"), std::string::npos) << after.Events[0].Cause;
}

// Nobody listens at first; the frames wait, then go in order, once each, when the server
// comes up.
TEST(ShareForwarder, ServerDownForAWhileThenUp) {
  test::TempDir dir;
  const std::uint16_t port = test::FreePort();
  ASSERT_NE(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/";
  ShareForwarder f(test::TestConfig(url), test::QuickOptions(dir.Path()));
  for (int i = 0; i < 5; ++i) f.Offer(ShareFrame(i), ShareTime(i));
  std::vector<ShareStatus> seen;
  ASSERT_TRUE(PollUntil(f, seen, [](const ShareStatus& s) { return s.Counts.FailedTries >= 4; }));
  EXPECT_EQ(seen.back().State, ShareState::Pausing);
  EXPECT_EQ(seen.back().Counts.Waiting, 5);
  EXPECT_FALSE(seen.back().LastFailure.empty());

  HttpServer server(Always(200), port);
  ASSERT_TRUE(server.Listening());
  ASSERT_TRUE(f.WaitUntilDelivered(5s));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(FramesSent(server.Requests()), Range(0, 5));
  ASSERT_TRUE(PollUntil(f, seen, [](const ShareStatus& s) { return s.Counts.Sent == 5; }));
  const std::vector<ShareEventKind> kinds = Kinds(seen);
  EXPECT_EQ(kinds, (std::vector<ShareEventKind>{ShareEventKind::ServerFailing,
                                                ShareEventKind::ServerBack}));
}

// A run ends with frames waiting; the next run sends them first, and a third sends none of
// them again.
TEST(ShareForwarder, RestartWithAFullSpool) {
  test::TempDir dir;
  const std::uint16_t port = test::FreePort();
  ASSERT_NE(port, 0);
  const ShareConfig config =
      test::TestConfig("http://127.0.0.1:" + std::to_string(port) + "/api/telemetry/");
  {
    HttpServer busy(Always(503, "maintenance"), port);
    ASSERT_TRUE(busy.Listening());
    ShareForwarder f(config, test::QuickOptions(dir.Path()));
    for (int i = 0; i < 5; ++i) f.Offer(ShareFrame(i), ShareTime(i));
    ASSERT_TRUE(busy.WaitForRequests(2));
    EXPECT_FALSE(f.WaitUntilDelivered(20ms));
  }
  // The first run's server is gone with whatever it had not read; the next one takes all.
  HttpServer server(Always(200), port);
  ASSERT_TRUE(server.Listening());
  {
    ShareForwarder f(config, test::QuickOptions(dir.Path()));
    ASSERT_TRUE(f.WaitUntilDelivered(5s));
    const ShareStatus s = f.Poll();
    EXPECT_EQ(s.Counts.FromEarlierRuns, 5);
    EXPECT_EQ(s.Counts.Sent, 5);
  }
  EXPECT_EQ(FramesSent(server.Requests()), Range(0, 5));
  {
    ShareForwarder f(config, test::QuickOptions(dir.Path()));
    for (int i = 0; i < 6; ++i) f.Offer(ShareFrame(i), ShareTime(i));
    ASSERT_TRUE(f.WaitUntilDelivered(5s));
    EXPECT_EQ(f.Poll().Counts.Duplicates, 5);
  }
  EXPECT_EQ(FramesSent(server.Requests()), Range(0, 6));
}

// A program killed while it sends: the next run delivers every frame it had taken, in order.
TEST(ShareForwarder, NothingLostToACrash) {
  test::TempDir dir;
  std::atomic<bool> up{false};
  HttpServer server([&up](std::size_t, const HttpRequest&) {
    HttpReply reply;
    reply.Silent = !up;
    return reply;
  });
  const std::string url = server.Url();
  const std::string folder = dir.Path().string();
  const char* argv[] = {SHARE_CRASH_HELPER, folder.c_str(), url.c_str(), "12", nullptr};
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  ASSERT_EQ(
      ::posix_spawn(&pid, SHARE_CRASH_HELPER, &actions, nullptr, const_cast<char**>(argv), environ),
      0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  char said[16] = {};
  pollfd p{out[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_GT(::read(out[0], said, sizeof said - 1), 0);
  ::close(out[0]);
  EXPECT_STREQ(said, "offered\n");
  ASSERT_TRUE(server.WaitForRequests(1));  // the helper is in the middle of a request
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  const std::size_t before = server.RequestCount();
  up = true;
  ShareForwarder f(test::TestConfig(url), test::QuickOptions(dir.Path()));
  ASSERT_TRUE(f.WaitUntilDelivered(5s));
  EXPECT_EQ(f.Poll().Counts.FromEarlierRuns, 12);
  std::vector<HttpRequest> requests = server.Requests();
  requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(FramesSent(requests), Range(0, 12));
}

TEST(ShareForwarder, SpoolFolderThatCannotBeWrittenIsSaidAndFramesStillGo) {
  test::TempDir dir;
  std::ofstream(dir.Path() / "file") << "x";
  const std::filesystem::path folder = dir.Path() / "file" / "share-spool";
  HttpServer server(Always(200));
  ShareForwarder f(test::TestConfig(server.Url()), test::QuickOptions(folder));
  pollfd p{f.Descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 1000), 1);  // news from the start
  const ShareStatus first = f.Poll();
  EXPECT_NE(first.SpoolProblem.find(folder.string()), std::string::npos) << first.SpoolProblem;
  ASSERT_EQ(first.Events.size(), 1u);
  EXPECT_EQ(first.Events[0].Kind, ShareEventKind::SpoolProblem);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.Offer(ShareFrame(i), ShareTime(i)), OfferOutcome::Queued);
  ASSERT_TRUE(f.WaitUntilDelivered(5s));
  EXPECT_EQ(FramesSent(server.Requests()), Range(0, 3));
  EXPECT_EQ(f.Poll().Counts.Sent, 3);
}

// A dead server never keeps the program from ending: the request under way is given up.
TEST(ShareForwarder, StopIsPromptWhileARequestWaits) {
  test::TempDir dir;
  HttpServer server([](std::size_t, const HttpRequest&) {
    HttpReply reply;
    reply.Silent = true;
    return reply;
  });
  ShareOptions options = test::QuickOptions(dir.Path());
  options.Timing.RequestTimeout = 20s;
  auto f = std::make_unique<ShareForwarder>(test::TestConfig(server.Url()), options);
  f->Offer(ShareFrame(0), ShareTime(0));
  ASSERT_TRUE(server.WaitForRequests(1));
  const auto start = std::chrono::steady_clock::now();
  f.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The frame waits for the next run.
  ShareSpool spool(dir.Path(), test::TestConfig(server.Url()).Url);
  EXPECT_EQ(spool.Waiting(), 1u);
}

}  // namespace
}  // namespace kelvaron
