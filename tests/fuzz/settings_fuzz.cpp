// libFuzzer target: arbitrary bytes as conf.ini.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty result means every invariant held; any other text names the broken one, and aborting
  // makes libFuzzer report this input as a crash.
  const std::string broken = kelvaron::fuzz::CheckSettings({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "broken invariant: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
