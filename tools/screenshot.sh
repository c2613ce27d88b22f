#!/usr/bin/env bash
# Takes docs/screenshot.png: the viewer on the sample logs on a virtual X display (Xvfb).
# Usage: tools/screenshot.sh [output.png]   (KELVARON_BIN overrides build/app/kelvaron)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh xvfb x11-utils imagemagick

bin=${KELVARON_BIN:-build/app/kelvaron}
out=${1:-docs/screenshot.png}
title="KELVARON Telemetry Decoder"
shopt -s nullglob
logs=(samples/*.kss)
[ -x "$bin" ] || { echo "no viewer at $bin; build it first" >&2; exit 1; }
((${#logs[@]})) || { echo "no samples/*.kss to show" >&2; exit 1; }

# The first free display number from 99 up.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$bin" "${logs[@]}" &
app_pid=$!

# Wait for the window, then give the load and the first paint a moment.
geometry=
for _ in $(seq 100); do
  if info=$(xwininfo -name "$title (KGS)" 2>/dev/null); then
    x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    geometry="${w}x${h}+${x}+${y}"
    break
  fi
  sleep 0.1
done
[ -n "$geometry" ] || { echo "the viewer window did not appear" >&2; exit 1; }
sleep "${KELVARON_SETTLE:-3}"

mkdir -p "$(dirname "$out")"
import -window root -crop "$geometry" +repage "$out"
echo "wrote $out ($geometry)"
