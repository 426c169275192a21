#!/usr/bin/env bash
# Makes resources/screenshot.png: the editor on a private Xvfb.
# Usage: scripts/screenshot.sh [path-to-velmora]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build-release/velmora}
[ -x "$bin" ] || { echo "build the editor first (scripts/run.sh builds $bin)"; exit 1; }
n=$(for i in $(seq 60 99); do [ -e /tmp/.X$i-lock ] || { echo $i; break; }; done)
Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$bin" &
app=$!
id=$(xdotool search --sync --onlyvisible --name '^Velmora')
sleep 1
eval "$(xdotool getwindowgeometry --shell "$id")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" resources/screenshot.png
echo "wrote resources/screenshot.png (${WIDTH}x${HEIGHT})"
