// The order, the pauses and what each reply does, on a clock of the test's own: no thread, no
// network.

#include "sharing/share_delivery.h"

#include <gtest/gtest.h>

#include "tests/sharing/sharing_support.h"

namespace kelvaron {
namespace {

using namespace std::chrono_literals;
using test::ShareFrame;
using test::ShareTime;

// An outcome where the server answered: a status and a body, with no error text.
HttpOutcome Reply(int status, std::string body = {}) {
  HttpOutcome o;
  o.What = HttpOutcome::Kind::Reply;
  o.Status = status;
  o.Body = std::move(body);
  return o;
}

// An outcome with no status: the kind of failure (failed, timed out, stopped) and its error text.
HttpOutcome Failure(HttpOutcome::Kind kind, std::string error) {
  HttpOutcome o;
  o.What = kind;
  o.Error = std::move(error);
  return o;
}

// Each test gets a fresh spool folder in its own temporary directory and a delivery built on the
// same test config and the version text "0.1".
class Delivery : public testing::Test {
 protected:
  ShareDelivery Make(ShareTiming timing = {}, SpoolLimits limits = {}) {
    return ShareDelivery(test::TestConfig("https://db.example.org/api/telemetry/"), "0.1",
                         dir_.Path(), limits, timing);
  }
  // The number of the frame a request carries.
  static int FrameNumber(const ShareDelivery::Attempt& attempt) {
    // Frames are looked up by hash among numbers 0 to 63; a frame outside that range, or no match,
    // gives -1.
    for (int i = 0; i < 64; ++i) {
      if (attempt.Hash == FrameHash(ShareFrame(i))) return i;
    }
    return -1;
  }

  test::TempDir dir_;
  // A fixed start well past the clock's zero; every time in these tests is this point plus
  // offsets, so no result depends on the real clock.
  ShareClock::time_point t0_ = ShareClock::time_point() + 1000h;
};

// Frame 0 fails twelve times: each pause doubles from 1 s (1, 2, 4, ..., 512), and the next
// doubling, 1024 s, is held at 600 s, as is the one after.
TEST_F(Delivery, PausesDoubleFromOneSecondToTenMinutesAndResetAfterASuccess) {
  ShareDelivery d = Make();
  d.Offer(ShareFrame(0), ShareTime(0));
  d.Offer(ShareFrame(1), ShareTime(1));
  auto now = t0_;
  const std::chrono::seconds expected[] = {1s,  2s,   4s,   8s,   16s,  32s,
                                           64s, 128s, 256s, 512s, 600s, 600s};
  for (const auto pause : expected) {
    const auto attempt = d.NextAttempt(now);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(FrameNumber(*attempt), 0);
    // While a request is out, no second request is handed out.
    EXPECT_FALSE(d.NextAttempt(now));  // one try at a time
    d.OnOutcome(Failure(HttpOutcome::Kind::Failed, "Connection refused"), now);
    EXPECT_EQ(d.State(), ShareState::Pausing);
    EXPECT_EQ(d.NextAttemptAt(), now + pause);
    // One millisecond before the pause ends, nothing is due yet.
    EXPECT_FALSE(d.NextAttempt(now + pause - 1ms));
    now += pause;
  }
  const auto attempt = d.NextAttempt(now);
  ASSERT_TRUE(attempt);
  d.OnOutcome(Reply(201), now);
  EXPECT_EQ(d.Counts().Sent, 1);
  // Every failed try is counted, twelve here, but the frame is sent only once.
  EXPECT_EQ(d.Counts().FailedTries, 12);
  // The next frame at once; the next failure pauses 1 s again.
  const auto next = d.NextAttempt(now);
  ASSERT_TRUE(next);
  EXPECT_EQ(FrameNumber(*next), 1);
  // The success reset the pause, so this 503 pauses 1 s again; with an empty body the failure text
  // is the status alone.
  d.OnOutcome(Reply(503), now);
  EXPECT_EQ(d.NextAttemptAt(), now + 1s);
  EXPECT_EQ(d.LastFailure(), "HTTP 503");
}

struct OutcomeCase {
  const char* Name;
  HttpOutcome Outcome;
  enum { Sent, SetAside, Retried } Effect;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.Name;
}

// The fixture's spool and clock together with one outcome row.
class Outcomes : public Delivery, public testing::WithParamInterface<OutcomeCase> {};

// Two frames are offered, so the effect shows in which frame comes next: frame 0 again when the
// try is to be repeated, or frame 1 when frame 0 was sent or set aside. At t0_ + 1s a repeated
// frame is just due, since the first pause is 1 s.
TEST_P(Outcomes, EachReplyHasItsEffect) {
  const OutcomeCase& c = GetParam();
  ShareDelivery d = Make();
  d.Offer(ShareFrame(0), ShareTime(0));
  d.Offer(ShareFrame(1), ShareTime(1));
  ASSERT_TRUE(d.NextAttempt(t0_));
  d.OnOutcome(c.Outcome, t0_);
  const ShareCounts counts = d.Counts();
  const auto next = d.NextAttempt(t0_ + 1s);
  ASSERT_TRUE(next);
  switch (c.Effect) {
    case OutcomeCase::Sent:
      EXPECT_EQ(counts.Sent, 1);
      EXPECT_EQ(counts.Waiting, 1);
      EXPECT_EQ(FrameNumber(*next), 1);
      break;
    case OutcomeCase::SetAside:
      EXPECT_EQ(counts.SetAside, 1);
      EXPECT_EQ(counts.Waiting, 1);
      EXPECT_EQ(FrameNumber(*next), 1);
      EXPECT_EQ(d.Spool().AsideListSize(), 1u);
      break;
    case OutcomeCase::Retried:
      EXPECT_EQ(counts.FailedTries, 1);
      EXPECT_EQ(counts.Waiting, 2);
      EXPECT_EQ(FrameNumber(*next), 0);
      break;
  }
}

// 2xx counts as sent; 400, 404 and 422 set the frame aside; 408, 429, 5xx, a redirect and failures
// with no reply keep the frame at the head for another try.
const OutcomeCase kOutcomes[] = {
    {"Ok200", Reply(200), OutcomeCase::Sent},
    {"Created201", Reply(201), OutcomeCase::Sent},
    {"NoContent204", Reply(204), OutcomeCase::Sent},
    {"BadRequest400", Reply(400, "bad frame"), OutcomeCase::SetAside},
    {"NotFound404", Reply(404), OutcomeCase::SetAside},
    {"Unprocessable422", Reply(422), OutcomeCase::SetAside},
    {"RequestTimeout408", Reply(408), OutcomeCase::Retried},
    {"TooManyRequests429", Reply(429), OutcomeCase::Retried},
    {"ServerError500", Reply(500), OutcomeCase::Retried},
    {"Unavailable503", Reply(503), OutcomeCase::Retried},
    {"Redirect301", Reply(301), OutcomeCase::Retried},
    {"NetworkError", Failure(HttpOutcome::Kind::Failed, "Could not resolve host"),
     OutcomeCase::Retried},
    {"Timeout", Failure(HttpOutcome::Kind::TimedOut, "Operation timed out"), OutcomeCase::Retried},
};

INSTANTIATE_TEST_SUITE_P(Sharing, Outcomes, testing::ValuesIn(kOutcomes),
                         [](const auto& info) { return std::string(info.param.Name); });

// Nine outcomes an hour apart, so every pause has ended before the next try. Frame 0 fails three
// times and is then sent; frames 1, 2 and 3 and frame 5 are refused, and frame 4 is sent: four set
// aside, two sent, three failed tries.
TEST_F(Delivery, EventsAreSaidOncePerChange) {
  ShareDelivery d = Make();
  for (int i = 0; i < 6; ++i) d.Offer(ShareFrame(i), ShareTime(i));
  auto now = t0_;
  const HttpOutcome script[] = {
      Failure(HttpOutcome::Kind::Failed, "Connection refused"),
      Failure(HttpOutcome::Kind::TimedOut, "Operation timed out"),
      Reply(500, "\r\n"),
      Reply(200),
      Reply(400, "bad frame\nmore"),
      Reply(400, "bad frame\nmore"),
      Reply(400, "unknown satellite"),
      Reply(200),
      Reply(400, "unknown satellite"),
  };
  for (const HttpOutcome& outcome : script) {
    ASSERT_TRUE(d.NextAttempt(now));
    d.OnOutcome(outcome, now);
    now += 1h;
  }
  std::vector<std::pair<ShareEventKind, std::string>> events;
  for (const ShareEvent& e : d.TakeEvents()) events.emplace_back(e.Kind, e.Cause);
  // Only changes are said: the timeout and the 500 add nothing while the server is already
  // failing, a refusal repeating the last cause adds nothing, and a body is cut at its first line
  // ("bad frame\nmore" gives "bad frame"); the last refusal is said again because a success came
  // between.
  const std::vector<std::pair<ShareEventKind, std::string>> expected = {
      {ShareEventKind::ServerFailing, "Connection refused"},
      {ShareEventKind::ServerBack, ""},
      {ShareEventKind::FrameSetAside, "HTTP 400: bad frame"},
      {ShareEventKind::FrameSetAside, "HTTP 400: unknown satellite"},
      {ShareEventKind::FrameSetAside, "HTTP 400: unknown satellite"},
  };
  EXPECT_EQ(events, expected);
  // Taking the events empties them.
  EXPECT_TRUE(d.TakeEvents().empty());
  EXPECT_EQ(d.LastRefusal(), "HTTP 400: unknown satellite");
  EXPECT_EQ(d.Counts().SetAside, 4);
  EXPECT_EQ(d.Counts().Sent, 2);
  EXPECT_EQ(d.Counts().FailedTries, 3);
}

// With room for two waiting frames: a missing time and one about nine thousand years past the
// clock's zero both count as without time, the same frame with another time is a duplicate, and
// two offers find the spool full but raise only one SpoolFull event.
TEST_F(Delivery, OffersAreCounted) {
  SpoolLimits limits;
  limits.WaitingFrames = 2;
  ShareDelivery d = Make({}, limits);
  EXPECT_EQ(d.Offer(ShareFrame(0), std::nullopt), OfferOutcome::WithoutTime);
  EXPECT_EQ(d.Offer(ShareFrame(0), ReceptionTime(std::chrono::hours(24 * 366 * 9000))),
            OfferOutcome::WithoutTime);
  EXPECT_EQ(d.Offer(ShareFrame(0), ShareTime(0)), OfferOutcome::Queued);
  EXPECT_EQ(d.Offer(ShareFrame(0), ShareTime(3)), OfferOutcome::Duplicate);
  EXPECT_EQ(d.Offer(ShareFrame(1), ShareTime(1)), OfferOutcome::Queued);
  EXPECT_EQ(d.Offer(ShareFrame(2), ShareTime(2)), OfferOutcome::SpoolFull);
  EXPECT_EQ(d.Offer(ShareFrame(3), ShareTime(3)), OfferOutcome::SpoolFull);
  const ShareCounts c = d.Counts();
  EXPECT_EQ(c.WithoutTime, 2);
  EXPECT_EQ(c.Duplicates, 1);
  EXPECT_EQ(c.SpoolFull, 2);
  EXPECT_EQ(c.Waiting, 2);
  const auto events = d.TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Kind, ShareEventKind::SpoolFull);
}

// A stop in the middle of a request leaves the frame at the head, with no pause and no count.
TEST_F(Delivery, AStoppedTryChangesNothing) {
  ShareDelivery d = Make();
  d.Offer(ShareFrame(0), ShareTime(0));
  ASSERT_TRUE(d.NextAttempt(t0_));
  EXPECT_EQ(d.State(), ShareState::Sending);
  // While a request is out there is no time of a next attempt.
  EXPECT_FALSE(d.NextAttemptAt());
  d.OnOutcome(Failure(HttpOutcome::Kind::Stopped, {}), t0_);
  EXPECT_EQ(d.Counts().FailedTries, 0);
  EXPECT_EQ(d.Counts().Waiting, 1);
  const auto again = d.NextAttempt(t0_);
  ASSERT_TRUE(again);
  EXPECT_EQ(FrameNumber(*again), 0);
}

// With nothing offered the state is Idle and no request is handed out; an offer alone turns it to
// Sending, and after the head's 200 with nothing left it returns to Idle.
TEST_F(Delivery, TheRequestIsTheHeadsAndStatesFollow) {
  ShareDelivery d = Make();
  EXPECT_EQ(d.State(), ShareState::Idle);
  EXPECT_FALSE(d.NextAttempt(t0_));
  d.Offer(ShareFrame(4), ShareTime(4));
  EXPECT_EQ(d.State(), ShareState::Sending);
  const auto attempt = d.NextAttempt(t0_);
  ASSERT_TRUE(attempt);
  // The request body is exactly the parameters built for the head frame, its time and the version
  // text.
  EXPECT_EQ(attempt->Request.Body,
            SidsParameters(test::TestConfig("https://db.example.org/api/telemetry/"), ShareFrame(4),
                           ShareTime(4), "0.1"));
  d.OnOutcome(Reply(200), t0_);
  EXPECT_EQ(d.State(), ShareState::Idle);
}

}  // namespace
}  // namespace kelvaron
