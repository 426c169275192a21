#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in BUILD_DIR and replays the seed
# corpus of every format plus the crafted files of tests/data once (-runs=0).
# Usage: scripts/fuzz-replay.sh BUILD_DIR [extra libFuzzer arguments]
# To fuzz for real: BUILD_DIR/fuzz/fuzz_load -max_total_time=600 NEWDIR fuzz/corpus/png
# (one format's decoder only: VELMORA_FUZZ_FORMAT=PNG BUILD_DIR/fuzz/fuzz_load ...;
# the round trip: BUILD_DIR/fuzz/fuzz_roundtrip -max_total_time=600 NEWDIR fuzz/corpus/png)
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [libFuzzer arguments]}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=(fuzz_load fuzz_roundtrip)
cmake --build "$build" -j2 --target "${targets[@]}"
corpus=("$root"/fuzz/corpus/* "$root/tests/data/hostile")
status=0
for t in "${targets[@]}"; do
  echo "== $t"
  timeout=10
  [ "$t" = fuzz_roundtrip ] && timeout=30
  if ! ASAN_OPTIONS=${ASAN_OPTIONS:-} "$build/fuzz/$t" -runs=0 -rss_limit_mb=2048 -timeout=$timeout "$@" \
      "${corpus[@]}" 2>"$build/fuzz/$t.log"; then
    echo "FAILED: $t (see $build/fuzz/$t.log)"
    tail -30 "$build/fuzz/$t.log"
    status=1
  else
    grep -E "^INFO: seed corpus|Done [0-9]+ runs" "$build/fuzz/$t.log" || true
  fi
done
exit $status
