#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in BUILD_DIR and replays each one's
# seed corpus plus the crafted files of tests/data once (-runs=0).
# Usage: scripts/fuzz-replay.sh BUILD_DIR [extra libFuzzer arguments]
# To fuzz for real: BUILD_DIR/fuzz/fuzz_load_png -max_total_time=600 NEWDIR fuzz/corpus/png
# (the round trip: BUILD_DIR/fuzz/fuzz_roundtrip -max_total_time=600 NEWDIR fuzz/corpus/png)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [libFuzzer arguments]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=(fuzz_load_png fuzz_load_jpeg fuzz_load_bmp fuzz_load_tiff)
cmake --build "$build" -j2 --target "${targets[@]}" fuzz_roundtrip
status=0
for t in "${targets[@]}"; do
  format=${t#fuzz_load_}
  echo "== $t"
  if ! ASAN_OPTIONS=${ASAN_OPTIONS:-} "$build/fuzz/$t" -runs=0 -rss_limit_mb=2048 -timeout=10 "$@" \
      "$root/fuzz/corpus/$format" "$root/tests/data/hostile" 2>"$build/fuzz/$t.log"; then
    echo "FAILED: $t (see $build/fuzz/$t.log)"
    tail -30 "$build/fuzz/$t.log"
    status=1
  else
    grep -E "^INFO: seed corpus|Done [0-9]+ runs" "$build/fuzz/$t.log" || true
  fi
done
echo "== fuzz_roundtrip"
if ! ASAN_OPTIONS=${ASAN_OPTIONS:-} "$build/fuzz/fuzz_roundtrip" -runs=0 -rss_limit_mb=2048 -timeout=30 "$@" \
    "$root/fuzz/corpus/png" "$root/fuzz/corpus/jpeg" "$root/fuzz/corpus/bmp" "$root/fuzz/corpus/tiff" \
    "$root/tests/data/hostile" 2>"$build/fuzz/fuzz_roundtrip.log"; then
  echo "FAILED: fuzz_roundtrip (see $build/fuzz/fuzz_roundtrip.log)"
  tail -30 "$build/fuzz/fuzz_roundtrip.log"
  status=1
else
  grep -E "^INFO: seed corpus|Done [0-9]+ runs" "$build/fuzz/fuzz_roundtrip.log" || true
fi
exit $status
