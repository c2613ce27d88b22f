#!/usr/bin/env bash
# Builds the core, the command-line tool and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the tests there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARON_SANITIZE=ON \
  -DKELVARON_BUILD_VIEWER=OFF -DKELVARON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2

# Leaks count as failures too; UBSan stops at the first report (-fno-sanitize-recover).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2
