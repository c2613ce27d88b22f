#!/usr/bin/env bash
# Checks that our sources are formatted by the committed .clang-format, then runs clang-tidy
# with the committed .clang-tidy (warnings are errors) over our sources: the
# core, the command-line tool, the tools and, when it is built, the viewer. Uses the
# compile_commands.json of build-hard, configured here; generated files (moc, uic) live in
# the build folder and are left out. Ends non-zero on any warning.
#   tools/tidy.sh                  everything
#   TIDY_VIEWER=OFF tools/tidy.sh  without the viewer (no Qt needed)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Formatting first: it is quick and names the files to run clang-format -i on.
mapfile -t sources < <(git ls-files '*.cpp' '*.h' | grep -E '^(base|loader|telemetry|export|config|limits|live|sharing|cli|tools|viewer|app|tests|bench)/')
clang-format --dry-run --Werror "${sources[@]}"

build=${TIDY_BUILD:-build-hard}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DKELVARON_BUILD_VIEWER="${TIDY_VIEWER:-ON}" >/dev/null
# Generated headers (ui_*.h, moc) must exist before the viewer's sources can be checked.
if [ "${TIDY_VIEWER:-ON}" = ON ]; then
  cmake --build "$build" -j2 >/dev/null
fi

tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
"$tidy" -quiet -j 2 -p "$build" \
  "^$root/(base|loader|telemetry|export|config|limits|live|sharing|cli|tools|viewer|app)/.*\.cpp\$" 2>&1 |
  grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' |
  sed -E "s/\x1b\\[[0-9;]*m//g" | tee "$build/tidy.log"
# run-clang-tidy ends non-zero when a file has an error; warnings are errors here.
! grep -q -E '(warning|error): ' "$build/tidy.log"
