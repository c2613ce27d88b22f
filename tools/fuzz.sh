#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs each for its share of
# SECONDS (default 60). Ends non-zero when a target finds a crash or a broken invariant; the
# input is left in build-fuzz/findings/; once the cause is fixed, copy it into
# tests/fuzz/regressions/<target>/ so that fuzz_replay_tests keeps it fixed. Extra libFuzzer
# flags may come in FUZZ_FLAGS.
#   tools/fuzz.sh 30                 the short run of ./test.sh
#   tools/fuzz.sh 12600              30 minutes for each of the seven targets, in turn
#   FUZZ_TARGETS=satnogs tools/fuzz.sh 1800   one target for 30 minutes
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
read -r -a targets <<<"${FUZZ_TARGETS:-load split satnogs binary_times live settings limits}"
build=build-fuzz

cmake -S tests/fuzz/libfuzzer -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++}" >/dev/null
cmake --build "$build" -j2 >/dev/null

share=$((seconds / ${#targets[@]}))
((share > 0)) || share=1
mkdir -p "$build/findings"
status=0
for t in "${targets[@]}"; do
  # New inputs go into the first folder; the committed seeds and regressions are read only.
  mkdir -p "$build/corpus/$t"
  echo "fuzz: $t for ${share}s"
  inputs=("$build/corpus/$t")
  # The split target starts from the load target's seeds: the same kind of input.
  for seeds in "tests/fuzz/corpus/$t" $([ "$t" = split ] && echo tests/fuzz/corpus/load); do
    [ -d "$seeds" ] && inputs+=("$seeds")
  done
  # The regression folder exists only once a finding has been kept.
  [ -d "tests/fuzz/regressions/$t" ] && inputs+=("tests/fuzz/regressions/$t")
  # shellcheck disable=SC2086
  if ! "$build/${t}_fuzz" "${inputs[@]}" \
      -max_total_time="$share" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$t-" ${FUZZ_FLAGS:-} 2>"$build/$t.log"; then
    echo "fuzz: $t FAILED, see $build/$t.log and $build/findings/" >&2
    tail -n 40 "$build/$t.log" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$build/$t.log" || true
done
exit "$status"
