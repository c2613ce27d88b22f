#!/usr/bin/env bash
# Installs what is missing, builds, and shows the bundled sample: in the viewer when a
# display is there, otherwise as a decode summary on the terminal.
set -euo pipefail
cd "$(dirname "$0")"

tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKELVARON_BUILD_VIEWER=ON -DKELVARON_BUILD_TESTS=ON -DKELVARON_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"

shopt -s nullglob
samples=(samples/*.kss)
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/app/kelvaron ] && ((${#samples[@]})); then
  exec build/app/kelvaron "${samples[@]}"
fi
exec build/cli/kelvaron-decode "${samples[@]}"
