// kelvaron-decode over large generated logs. The store holds 10000 records and the log is read
// through one fixed block, so the peak resident memory must not grow with the log, and the
// time should grow in proportion to its size (bytes_per_second about constant).
//
//   build/bench/scale/scale_bench                       64 MB, 256 MB and 1 GB
//   build/bench/scale/scale_bench --benchmark_filter=/1024
//
// The logs are written by kelvaron-genlog into $KELVARON_SCALE_DIR (default /tmp) on first use
// and deleted at the end. Counters: peak_rss_mb of the decoder (from wait4) and log_mb.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A generated mission frame with its time frame and the occasional other station's packet
// takes about 297 bytes.
constexpr double BytesPerFrame = 296.6;

struct ChildRun {
  int Status = -1;
  double Seconds = 0;
  long PeakRssKb = 0;
};

ChildRun Run(const std::vector<std::string>& args, const char* stdoutPath) {
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The output is not measured; the decoder's warning about dropped frames is expected.
    if (std::freopen(stdoutPath, "w", stdout) == nullptr ||
        std::freopen("/dev/null", "w", stderr) == nullptr) {
      ::_exit(127);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
    run.Status = WEXITSTATUS(status);
    run.PeakRssKb = usage.ru_maxrss;
  }
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

fs::path ScaleDir() {
  const char* dir = std::getenv("KELVARON_SCALE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path("/tmp");
}

// Logs made so far, by size in MB; removed when the program ends.
std::map<int, fs::path>& Logs() {
  static std::map<int, fs::path> logs;
  return logs;
}

const fs::path* LogOfSize(int megabytes) {
  auto& logs = Logs();
  if (auto it = logs.find(megabytes); it != logs.end()) return &it->second;
  const fs::path path = ScaleDir() / ("kelvaron-scale-" + std::to_string(::getpid()) + "-" +
                                      std::to_string(megabytes) + "mb.kss");
  const auto frames =
      static_cast<long long>(static_cast<double>(megabytes) * 1024 * 1024 / BytesPerFrame);
  const ChildRun gen = Run({KELVARON_GENLOG, "--frames", std::to_string(frames), "--passes", "500",
                            "--seed", "7", path.string()},
                           "/dev/null");
  if (gen.Status != 0) return nullptr;
  return &(logs[megabytes] = path);
}

void DecodeLargeLog(benchmark::State& state) {
  const int megabytes = static_cast<int>(state.range(0));
  const fs::path* log = LogOfSize(megabytes);
  if (log == nullptr) {
    state.SkipWithError("kelvaron-genlog could not write the log (disk space?)");
    return;
  }
  const auto bytes = static_cast<double>(fs::file_size(*log));
  long peakKb = 0;
  for (auto _ : state) {
    const ChildRun run = Run({KELVARON_DECODE, "--quiet", log->string()}, "/dev/null");
    if (run.Status != 0) {
      state.SkipWithError("kelvaron-decode failed");
      return;
    }
    state.SetIterationTime(run.Seconds);
    peakKb = std::max(peakKb, run.PeakRssKb);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["log_mb"] = bytes / (1024 * 1024);
  state.counters["peak_rss_mb"] = static_cast<double>(peakKb) / 1024;
}
BENCHMARK(DecodeLargeLog)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [size, path] : Logs()) {
    std::error_code ec;
    fs::remove(path, ec);
  }
  return 0;
}
