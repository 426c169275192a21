#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, on a private Xvfb when
# there is no display. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test

build=build-test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

xvfb_pid=
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    # Keep the pointer in a corner no test window covers, so that the widget
    # tests get only the events they send.
    xdotool mousemove 1919 1079 || true
    break
  done
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j2

# The tests whose work crosses threads (the load and save worker, the
# adjustment kernels split over the cores, a save raced by the pointer),
# again under ThreadSanitizer. The prompt-time check of the cancelled save
# is left out here: the instrumented build is several times slower.
tsan=build-tsan
cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON >/dev/null
cmake --build "$tsan" -j"$(nproc)" --target test_progress test_workprogress test_scenarios test_document test_historywindow
export TSAN_OPTIONS="halt_on_error=0:exitcode=66"
for t in test_progress test_scenarios test_document test_historywindow; do
  "$tsan/tests/$t" --gtest_brief=1
done
"$tsan/tests/test_workprogress" --gtest_brief=1 --gtest_filter=-LongWork.CancelledSaveKeepsTheFileAndTheDocument

if [ -x scripts/fuzz-replay.sh ]; then
  scripts/fuzz-replay.sh build-fuzz
fi
