#!/usr/bin/env bash
# Takes the README's screenshot of the tool band in the band host, in a
# private X server and registry: two videos detected, the list's menu open.
# Needs a build (scripts/build), Xvfb, xdotool and ImageMagick's import.
#   docs/screenshots/take-toolband.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
work=$(mktemp -d /tmp/zvbandshot.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/config"; chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" HOME="$work"
"$build/bin/zvbandhost" --register "$build/bin/ZVToolBand.so"
xvfb-run -a -s '-screen 0 1280x360x24' bash -c '
  "'"$build"'/bin/zvbandhost" --video "Holiday on the coast (2026)" http://media.example/holiday.mp4 \
      --video "Live concert recording" http://media.example/concert.mp4 http://www.example.org/videos/ &
  pid=$!
  sleep 3
  win=$(xdotool search --name "ZVToolBand host" | head -1)
  xdotool windowmove "$win" 0 0 windowsize "$win" 1280 360
  sleep 1
  xdotool mousemove 1000 51 click 1
  sleep 1
  import -window root "'"$out"'/toolband-en.png"
  kill $pid'
echo "$out/toolband-en.png"
