// kelvaron-decode as a script runs it, whole process: JSON Lines against the table of the same
// 10000-record log, both written to a file. JSON Lines are meant to cost no more than 1.5
// times the table; BM_JsonLinesOverTable runs both in turn and reports the ratio.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

// A station's log: a reception-time frame before every mission frame, telemetry that varies.
const std::string& Log() {
  static const test::TempDir dir;
  static const std::string path = [] {
    test::KissLog log;
    std::uint32_t state = 12345;
    for (int i = 0; i < 10000; ++i) {
      char time[64];
      std::snprintf(time, sizeof time, "2014/05/10 %02d:%02d:%02d.%03d UTC;%d;-87;%d",
                    (i / 3600) % 24, (i / 60) % 60, i % 60, i % 1000, i % 700 - 350, i);
      log.Time(time);
      test::Telemetry t;
      for (auto& b : t.Bytes) {
        state = state * 1664525U + 1013904223U;
        b = static_cast<std::uint8_t>(state >> 24);
      }
      t.Slot(19) = i % 2 == 0 ? 0 : 255;
      log.Mission(t);
    }
    const std::string file = dir / "pass.kss";
    log.WriteTo(file);
    return file;
  }();
  return path;
}

const std::string& OutputFolder() {
  static const test::TempDir dir;
  static const std::string path = dir.Path().string();
  return path;
}

// One run of the tool with the export option; its seconds, or a negative value on failure.
double RunTool(const std::string& option) {
  const auto start = std::chrono::steady_clock::now();
  test::ChildProcess tool(KELVARON_DECODE, {option + "=" + OutputFolder() + "/out", Log()},
                          {{-1, "/dev/null"}, {-1, "/dev/null"}, {-1, "/dev/null"}});
  if (tool.Wait(std::chrono::seconds(60)) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void RunExport(benchmark::State& state, const std::string& option) {
  Log();
  for (auto _ : state) {
    const double seconds = RunTool(option);
    if (seconds < 0) {
      state.SkipWithError("kelvaron-decode failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["records"] = 10000;
}

void BM_TableWholeProcess(benchmark::State& state) {
  RunExport(state, "--table");
}
BENCHMARK(BM_TableWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JsonLinesWholeProcess(benchmark::State& state) {
  RunExport(state, "--jsonl");
}
BENCHMARK(BM_JsonLinesWholeProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both in turn, so that the machine's load weighs on them alike; "ratio" is the JSON Lines'
// time over the table's (the target: at most 1.5).
void BM_JsonLinesOverTable(benchmark::State& state) {
  Log();
  double table = 0;
  double json = 0;
  for (auto _ : state) {
    const double t = RunTool("--table");
    const double j = RunTool("--jsonl");
    if (t < 0 || j < 0) {
      state.SkipWithError("kelvaron-decode failed");
      break;
    }
    table += t;
    json += j;
    state.SetIterationTime(t + j);
  }
  if (table > 0) {
    state.counters["table_ms"] = 1000 * table / static_cast<double>(state.iterations());
    state.counters["jsonl_ms"] = 1000 * json / static_cast<double>(state.iterations());
    state.counters["ratio"] = json / table;
  }
}
BENCHMARK(BM_JsonLinesOverTable)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvaron
