#!/usr/bin/env bash
# Makes resources/screenshot.png: the editor on a private Xvfb with a picture
# of a red car it draws here, the car picked with the wand and turned blue
# in the Hue/Saturation panel, all done with the keyboard and the mouse
# through xdotool, as the README's walkthrough tells it. Then
# resources/screenshot-exact.png: the same car drawn with smooth edges,
# picked with the wand with a soft edge of 3 and turned #1E5AFF in the
# Replace color panel.
# Usage: scripts/screenshot.sh [path-to-velmora]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build-release/velmora}")
[ -x "$bin" ] || { echo "build the editor first (scripts/run.sh builds $bin)"; exit 1; }
out=$PWD/resources/screenshot.png
exact=$PWD/resources/screenshot-exact.png
home=$(mktemp -d)
mkdir "$home/soft"
n=$(for i in $(seq 60 99); do [ -e /tmp/.X$i-lock ] || { echo $i; break; }; done)
# A screen on which the main window keeps its 800 x 600 layout.
Xvfb ":$n" -screen 0 900x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app=
trap 'kill $app $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A red car on a road between grass and sky, and a red letter box on the
# grass, 480 x 360, without antialiasing so that each colour is flat. Shown
# at zoom 1 in the view, the picture starts at (10, 100) in the window.
draw_car() {
convert -size 480x360 gradient:'#7fb2e5'-'#e3f0fb' "$1" \
  -fill '#4f8a3c' -draw "rectangle 0,205 479,359" \
  -fill '#595959' -draw "rectangle 0,250 479,335" \
  -fill '#f2f2f2' -draw "rectangle 20,290 70,295" -draw "rectangle 130,290 180,295" \
  -draw "rectangle 240,290 290,295" -draw "rectangle 350,290 400,295" -draw "rectangle 460,290 479,295" \
  -fill '#6d4c2f' -draw "rectangle 434,200 439,240" \
  -fill '#c62828' -draw "rectangle 424,180 449,202" \
  -draw "roundrectangle 100,205 380,262 14,14" -draw "polygon 160,208 198,165 300,165 342,208" \
  -fill '#c9dff0' -draw "polygon 174,205 203,174 246,174 246,205" -draw "polygon 254,205 254,174 296,174 326,205" \
  -fill '#ffe9a0' -draw "rectangle 368,218 379,232" \
  -fill '#7a1010' -draw "rectangle 100,218 108,234" \
  -fill '#1c1c1c' -draw "circle 165,262 165,286" -draw "circle 315,262 315,286" \
  -fill '#a8a8a8' -draw "circle 165,262 165,272" -draw "circle 315,262 315,272" \
  "$2"
}
draw_car +antialias "$home/car.png"
# The same with smoothed edges, as a photograph has them.
draw_car -antialias "$home/soft/car.png"

at() { xdotool mousemove --window "$1" "$2" "$3"; }
click() { at "$@"; xdotool click 1; }

# Starts the editor in folder $1 and opens its picture: Ctrl+O, the first
# file in the "Read image" dialog, "OK".
start_and_open() {
  (cd "$1" && HOME="$1" exec "$bin") &
  app=$!
  win=$(xdotool search --sync --onlyvisible --name '^Velmora$' | head -1)
  at "$win" 700 15
  xdotool key ctrl+o
  dialog=$(xdotool search --sync --onlyvisible --name '^Read image$' | head -1)
  click "$dialog" 60 60
  sleep 0.5
  click "$dialog" 517 426
  xdotool search --sync --onlyvisible --name '^Velmora: car.png$' >/dev/null
}
shoot() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" "$1"
  echo "wrote $1 (${WIDTH}x${HEIGHT})"
}

start_and_open "$home"

# W for the wand, one click on the car's body: the body joins the selection,
# its windows, wheels and lights and the letter box do not.
at "$win" 700 15
xdotool key w
click "$win" 250 335
at "$win" 700 15
sleep 0.2
# "Hue/Saturation", the "Hue correction" slider to its left end (red turns
# blue), then "Accept".
click "$win" 300 542
sleep 0.3
at "$win" 615 407; xdotool mousedown 1
for x in 580 540 505; do sleep 0.05; at "$win" $x 407; done
xdotool mouseup 1
sleep 0.3
click "$win" 552 578
at "$win" 700 15
sleep 1

shoot "$out"
kill $app; wait $app 2>/dev/null || true

# The exact colour: "Soft edge" 3 (typed into its field), the "Wand" button
# and a click on the car's body, then "Repl.", "From wand" and #1E5AFF
# typed as the target. The change stays pending, the panel showing it.
start_and_open "$home/soft"
click "$win" 724 45
xdotool key ctrl+a
xdotool type 3
xdotool key Tab
click "$win" 187 45
click "$win" 250 335
at "$win" 700 15
sleep 0.2
click "$win" 485 542
sleep 0.3
click "$win" 745 340
click "$win" 675 385
xdotool key ctrl+a
xdotool type '#1E5AFF'
xdotool key Return
at "$win" 700 15
sleep 1
shoot "$exact"
