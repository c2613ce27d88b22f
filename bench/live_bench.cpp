// Live decoding over loopback: a KISS server in a thread of the benchmark sends mission frames
// at a steady rate, and the session decodes them on the benchmark's thread, driven by a poll()
// loop like the command line's. Reported: the rate reached and the time from the moment a
// frame's last byte was sent to the moment its record was added (median, 99th percentile and
// the worst of all frames).
//
// BM_LiveLatencySharing does the same with sharing on, as kelvaron-decode --share runs it: the
// session hands every frame to the forwarder's tap, the forwarder's descriptor is in the poll,
// and a loopback HTTP server answers every request after 50 ms, so the spool grows all through
// the run. Reported besides: the frames offered to the forwarder and those sent during the run.

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "live/kiss_tcp_session.h"
#include "sharing/share_forwarder.h"
#include "sharing/share_tap.h"
#include "tests/support/http_server.h"
#include "tests/support/kiss_server.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

using Clock = std::chrono::steady_clock;

struct Stamps : LiveObserver {
  std::vector<Clock::time_point> Added;
  void OnRecordAdded(int n) override { Added[static_cast<std::size_t>(n - 1)] = Clock::now(); }
};

// The forwarder of a sharing run: a spool in a scratch folder, a server that answers late.
struct Sharing {
  test::TempDir Folder;
  test::HttpServer Server{[](std::size_t, const test::HttpRequest&) {
    return test::HttpReply{200, "OK", std::chrono::milliseconds(50)};
  }};
  std::unique_ptr<ShareForwarder> Forwarder;
  std::unique_ptr<ShareTap> Tap;

  explicit Sharing(const LoadRun& loader) {
    ShareConfig config;
    config.Url = Server.Url();
    config.NoradId = 99999;
    config.Callsign = "DL1ABC";
    config.Latitude = "48.1372N";
    config.Longitude = "11.575E";
    ShareOptions options;
    options.SpoolFolder = Folder.Path();
    Forwarder = std::make_unique<ShareForwarder>(config, options);
    Tap = std::make_unique<ShareTap>(
        loader, [this](std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time) {
          Forwarder->Offer(frame, time);
        });
  }
};

void RunLive(benchmark::State& state, bool share) {
  const int rate = static_cast<int>(state.range(0));  // frames per second
  const int frames = rate * 2;                        // two seconds of traffic
  std::vector<test::Bytes> encoded;
  for (int i = 0; i < frames; ++i) {
    test::Telemetry t;
    t.Slot(46) = static_cast<std::uint8_t>(i);
    t.Slot(47) = static_cast<std::uint8_t>(i >> 8);
    t.Slot(48) = static_cast<std::uint8_t>(i >> 16);
    encoded.push_back(test::KissLog().Mission(t).Data());
  }
  std::vector<double> latencies;
  double seconds = 0;
  ShareCounts shared;
  std::int64_t offered = 0;
  for (auto _ : state) {
    test::KissServer server;
    if (!server.Listening()) {
      state.SkipWithError("no loopback server");
      return;
    }
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(frames));
    server.Run([&](test::KissServer& s) {
      const int client = s.Accept();
      if (client < 0) return;
      const auto start = Clock::now();
      for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
        test::KissServer::Send(client, encoded[static_cast<std::size_t>(i)]);
        sent[static_cast<std::size_t>(i)] = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      ::close(client);
    });

    LoadRun loader;
    Stamps stamps;
    stamps.Added.resize(static_cast<std::size_t>(frames));
    std::unique_ptr<Sharing> sharing;
    if (share) sharing = std::make_unique<Sharing>(loader);
    LiveOptions options;
    options.Host = "127.0.0.1";
    options.Port = server.PortText();
    options.NextTap = sharing ? sharing->Tap.get() : nullptr;
    KissTcpSession session(loader, options, &stamps);
    const auto begin = Clock::now();
    session.Start();
    const auto limit = begin + std::chrono::seconds(10);
    while (loader.RecordCount() + loader.DroppedFrames() < frames && Clock::now() < limit) {
      std::array<pollfd, 2> fds{{{session.Descriptor(),
                                  static_cast<short>((session.WantsRead() ? POLLIN : 0) |
                                                     (session.WantsWrite() ? POLLOUT : 0)),
                                  0},
                                 {sharing ? sharing->Forwarder->Descriptor() : -1, POLLIN, 0}}};
      ::poll(fds.data(), fds.size(), 50);
      session.Service(Clock::now());
      if (sharing && fds[1].revents != 0) shared = sharing->Forwarder->Poll().Counts;
    }
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    session.Stop();
    server.Join();
    if (sharing) {
      sharing->Forwarder->Stop();
      shared = sharing->Forwarder->Poll().Counts;
      offered = sharing->Tap->FramesOffered();
      if (offered != frames || shared.Sent + shared.Waiting != frames) {
        state.SkipWithError("not every frame was offered and kept for sharing");
        return;
      }
    }
    if (loader.RecordCount() != frames) {
      state.SkipWithError("not every frame became a record");
      return;
    }
    latencies.clear();
    for (int i = 0; i < frames; ++i) {
      const auto k = static_cast<std::size_t>(i);
      latencies.push_back(
          std::chrono::duration<double, std::milli>(stamps.Added[k] - sent[k]).count());
    }
    state.SetIterationTime(seconds);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["frames_per_s"] = frames / seconds;
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = latencies.back();
  if (share) {
    state.counters["offered"] = static_cast<double>(offered);
    state.counters["shared"] = static_cast<double>(shared.Sent);
  }
}

void BM_LiveLatency(benchmark::State& state) {
  RunLive(state, false);
}
BENCHMARK(BM_LiveLatency)->Arg(2000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_LiveLatencySharing(benchmark::State& state) {
  RunLive(state, true);
}
BENCHMARK(BM_LiveLatencySharing)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace kelvaron
