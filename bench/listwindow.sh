#!/usr/bin/env bash
# The window with a large list: how long until it is on screen, its peak
# memory, and the CPU it uses while idle. Run by hand after scripts/build:
#   bench/listwindow.sh [downloads] [build-folder]      (default 100000)
# Needs xvfb-run and xdotool. Prints one line per figure.
set -euo pipefail
n=${1:-100000}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build}
work=$(mktemp -d /tmp/zvlistwin.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build/bench/listsort/bench_listsort" "$n" --fill "$XDG_DATA_HOME/Zelvo Software/ZelvoDM/"
zvreg() { "$build/tools/zvreg/zvreg" set 'HKCU\Software\Zelvo Software\ZelvoDM' "$@" >/dev/null; }
zvreg AutoCheckUpdate number 0
zvreg LaunchOnStartup number 0
xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
  start=$(date +%s.%N)
  "'"$build"'/bin/ZelvoDM" & pid=$!
  # Polled every 20 ms: "search --sync" looks only every half second.
  until xdotool search --onlyvisible --name "Zelvo Download Manager" >/dev/null 2>&1; do sleep 0.02; done
  shown=$(date +%s.%N)
  echo "window on screen after: $(echo "($shown - $start) * 1000" | bc) ms"
  sleep 10
  ticks() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
  a=$(ticks); sleep 20; b=$(ticks)
  echo "idle CPU over 20 s: $(( (b - a) * 10 )) ms"
  echo "peak RSS: $(awk "/VmHWM/ {print int(\$2 / 1024)}" /proc/$pid/status) MiB"
  echo "RSS now: $(awk "/VmRSS/ {print int(\$2 / 1024)}" /proc/$pid/status) MiB"
  kill -TERM $pid; wait $pid || true'
