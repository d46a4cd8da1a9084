#!/usr/bin/env bash
# zvget against the download tools a user would pick instead, on one loopback
# nginx in one run, so that a noisy machine still gives fair ratios. The https
# twin is zvget-tls-vs-peers.sh; both share peers-common.sh.
#   bench/zvget-vs-peers.sh [all|big|throttled|small|summary|cleanup]
# Env: ZVGET (zvget binary), RUNS (default 3), RUNS_B (default 2), BIG_MB (default 1024),
# BENCH_DIR (default /tmp/zvbench), PORT_A/PORT_B (loopback ports, default 18280/18281),
# BENCH_NO_INSTALL=1 (report missing packages instead of installing them).
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
B=${BENCH_DIR:-/tmp/zvbench}
RUNS=${RUNS:-3}; RUNS_B=${RUNS_B:-2}; BIG_MB=${BIG_MB:-1024}
. "$here/peers-common.sh"
LST=$B/lists
PORT_A=${PORT_A:-18280}; PORT_B=${PORT_B:-18281}
A=http://127.0.0.1:$PORT_A; T=http://127.0.0.1:$PORT_B
F_BIG=f${BIG_MB}m.bin; F_256=f256m.bin

setup() {
  common_setup
  mkdir -p "$DATA/small" "$LST"
  big_file "$F_BIG" "$BIG_MB"
  big_file "$F_256" 256
  if [ "$(ls "$DATA/small" | wc -l)" -ne 2000 ]; then
    rm -f "$DATA/small/"*
    head -c $((2000*65536)) /dev/urandom | split -b 65536 -d -a 4 - "$DATA/small/f"
  fi
  chmod -R a+rX "$DATA"
  ls "$DATA/small" | sed "s|^|$A/small/|" > "$LST/small_A.txt"
  sed 's|^|url = "|; s|$|"|' "$LST/small_A.txt" > "$LST/small_A.curl"
  cat "$DATA/$F_BIG" "$DATA/$F_256" "$DATA"/small/* > /dev/null
  { nginx_conf_head; cat <<NGINX
  server { listen 127.0.0.1:$PORT_A; root $DATA; }
  server { listen 127.0.0.1:$PORT_B; root $DATA; limit_rate 20m; }
}
NGINX
  } > "$B/nginx.conf"
}

ARIA="aria2c --no-conf=true -q --allow-overwrite=true --auto-file-renaming=false --file-allocation=none"

phase_big() {
  local n=$((BIG_MB*1048576)) x
  bench big curl "$RUNS" $n file:$F_BIG "curl -q -sS -o $OUT/$F_BIG $A/$F_BIG"
  bench big wget "$RUNS" $n file:$F_BIG "wget --no-config -q -O $OUT/$F_BIG $A/$F_BIG"
  command -v aria2c >/dev/null && bench big aria2c_x8 "$RUNS" $n file:$F_BIG "$ARIA -x8 -s8 -d $OUT -o $F_BIG $A/$F_BIG"
  command -v axel >/dev/null && bench big axel_n8 "$RUNS" $n file:$F_BIG "axel -q -n 8 -o $OUT/$F_BIG $A/$F_BIG"
  for x in 1 4 8; do
    bench big zvget_n$x "$RUNS" $n file:$F_BIG "$(zenv) $ZVGET -n $x -d $OUT $A/$F_BIG" "$ZRESET"
  done
}

# x curls, each on its own x-th of the file from the first moment: no ramp, no
# sharing at the end. What the throttled server gives x connections at best;
# nginx sends each answer in bursts of sendfile_max_chunk (2 MiB) paced to
# limit_rate, the first burst at once, so this is not exactly size/x/rate.
split_curls() {
  local x=$1 n=$2 part=$(($2 / $1)) i cmd=
  for ((i = 0; i < x; i++)); do
    cmd+="curl -q -sS -r $((i * part))-$((i == x - 1 ? n - 1 : i * part + part - 1)) -o /dev/null $T/$F_256 & "
  done
  echo "sh -c '${cmd}wait'"
}

phase_throttled() {
  local n=$((256*1048576)) x
  bench throttled curl "$RUNS_B" $n file:$F_256 "curl -q -sS -o $OUT/$F_256 $T/$F_256"
  for x in 4 8; do
    bench throttled split_curl_x$x "$RUNS_B" $n none "$(split_curls $x $n)"
    command -v aria2c >/dev/null && bench throttled aria2c_x$x "$RUNS_B" $n file:$F_256 "$ARIA -x$x -s$x -d $OUT -o $F_256 $T/$F_256"
    command -v axel >/dev/null && bench throttled axel_n$x "$RUNS_B" $n file:$F_256 "axel -q -n $x -o $OUT/$F_256 $T/$F_256"
    bench throttled zvget_n$x "$RUNS_B" $n file:$F_256 "$(zenv) $ZVGET -n $x -d $OUT $T/$F_256" "$ZRESET"
  done
}

phase_small() {
  local n=$((2000*65536))
  bench small wget "$RUNS" $n dir:small "wget --no-config -q -P $OUT/small -i $LST/small_A.txt"
  bench small curl_Z16 "$RUNS" $n dir:small \
    "curl -q -sS -Z --parallel-max 16 --create-dirs --output-dir $OUT/small --remote-name-all -K $LST/small_A.curl"
  command -v aria2c >/dev/null && bench small aria2c_j16 "$RUNS" $n dir:small "$ARIA -j16 -d $OUT/small -i $LST/small_A.txt"
  # 16 downloads of one connection each at a time (-j 16, as curl's
  # --parallel-max and aria2c's -j), with and without forcing the download
  # list to the disk after each change.
  bench small zvget_j16_nosync "$RUNS" $n dir:small \
    "sh -c '$(zenv) $ZVGET --no-sync -j 16 -n 1 -d $OUT/small \$(cat $LST/small_A.txt)'" "$ZRESET"
  bench small zvget_j16 "$RUNS" $n dir:small \
    "sh -c '$(zenv) $ZVGET -j 16 -n 1 -d $OUT/small \$(cat $LST/small_A.txt)'" "$ZRESET"
}

case ${1:-all} in
  all|big|throttled|small)
    phases=$1; [ "$1" = all ] && phases="big throttled small"
    run_phases "curl -q -s -o /dev/null -r 0-0 '$A/$F_256'" $phases ;;
  summary) summary ;;
  cleanup) rm -rf "$DATA" "$OUT" "$ZHOME" ;;
  *) echo "usage: $0 [all|big|throttled|small|summary|cleanup]"; exit 2 ;;
esac
