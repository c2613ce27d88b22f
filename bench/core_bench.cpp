// Speed of the core paths: loading logs, the CSV export, the table and JSON Lines, and the
// display form of a value.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "export/csv_export.h"
#include "export/jsonl.h"
#include "export/table_csv.h"
#include "loader/log_files.h"
#include "telemetry/value_format.h"
#include "tests/support/test_logs.h"

namespace kelvaron {
namespace {

// A log like a receiving station's: a reception-time frame before every mission frame, and
// telemetry that varies, so that escapes turn up now and then.
test::KissLog MakeLog(int missionFrames) {
  test::KissLog log;
  std::uint32_t state = 12345;
  for (int i = 0; i < missionFrames; ++i) {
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
  return log;
}

const test::TempDir& Dir() {
  static const test::TempDir dir;
  return dir;
}

void BM_LoadLogFile(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const std::string path = Dir() / ("load" + std::to_string(frames) + ".kss");
  const test::KissLog log = MakeLog(frames);
  log.WriteTo(path);
  LoadRun loader;
  for (auto _ : state) {
    loader.BeginOpen();
    LoadLogFile(loader, path);
    benchmark::DoNotOptimize(loader.RecordCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.Data().size()));
  state.counters["records"] = loader.RecordCount();
}
BENCHMARK(BM_LoadLogFile)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A 200 MB log of distinct frames (about 690000 mission frames, far beyond the store): the
// reader, the source check, the duplicate check and the unit mark run for every frame.
void BM_LoadLogFile200MB(benchmark::State& state) {
  constexpr std::size_t Target = 200'000'000;
  const std::size_t perFrame = MakeLog(1000).Data().size() / 1000;
  const test::KissLog log = MakeLog(static_cast<int>(Target / perFrame));
  const std::string path = Dir() / "load200mb.kss";
  log.WriteTo(path);
  LoadRun loader;
  loader.SetDropDuplicates(state.range(0) != 0);
  for (auto _ : state) {
    loader.BeginOpen();
    const LoadResult r = LoadLogFile(loader, path);
    if (!r.Error.empty()) state.SkipWithError(r.Error.c_str());
    benchmark::DoNotOptimize(loader.RecordCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(log.Data().size()));
  state.counters["frames dropped"] = static_cast<double>(loader.DroppedFrames());
  std::filesystem::remove(path);
}
// The reader alone over the same bytes in memory, and the whole load without the file reads.
const test::KissLog& Log200MB() {
  static const test::KissLog log = [] {
    const std::size_t perFrame = MakeLog(1000).Data().size() / 1000;
    return MakeLog(static_cast<int>(200'000'000 / perFrame));
  }();
  return log;
}

void BM_KissReader200MB(benchmark::State& state) {
  struct Count : FrameSink {
    std::int64_t Frames = 0;
    bool OnKissFrame(const KissReader&, FrameEnd) override {
      ++Frames;
      return true;
    }
  } sink;
  const auto& bytes = Log200MB().Data();
  KissReader reader;
  for (auto _ : state) {
    reader.Feed(bytes, sink);
    reader.Finish(sink);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_KissReader200MB)->Unit(benchmark::kMillisecond);

void BM_LoadLogBytes200MB(benchmark::State& state) {
  const auto& bytes = Log200MB().Data();
  LoadRun loader;
  for (auto _ : state) {
    loader.BeginOpen();
    LoadLogBytes(loader, bytes);
    benchmark::DoNotOptimize(loader.RecordCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadLogBytes200MB)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_LoadLogFile200MB)
    ->ArgName("drop_duplicates")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();  // a large log is read ahead on a second thread: the wall time counts

void BM_FormatCsv10000(benchmark::State& state) {
  LoadRun loader;
  LoadLogBytes(loader, MakeLog(RecordStore::Size).Data());
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatCsv(loader.Records(), loader.RecordCount(), '.'));
  }
}
BENCHMARK(BM_FormatCsv10000)->Unit(benchmark::kMillisecond);

void BM_ExportCsvFile10000(benchmark::State& state) {
  LoadRun loader;
  LoadLogBytes(loader, MakeLog(RecordStore::Size).Data());
  const std::string log = Dir() / "export.kss";
  for (auto _ : state) {
    const ExportResult r = ExportCsvFile(log, loader.Records(), loader.RecordCount(), ',');
    if (!r.Written()) state.SkipWithError(r.Error.c_str());
  }
}
BENCHMARK(BM_ExportCsvFile10000)->Unit(benchmark::kMillisecond);

// The same export over the sample logs' telemetry (loaded again and again up to 10000
// records): realistic values, which are shorter than those of random fields.
void BM_ExportCsvFileSamples10000(benchmark::State& state) {
  LoadRun loader;
  loader.BeginOpen();
  const std::string samples = KELVARON_SAMPLES;
  while (loader.RecordCount() < RecordStore::Size) {
    const int before = loader.RecordCount();
    LoadListedFiles(loader, {samples + "/pass1.kss", samples + "/pass2.kss"});
    if (loader.RecordCount() == before) {
      state.SkipWithError("the sample logs hold no records");
      return;
    }
  }
  const std::string log = Dir() / "samples.kss";
  for (auto _ : state) {
    const ExportResult r = ExportCsvFile(log, loader.Records(), loader.RecordCount(), '.');
    if (!r.Written()) state.SkipWithError(r.Error.c_str());
  }
}
BENCHMARK(BM_ExportCsvFileSamples10000)->Unit(benchmark::kMillisecond);

// The table and JSON Lines of 10000 records, formatted and then also written: JSON Lines
// carries every channel's name on every line, so its text is about five times the table's;
// kelvaron-decode --jsonl should take at most 1.5 times as long as --table, which is why
// JSON Lines go to their file in pieces (StreamJsonLines) rather than as one 50 MB string.
const LoadRun& Loaded10000() {
  static const LoadRun* const loader = [] {
    auto* run = new LoadRun;  // lives as long as the benchmark
    LoadLogBytes(*run, MakeLog(RecordStore::Size).Data());
    return run;
  }();
  return *loader;
}

void BM_FormatTableCsv10000(benchmark::State& state) {
  const LoadRun& loader = Loaded10000();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = FormatTableCsv(loader.Records(), loader.RecordCount());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_FormatTableCsv10000)->Unit(benchmark::kMillisecond);

void BM_FormatJsonLines10000(benchmark::State& state) {
  const LoadRun& loader = Loaded10000();
  const std::vector<int> all = RecordRange(1, loader.RecordCount());
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = FormatJsonLines(loader.Records(), all);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_FormatJsonLines10000)->Unit(benchmark::kMillisecond);

// One record's line as a live session streams it.
void BM_AppendJsonLine(benchmark::State& state) {
  const LoadRun& loader = Loaded10000();
  std::string line;
  int n = 1;
  for (auto _ : state) {
    line.clear();
    AppendJsonLine(line, n, loader.Records()[n]);
    benchmark::DoNotOptimize(line.data());
    n = n % loader.RecordCount() + 1;
  }
}
BENCHMARK(BM_AppendJsonLine);

void BM_WriteTableCsv10000(benchmark::State& state) {
  const LoadRun& loader = Loaded10000();
  const std::string path = Dir() / "table10000.csv";
  for (auto _ : state) {
    const ExportResult r =
        WriteExport(path, FormatTableCsv(loader.Records(), loader.RecordCount()), InputFiles{});
    if (!r.Written()) state.SkipWithError(r.Error.c_str());
  }
}
BENCHMARK(BM_WriteTableCsv10000)->Unit(benchmark::kMillisecond);

void BM_WriteJsonLines10000(benchmark::State& state) {
  const LoadRun& loader = Loaded10000();
  const std::vector<int> all = RecordRange(1, loader.RecordCount());
  const std::string path = Dir() / "records10000.jsonl";
  for (auto _ : state) {
    const ExportResult r = WriteExport(
        path,
        [&](const PutPiece& put) { StreamJsonLines(loader.Records(), all, AllChannels, {}, put); },
        InputFiles{});
    if (!r.Written()) state.SkipWithError(r.Error.c_str());
  }
}
BENCHMARK(BM_WriteJsonLines10000)->Unit(benchmark::kMillisecond);

void BM_FormatChannelValue(benchmark::State& state) {
  LoadRun loader;
  LoadLogBytes(loader, MakeLog(64).Data());
  std::size_t i = 0;
  for (auto _ : state) {
    const int ch = static_cast<int>(i % ChannelCount);
    const int n = static_cast<int>(1 + (i / ChannelCount) % 64);
    benchmark::DoNotOptimize(
        FormatChannelValue(ch, loader.Records()[n].Values[static_cast<std::size_t>(ch)], '.'));
    ++i;
  }
}
BENCHMARK(BM_FormatChannelValue);

}  // namespace
}  // namespace kelvaron
