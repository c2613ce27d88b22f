// Speed of the limits: every record of a full store evaluated against the example limits
// (dist/limits.ini), as the window does for its grid and kelvaron-decode for --check-limits.
// The records come from the generator's spacecraft model, so values leave their limits as
// often as a real log's do.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "limits/limits_file.h"
#include "limits/limits_text.h"
#include "loader/log_files.h"
#include "tests/support/test_logs.h"
#include "tools/genlog/log_writer.h"

namespace kelvaron {
namespace {

// A full store of 10000 records from the generator, loaded once.
const LoadRun& FullStore() {
  static const LoadRun* const loader = [] {
    const test::TempDir dir;
    const std::string path = dir / "full.kss";
    genlog::Options opt;
    opt.Frames = RecordStore::Size;
    opt.Seed = 3;
    opt.Passes = 40;
    opt.OthersPercent = 0;
    opt.Out = path;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return static_cast<LoadRun*>(nullptr);
    genlog::LogOutput out(file, path);
    genlog::WriteLog(opt, out);
    out.Flush();
    std::fclose(file);
    auto* load = new LoadRun;  // lives as long as the benchmark
    load->BeginOpen();
    LoadLogFile(*load, path);
    return load;
  }();
  return *loader;
}

const LimitsTable& ExampleLimits() {
  static const LimitsTable table = ReadLimitsFile(KELVARON_DIST "/limits.ini").Table;
  return table;
}

// Every channel with limits: the worst case, far more than any limits file needs.
LimitsTable EveryChannelLimited() {
  LimitsTable table;
  for (int c = 0; c < ChannelCount; ++c) {
    ChannelLimits limits;
    if (IsFlagChannel(c)) {
      limits.Alarm = 1;
    } else {
      limits.RedLow = -1000;
      limits.YellowLow = 0;
      limits.YellowHigh = 100;
      limits.RedHigh = 1000;
    }
    table.Set(c, limits);
  }
  return table;
}

void EvaluateStore(benchmark::State& state, const LimitsTable& table) {
  const LoadRun& loader = FullStore();
  if (loader.RecordCount() != RecordStore::Size) {
    state.SkipWithError("the generated log did not fill the store");
    return;
  }
  const RecordStore& records = loader.Records();
  LimitStates states;
  LimitCounts total;
  for (auto _ : state) {
    total = {};
    for (int n = 1; n <= RecordStore::Size; ++n) {
      const LimitCounts counts = table.Evaluate(records[n].Values, states);
      total.Yellow += counts.Yellow;
      total.Red += counts.Red;
      benchmark::DoNotOptimize(states.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * RecordStore::Size);
  state.counters["channels with limits"] = table.LimitedChannelCount();
  state.counters["yellow values"] = total.Yellow;
  state.counters["red values"] = total.Red;
}

void BM_EvaluateExampleLimits(benchmark::State& state) {
  EvaluateStore(state, ExampleLimits());
}
BENCHMARK(BM_EvaluateExampleLimits)->Unit(benchmark::kMillisecond);

void BM_EvaluateEveryChannelLimited(benchmark::State& state) {
  EvaluateStore(state, EveryChannelLimited());
}
BENCHMARK(BM_EvaluateEveryChannelLimited)->Unit(benchmark::kMillisecond);

// The --check-limits lines of the whole store with the example limits.
void BM_CheckLimitLines(benchmark::State& state) {
  const LoadRun& loader = FullStore();
  const LimitsTable& table = ExampleLimits();
  LimitStates states;
  std::string out;
  for (auto _ : state) {
    out.clear();
    int lines = 0;
    for (int n = 1; n <= loader.RecordCount(); ++n) {
      if (table.Evaluate(loader.Records()[n].Values, states).Total() == 0) continue;
      lines += AppendLimitLines(out, n, loader.Records()[n], states, table, '.');
    }
    benchmark::DoNotOptimize(out.data());
    state.counters["lines"] = lines;
  }
}
BENCHMARK(BM_CheckLimitLines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaron
