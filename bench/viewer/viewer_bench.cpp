// Viewer speed at the store's full size: selecting a channel redraws the chart over 10000
// records (as bars, as a line, with an overlay, over reception time), stepping the navigator
// moves the chart's mark, and opening a 10000-record log (the post-load refresh included).

#include <cstdlib>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include "bench/viewer/bench_dialogs.h"
#include "tests/viewer/kiss_log_writer.h"
#include "viewer/channel_chart.h"
#include "viewer/chart_panel.h"
#include "viewer/main_window.h"
#include "viewer/record_strip.h"

namespace {

using kelvaron::MainWindow;
using kelvaron::bench::SilentDialogs;
using kelvaron::testing::KissLogWriter;

// Turns the window's loop until the load under way is done.
void WaitForLoad(const MainWindow& form) {
  while (form.Session().Busy()) QApplication::processEvents();
}

struct Bench {
  QTemporaryDir dir;
  SilentDialogs dialogs;
  QString log;
  std::unique_ptr<MainWindow> form;

  Bench() {
    KissLogWriter writer;
    for (int i = 0; i < kelvaron::RecordStore::Size; ++i) {
      if (i % 10 == 0) {
        const std::string time = "2014/05/10 " + std::to_string(10 + i / 3600 % 10) + ":" +
                                 std::to_string(10 + i / 60 % 50) + ":00.000 UTC;1;2;3";
        writer.TimeFrame(time);
      }
      writer.DataFrame(i, 0);
    }
    log = dir.filePath(QStringLiteral("full.kss"));
    writer.WriteTo(log);
    form = std::make_unique<MainWindow>(kelvaron::MainWindowOptions{dir.path(), &dialogs, {}});
    form->show();
    // The designed layout, as on a screen large enough for the window (the offscreen
    // screen is smaller and would make the grid scroll).
    form->FitToAvailableArea(QSize(4096, 4096));
    QApplication::processEvents();
    form->OpenListedLogs({log});
    WaitForLoad(*form);
  }
};

// Made on first use and destroyed in main before the application object.
std::unique_ptr<Bench> shared;

Bench& Shared() {
  if (!shared) shared = std::make_unique<Bench>();
  return *shared;
}

struct ChartView {
  bool Bars = true;
  bool TimeAxis = false;
  bool Overlay = false;
};

// Selecting channels in turn, each time until the chart has been redrawn: SelectChannel
// queues the replot, and processing the pending events performs it and paints the window.
// With an overlay, channel 19 stays selected and each step draws another channel over it
// (a Ctrl+click), which redraws both series.
void SelectChannels(benchmark::State& state, ChartView view) {
  Bench& bench = Shared();
  MainWindow& form = *bench.form;
  form.Chart().BarsBox()->setChecked(view.Bars);
  form.Chart().TimeAxisBox()->setChecked(view.TimeAxis);
  form.Chart().ApplyTimeAxisBox();
  int replots = 0;
  const auto connection =
      QObject::connect(form.Chart().Plot(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
  int channel = 0;
  if (view.Overlay)
    form.View().SelectChannel(kelvaron::ChannelIndex(kelvaron::Channel::SYSTEM_OS_PRCT));
  for (auto _ : state) {
    if (view.Overlay) {
      form.View().SetOverlaidChannel(
          channel == kelvaron::ChannelIndex(kelvaron::Channel::SYSTEM_OS_PRCT) ? 0 : channel);
    } else {
      form.View().SelectChannel(channel);
    }
    QApplication::processEvents();
    channel = (channel + 1) % kelvaron::ChannelCount;
  }
  QObject::disconnect(connection);
  state.counters["records"] = form.Chart().Plot()->RowCount();
  state.counters["width_px"] = form.Chart().Plot()->width();
  state.counters["time_axis"] = form.Chart().Plot()->ShowsTime() ? 1 : 0;
  state.counters["overlay"] = form.Chart().Plot()->HasOverlay() ? 1 : 0;
  state.counters["replots_per_select"] =
      static_cast<double>(replots) / static_cast<double>(state.iterations());
  form.View().SelectChannel(0);
  form.Chart().BarsBox()->setChecked(true);
  form.Chart().TimeAxisBox()->setChecked(false);
  form.Chart().ApplyTimeAxisBox();
}

// The chart of one channel over 10000 records, drawn at the panel's size as bars.
void BM_SelectChannel10000(benchmark::State& state) {
  SelectChannels(state, {});
}
BENCHMARK(BM_SelectChannel10000)->Unit(benchmark::kMillisecond);

// The same as a line ("B" clear).
void BM_SelectChannel10000Line(benchmark::State& state) {
  SelectChannels(state, {.Bars = false});
}
BENCHMARK(BM_SelectChannel10000Line)->Unit(benchmark::kMillisecond);

// Bars with a second channel drawn over them on the right-hand axis.
void BM_SelectChannel10000Overlay(benchmark::State& state) {
  SelectChannels(state, {.Overlay = true});
}
BENCHMARK(BM_SelectChannel10000Overlay)->Unit(benchmark::kMillisecond);

// Bars over reception time ("UTC" ticked).
void BM_SelectChannel10000Time(benchmark::State& state) {
  SelectChannels(state, {.TimeAxis = true});
}
BENCHMARK(BM_SelectChannel10000Time)->Unit(benchmark::kMillisecond);

// The heaviest view: a line over reception time with an overlay.
void BM_SelectChannel10000TimeLineOverlay(benchmark::State& state) {
  SelectChannels(state, {.Bars = false, .TimeAxis = true, .Overlay = true});
}
BENCHMARK(BM_SelectChannel10000TimeLineOverlay)->Unit(benchmark::kMillisecond);

// Stepping the navigator: the grid shows the next record and the chart's mark follows,
// repainting only the mark's layer.
void BM_StepRecord10000(benchmark::State& state) {
  Bench& bench = Shared();
  MainWindow& form = *bench.form;
  form.View().SelectChannel(kelvaron::ChannelIndex(kelvaron::Channel::SYSTEM_OS_PRCT));
  QApplication::processEvents();
  int replots = 0;
  const auto connection =
      QObject::connect(form.Chart().Plot(), &QCustomPlot::afterReplot, [&replots] { ++replots; });
  int position = 1;
  for (auto _ : state) {
    position = position % form.Loader().RecordCount() + 1;
    form.Strip().Navigator()->setValue(position);
    QApplication::processEvents();
  }
  QObject::disconnect(connection);
  state.counters["records"] = form.Chart().Plot()->RowCount();
  state.counters["full_replots_per_step"] =
      static_cast<double>(replots) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StepRecord10000)->Unit(benchmark::kMillisecond);

// One Open of a 10000-record log, from the file to the refreshed window.
void BM_Open10000(benchmark::State& state) {
  Bench& bench = Shared();
  for (auto _ : state) {
    bench.form->OpenListedLogs({bench.log});
    WaitForLoad(*bench.form);
    QApplication::processEvents();  // the chart's redraw after the refresh
  }
  state.counters["records"] = bench.form->Loader().RecordCount();
}
BENCHMARK(BM_Open10000)->Unit(benchmark::kMillisecond);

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
