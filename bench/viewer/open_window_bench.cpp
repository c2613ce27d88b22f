// The shown window opening large logs, which it reads a slice per turn of its event loop.
// BM_Open200MB: an Open of a 200 MB generated log, from the command to the refreshed window:
// the time it takes, the longest stretch the event loop was held (the largest gap between the
// ticks of a 1 ms timer, less the 1 ms) and the slices read. BM_CancelOpenOfManyLogs: an Open
// of five such logs cancelled once half of their bytes are read: how long the cancel takes,
// the longest hold, and whether the window shows what it showed before (records, channel,
// overlay, record on display).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/viewer/bench_dialogs.h"
#include "tests/viewer/kiss_log_writer.h"
#include "viewer/main_window.h"
#include "viewer/record_strip.h"

namespace {

using Clock = std::chrono::steady_clock;
using kelvaron::MainWindow;
using kelvaron::ViewerSession;
using kelvaron::bench::SilentDialogs;

constexpr qint64 LogBytes = qint64{200} * 1000 * 1000;
constexpr int SetSize = 5;

// The 200 MB log, written once: passes of 10000 records, a reception time every ten records
// (records beyond the store's 10000 are counted as left out), and a small log of 100 records;
// the set is the large log under five names (hard links).
struct Logs {
  QTemporaryDir dir;
  QString large;
  QString small;
  QStringList set;
  bool ok = false;

  Logs() {
    kelvaron::testing::KissLogWriter pass;
    for (int i = 0; i < kelvaron::RecordStore::Size; ++i) {
      if (i % 10 == 0) {
        pass.TimeFrame("2014/05/10 " + std::to_string(10 + i / 3600 % 10) + ":" +
                       std::to_string(10 + i / 60 % 50) + ":00.000 UTC;1;2;3");
      }
      pass.DataFrame(i, static_cast<std::uint8_t>(i % 2 * 255));
    }
    large = dir.filePath(QStringLiteral("large.kss"));
    QFile file(large);
    if (!file.open(QIODevice::WriteOnly)) return;
    const auto* data = reinterpret_cast<const char*>(pass.Bytes().data());
    const auto size = static_cast<qint64>(pass.Bytes().size());
    while (file.size() < LogBytes) {
      if (file.write(data, size) != size) return;
    }
    file.close();
    kelvaron::testing::KissLogWriter few;
    few.TimeFrame("2014/05/10 09:00:00.000 UTC;1;2;3");
    for (int i = 0; i < 100; ++i) few.DataFrame(7 * i);
    small = dir.filePath(QStringLiteral("small.kss"));
    if (!few.WriteTo(small)) return;
    for (int i = 1; i <= SetSize; ++i) {
      const QString name = dir.filePath(QStringLiteral("set%1.kss").arg(i));
      if (!QFile::link(large, name) && !QFile::copy(large, name)) return;
      set.append(name);
    }
    ok = true;
  }
};

std::unique_ptr<Logs> shared;

Logs& SharedLogs() {
  if (!shared) shared = std::make_unique<Logs>();
  return *shared;
}

// The event loop's pulse: a 1 ms timer whose longest gap tells how long the loop was held.
class Pulse {
 public:
  Pulse() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void Start() {
    last_ = Clock::now();
    longest_ = {};
    timer_.start();
  }
  double HeldMs() {
    timer_.stop();
    longest_ = std::max(longest_, Clock::now() - last_);
    return std::chrono::duration<double, std::milli>(longest_).count() - 1.0;
  }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

std::unique_ptr<MainWindow> ShownWindow(SilentDialogs& dialogs, const QString& folder) {
  auto window = std::make_unique<MainWindow>(
      kelvaron::MainWindowOptions{folder, &dialogs, QStringLiteral("/bin/true")});
  window->show();
  window->FitToAvailableArea(QSize(4096, 4096));  // the designed layout
  QApplication::processEvents();
  return window;
}

// Runs the window's loop until the load under way ends (or a minute has passed).
void RunUntilIdle(MainWindow& window) {
  if (!window.Session().Busy()) return;
  QEventLoop loop;
  const auto done =
      QObject::connect(&window.Session(), &ViewerSession::BusyChanged, &loop, [&loop](bool busy) {
        if (!busy) loop.quit();
      });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(done);
  QApplication::processEvents();  // the refreshed window painted
}

void BM_Open200MB(benchmark::State& state) {
  Logs& logs = SharedLogs();
  if (!logs.ok) {
    state.SkipWithError("cannot write the logs");
    return;
  }
  SilentDialogs dialogs;
  auto window = ShownWindow(dialogs, logs.dir.path());
  int slices = 0;
  QObject::connect(&window->Session(), &ViewerSession::LoadProgress, [&slices] { ++slices; });
  Pulse pulse;
  double held = 0;
  for (auto _ : state) {
    slices = 0;
    pulse.Start();
    const auto begin = Clock::now();
    window->OpenListedLogs({logs.large});
    RunUntilIdle(*window);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    held = std::max(held, pulse.HeldMs());
  }
  state.counters["MB"] = static_cast<double>(QFileInfo(logs.large).size()) / 1e6;
  state.counters["records"] = window->Loader().RecordCount();
  state.counters["slices"] = slices;
  state.counters["loop_held_ms"] = held;
}
BENCHMARK(BM_Open200MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CancelOpenOfManyLogs(benchmark::State& state) {
  Logs& logs = SharedLogs();
  if (!logs.ok) {
    state.SkipWithError("cannot write the logs");
    return;
  }
  SilentDialogs dialogs;
  auto window = ShownWindow(dialogs, logs.dir.path());
  window->OpenListedLogs({logs.small});
  RunUntilIdle(*window);
  window->View().SelectChannel(7);
  window->View().SetOverlaidChannel(12);
  window->Strip().Navigator()->setValue(42);

  // Cancelled on the loop's next turn once half of the set is read, as a user's Escape is.
  std::optional<Clock::time_point> cancelledAt;
  QObject::connect(
      &window->Session(), &ViewerSession::LoadProgress, [&](qint64 done, qint64 total) {
        if (cancelledAt || done * 2 < total) return;
        cancelledAt = Clock::now();
        QTimer::singleShot(0, window.get(), [&window] { window->Actions().CancelLoad->trigger(); });
      });
  Pulse pulse;
  double held = 0;
  double cancelMs = 0;
  bool restored = true;
  for (auto _ : state) {
    cancelledAt.reset();
    pulse.Start();
    const auto begin = Clock::now();
    window->OpenListedLogs(logs.set);
    RunUntilIdle(*window);
    const auto end = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    held = std::max(held, pulse.HeldMs());
    if (cancelledAt)
      cancelMs =
          std::max(cancelMs, std::chrono::duration<double, std::milli>(end - *cancelledAt).count());
    restored = restored && cancelledAt && window->Loader().RecordCount() == 100 &&
               window->View().SelectedChannel() == 7 && window->View().OverlaidChannel() == 12 &&
               window->View().Position() == 42 && window->Strip().Navigator()->value() == 42 &&
               window->Session().ChosenFiles() == QStringList{logs.small};
  }
  state.counters["MB"] =
      static_cast<double>(SetSize) * static_cast<double>(QFileInfo(logs.large).size()) / 1e6;
  state.counters["cancel_ms"] = cancelMs;
  state.counters["loop_held_ms"] = held;
  state.counters["restored"] = restored ? 1 : 0;
}
BENCHMARK(BM_CancelOpenOfManyLogs)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The benchmark needs no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shared.reset();
  return 0;
}
