#!/usr/bin/env bash
# Prints what opening each bad file costs: the crafted files of
# tests/data/hostile, pictures whose headers claim more pixels than their
# data holds, truncated pictures of each format, an empty and a text file,
# and a 15800 x 15800 white page as an arithmetic-coded JPEG of a few
# hundred bytes (which is rightly opened). One line per file: what the open
# did, wall time, peak resident memory of the process that opened it.
# Usage: scripts/hostile-figures.sh [build-dir]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
if [ ! -x "$build/bench/bench_hostile" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMORA_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target bench_hostile >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/bench_hostile" --craft "$work"
convert -size 2000x1500 plasma:fractal -seed 7 "$work/photo.png"
for ext in png jpg bmp tif; do
  [ "$ext" = png ] || convert "$work/photo.png" "$work/photo.$ext"
  size=$(stat -c %s "$work/photo.$ext")
  head -c $((size / 2)) "$work/photo.$ext" >"$work/truncated-half.$ext"
done
: >"$work/empty.png"
echo "not a picture at all, only words" >"$work/text.jpg"
{ printf 'P6\n15800 15800\n255\n'; head -c $((15800 * 15800 * 3)) /dev/zero | tr '\0' '\377'; } |
  cjpeg -arithmetic >"$work/white-15800x15800-arithmetic.jpg"
echo "white page: $(stat -c %s "$work/white-15800x15800-arithmetic.jpg") bytes"

"$build/bench/bench_hostile" tests/data/hostile/* "$work"/claims-* "$work"/truncated-* \
  "$work/empty.png" "$work/text.jpg" "$work/white-15800x15800-arithmetic.jpg"
