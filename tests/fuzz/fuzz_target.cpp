// libFuzzer entry point of every target: the build names the target's check in
// KELVARON_FUZZ_CHECK. A broken invariant aborts, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = kelvaron::fuzz::KELVARON_FUZZ_CHECK({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "broken invariant: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
