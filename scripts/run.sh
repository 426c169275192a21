#!/usr/bin/env bash
# Installs what is missing, builds a release binary and starts the editor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
if [ -z "${DISPLAY:-}" ]; then
  echo "velmora needs a graphical session (DISPLAY is not set); to try it without one: xvfb-run -s '-screen 0 1920x1080x24' build-release/velmora"
  exit 1
fi
exec build-release/velmora
