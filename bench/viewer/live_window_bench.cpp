// The window in a live session: a KISS server in a thread of the benchmark sends mission frames
// over loopback at a steady rate, and the shown window receives them on its own loop. Reported:
// frames lost (sent and not shown as records), the time from a frame's last byte leaving the
// server to the record counter being painted with its record (median, 99th percentile, worst),
// the longest stretch the window's event loop was held (the largest gap between the ticks of a
// 1 ms timer, less the 1 ms), and the number of repaints.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/viewer/bench_dialogs.h"
#include "tests/support/kiss_server.h"
#include "tests/viewer/kiss_log_writer.h"
#include "viewer/main_window.h"
#include "viewer/record_strip.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvaron::MainWindow;
using kelvaron::bench::SilentDialogs;

// Stamps every record with the moment the counter was first painted showing it.
class PaintWatch : public QObject {
 public:
  PaintWatch(const MainWindow& window, std::vector<Clock::time_point>& shown)
      : window_(window), shown_(shown) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const auto now = Clock::now();
      const int count =
          std::min<int>(window_.Loader().RecordCount(), static_cast<int>(shown_.size()));
      // The counter reads "#n / count": the records up to count are on screen.
      const QString text = window_.Strip().Counter()->text();
      const int slash = static_cast<int>(text.indexOf(QLatin1Char('/')));
      const int painted = slash < 0 ? 0 : text.mid(slash + 1).trimmed().toInt();
      for (; stamped_ < std::min(count, painted); ++stamped_)
        shown_[static_cast<std::size_t>(stamped_)] = now;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const MainWindow& window_;
  std::vector<Clock::time_point>& shown_;
  int stamped_ = 0;
};

void BM_WindowLive(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));  // frames per second
  const int frames = rate * 4;                        // four seconds of traffic
  std::vector<std::vector<std::uint8_t>> encoded;
  for (int i = 0; i < frames; ++i) {
    kelvaron::testing::KissLogWriter writer;
    writer.DataFrame(i, static_cast<std::uint8_t>(i % 2 * 255));
    encoded.push_back(writer.Bytes());
  }
  std::vector<double> latencies;
  double blockedMs = 0;
  double seconds = 0;
  int repaints = 0;
  std::int64_t lost = 0;
  for (auto _ : state) {
    QTemporaryDir dir;
    SilentDialogs dialogs;
    auto window = std::make_unique<MainWindow>(
        kelvaron::MainWindowOptions{dir.path(), &dialogs, QStringLiteral("/bin/true")});
    window->show();
    window->FitToAvailableArea(QSize(4096, 4096));
    QApplication::processEvents();

    kelvaron::test::KissServer server;
    if (!server.Listening()) {
      state.SkipWithError("no loopback server");
      return;
    }
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(frames));
    std::vector<Clock::time_point> shown(static_cast<std::size_t>(frames));
    server.Run([&](kelvaron::test::KissServer& s) {
      const int client = s.Accept();
      if (client < 0) return;
      const auto start = Clock::now();
      for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
        kelvaron::test::KissServer::Send(client, encoded[static_cast<std::size_t>(i)]);
        sent[static_cast<std::size_t>(i)] = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::close(client);
    });

    PaintWatch watch(*window, shown);
    window->Strip().Counter()->installEventFilter(&watch);
    int shownCount = 0;
    QObject::connect(&window->Session(), &kelvaron::ViewerSession::RecordsArrived,
                     [&repaints, &shownCount](int count) {
                       ++repaints;
                       shownCount = count;
                     });
    // The event loop's pulse: a 1 ms timer whose longest gap tells how long the loop was held.
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    auto lastTick = Clock::now();
    Clock::duration longest{};
    QObject::connect(&pulse, &QTimer::timeout, [&] {
      const auto now = Clock::now();
      longest = std::max(longest, now - lastTick);
      lastTick = now;
    });

    const auto begin = Clock::now();
    const QString problem =
        window->ConnectTo("127.0.0.1:" + QString::fromStdString(server.PortText()),
                          dir.filePath(QStringLiteral("pass.kss")));
    if (!problem.isEmpty()) {
      state.SkipWithError(problem.toStdString().c_str());
      return;
    }
    lastTick = Clock::now();
    pulse.start();
    QEventLoop loop;
    QTimer done;
    QObject::connect(&done, &QTimer::timeout, [&] {
      const bool all = shownCount >= frames && shown.back() != Clock::time_point{};
      if (all || Clock::now() - begin > std::chrono::seconds(frames / rate + 10)) loop.quit();
    });
    done.start(50);
    loop.exec();
    pulse.stop();
    seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    window->Session().Disconnect();
    server.Join();
    window->Strip().Counter()->removeEventFilter(&watch);

    lost = frames - window->Loader().RecordCount();
    latencies.clear();
    for (int i = 0; i < frames; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (shown[k] == Clock::time_point{}) continue;
      latencies.push_back(std::chrono::duration<double, std::milli>(shown[k] - sent[k]).count());
    }
    blockedMs = std::chrono::duration<double, std::milli>(longest).count() - 1.0;
    state.SetIterationTime(seconds);
  }
  if (latencies.empty()) {
    state.SkipWithError("no record shown");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["frames"] = frames;
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["median_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
  state.counters["max_ms"] = latencies.back();
  state.counters["loop_held_ms"] = blockedMs;
  state.counters["repaints"] = repaints;
}
BENCHMARK(BM_WindowLive)->Arg(2000)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
