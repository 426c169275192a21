#!/usr/bin/env bash
# Makes resources/screenshot.png: the editor on a private Xvfb with a photo
# it draws here, the walls of the house outlined freehand and recoloured
# through the Coloring panel, all done with the mouse through xdotool.
# Usage: scripts/screenshot.sh [path-to-velmora]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build-release/velmora}")
[ -x "$bin" ] || { echo "build the editor first (scripts/run.sh builds $bin)"; exit 1; }
out=$PWD/resources/screenshot.png
home=$(mktemp -d)
n=$(for i in $(seq 60 99); do [ -e /tmp/.X$i-lock ] || { echo $i; break; }; done)
# A screen on which the main window keeps its 800 x 600 layout.
Xvfb ":$n" -screen 0 900x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app=
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A house on a green hill under an evening sky, 480 x 360: drawn at zoom 1
# in the view, its red walls at picture (180..300, 170..260).
convert -size 480x360 gradient:'#6fa8dc'-'#fce5cd' \
  -fill '#3d7a3d' -draw "ellipse 240,400 330,150 0,360" \
  -fill '#c0392b' -draw "rectangle 180,170 300,260" \
  -fill '#7b3f00' -draw "polygon 165,172 240,110 315,172" \
  -fill '#f4d03f' -draw "rectangle 200,190 230,215" -draw "rectangle 255,190 285,215" \
  -fill '#5d4037' -draw "rectangle 232,220 252,260" \
  "$home/house.png"

(cd "$home" && HOME="$home" exec "$bin") &
app=$!
win=$(xdotool search --sync --onlyvisible --name '^Velmora$' | head -1)
at() { xdotool mousemove --window "$1" "$2" "$3"; }
click() { at "$@"; xdotool click 1; }

# "File" > "Load image", the first file, "OK".
click "$win" 20 15
sleep 0.3
click "$win" 50 41
dialog=$(xdotool search --sync --onlyvisible --name '^Read image$' | head -1)
click "$dialog" 60 60
sleep 0.5
click "$dialog" 517 426
xdotool search --sync --onlyvisible --name '^Velmora: house.png$' >/dev/null

# Freehand around the walls (picture + (10, 100) in the window), closed on
# release; leaving the canvas applies the Coloring panel.
at "$win" 196 273; xdotool mousedown 1
for p in "250 272" "306 273" "307 315" "306 357" "250 358" "196 357" "193 315" "196 275"; do
  sleep 0.03; at "$win" $p
done
xdotool mouseup 1
at "$win" 700 15
sleep 0.2
# Saturation to 100, then the hue dial to 12 o'clock: 180, a teal.
at "$win" 512 342; xdotool mousedown 1; sleep 0.03; at "$win" 600 342; sleep 0.03; at "$win" 760 342; xdotool mouseup 1
sleep 0.2
click "$win" 580 392
at "$win" 700 15
sleep 1

eval "$(xdotool getwindowgeometry --shell "$win")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$out"
echo "wrote $out (${WIDTH}x${HEIGHT})"
