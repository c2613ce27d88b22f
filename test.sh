#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVARON_BUILD_VIEWER=ON \
  -DKELVARON_BUILD_TESTS=ON -DKELVARON_BUILD_BENCH=ON -DKELVARON_WERROR=ON
cmake --build build -j"$(nproc)"

# Formatting and clang-tidy over our sources, with the compile commands of that build.
TIDY_BUILD=build tools/tidy.sh
tools/package_check.sh build  # launcher, metainfo, man pages, install, and the .deb under lintian

# The core under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run.
tools/sanitize.sh
tools/fuzz.sh 30

# Last, every test of the main build: core, faults, fuzz inputs and the viewer.
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$(nproc)"
