#!/usr/bin/env bash
# Runs the tests again under the sanitizers. Any report fails the run.
#  - build-asan: everything but the benchmarks (core, command-line tool, live code, viewer and
#    all their tests) with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer;
#  - build-tsan: the live paths (KISS TCP session, record log, follower, the window's live
#    controller and its socket notifier, the sharing forwarder and its worker thread) and
#    their tests with ThreadSanitizer.
# Optimised lightly and with line tables only: the reports keep file and line, the builds
# stay quick.
set -euo pipefail
cd "$(dirname "$0")/.."

configure() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DKELVARON_WERROR=ON \
    -DKELVARON_SANITIZE="$2" -DKELVARON_BUILD_VIEWER=ON -DKELVARON_BUILD_BENCH=OFF >/dev/null
}
export QT_QPA_PLATFORM=offscreen

echo "sanitize: AddressSanitizer and UndefinedBehaviorSanitizer, every test"
configure build-asan address,undefined
cmake --build build-asan -j"$(nproc)"
# Leaks count as failures too; UBSan stops at the first report (-fno-sanitize-recover).
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)"

echo "sanitize: ThreadSanitizer, the live tests"
configure build-tsan thread
cmake --build build-tsan -j"$(nproc)" --target live_tests viewer_live_tests kelvaron-decode \
  sharing_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -L live
