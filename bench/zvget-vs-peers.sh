#!/usr/bin/env bash
# zvget against the download tools a user would pick instead, on one loopback
# nginx in one run, so that a noisy machine still gives fair ratios.
#   bench/zvget-vs-peers.sh [all|big|throttled|small|summary]
# Env: ZVGET (zvget binary), RUNS (default 3), RUNS_B (default 2), BIG_MB (default 1024),
# BENCH_DIR (default /tmp/zvbench), PORT_A/PORT_B (loopback ports, default 18280/18281).
# Results: $B/results/*.json (hyperfine), *.time (/usr/bin/time: wall user sys maxrss_kB), summary.md.
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
B=${BENCH_DIR:-/tmp/zvbench}
DATA=$B/data; OUT=$B/out; RES=$B/results; RUN=$B/run; LST=$B/lists; ZHOME=$B/zvhome
PORT_A=${PORT_A:-18280}; PORT_B=${PORT_B:-18281}
A=http://127.0.0.1:$PORT_A; T=http://127.0.0.1:$PORT_B
RUNS=${RUNS:-3}; RUNS_B=${RUNS_B:-2}; BIG_MB=${BIG_MB:-1024}
F_BIG=f${BIG_MB}m.bin; F_256=f256m.bin
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy='*' NO_PROXY='*'
NGINX_PID=

log() { echo "[$(date +%T)] $*" | tee -a "$RES/run.log"; }
need() { command -v "$1" >/dev/null || { echo "missing: $1 (apt-get install $2)" >&2; exit 2; }; }

setup() {
  need nginx nginx; need hyperfine hyperfine; need curl curl; need wget wget
  [ -x "$ZVGET" ] || { echo "no zvget at $ZVGET" >&2; exit 2; }
  mkdir -p "$DATA/small" "$OUT" "$RES" "$RUN" "$LST"
  [ -s "$DATA/$F_BIG" ] || dd if=/dev/urandom of="$DATA/$F_BIG" bs=1M count="$BIG_MB" status=none
  [ -s "$DATA/$F_256" ] || dd if=/dev/urandom of="$DATA/$F_256" bs=1M count=256 status=none
  if [ "$(ls "$DATA/small" | wc -l)" -ne 2000 ]; then
    rm -f "$DATA/small/"*
    head -c $((2000*65536)) /dev/urandom | split -b 65536 -d -a 4 - "$DATA/small/f"
  fi
  chmod -R a+rX "$DATA"; chmod a+x "$B"
  ls "$DATA/small" | sed "s|^|$A/small/|" > "$LST/small_A.txt"
  sed 's|^|url = "|; s|$|"|' "$LST/small_A.txt" > "$LST/small_A.curl"
  cat "$DATA/$F_BIG" "$DATA/$F_256" "$DATA"/small/* > /dev/null
  cat > "$B/nginx.conf" <<NGINX
worker_processes 2;
pid $RUN/nginx.pid;
error_log $RUN/error.log warn;
user www-data;
events { worker_connections 1024; }
http {
  access_log off; sendfile on; tcp_nopush on; keepalive_requests 10000;
  default_type application/octet-stream; types { }
  client_body_temp_path $RUN/cb; proxy_temp_path $RUN/p; fastcgi_temp_path $RUN/f;
  uwsgi_temp_path $RUN/u; scgi_temp_path $RUN/s;
  server { listen 127.0.0.1:$PORT_A; root $DATA; }
  server { listen 127.0.0.1:$PORT_B; root $DATA; limit_rate 20m; }
}
NGINX
  # zvget keeps its list, settings and lock under a home of its own; each run
  # starts from an empty list so that nothing is "already downloaded".
  mkdir -p "$ZHOME"
}

# zvget with its own folders; a fresh list before each run (see --prepare).
ZENV="env HOME=$ZHOME XDG_CONFIG_HOME=$ZHOME/config XDG_DATA_HOME=$ZHOME/data XDG_RUNTIME_DIR=$ZHOME/run"
ZRESET="rm -rf $ZHOME/data && mkdir -p $ZHOME/run && chmod 700 $ZHOME/run"

start_nginx() {
  nginx -p "$RUN/" -e "$RUN/error.log" -c "$B/nginx.conf" -g 'daemon off;' &
  NGINX_PID=$!
  for _ in $(seq 50); do curl -q -s -o /dev/null "$A/$F_256" -r 0-0 && break; sleep 0.1; done
}
stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  kill -QUIT "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null; NGINX_PID=
}

# bench GROUP NAME RUNS BYTES CHECK COMMAND [PREPARE]
bench() {
  local group=$1 name=${1}_$2 runs=$3 bytes=$4 check=$5 cmd=$6 prep=${7:-true} ok
  : > "$RES/$name.time"; rm -f "$RES/$name.json"
  printf '%s\t%s\t%s\t%s\t%s\n' "$group" "$name" "$runs" "$bytes" "$cmd" >> "$RES/manifest.tsv"
  timeout 1800 hyperfine --style basic --warmup 1 --runs "$runs" \
      --prepare "rm -rf $OUT && mkdir -p $OUT && $prep && sync" \
      --export-json "$RES/$name.json" --command-name "$name" \
      "timeout 600 /usr/bin/time -f '%e %U %S %M' -a -o $RES/$name.time $cmd" >> "$RES/hyperfine.log" 2>&1
  ok=-
  case $check in
    file:*) cmp -s "$OUT/${check#file:}" "$DATA/${check#file:}" && ok=OK || ok=FAIL ;;
    dir:*)  diff -rq "$OUT/${check#dir:}" "$DATA/${check#dir:}" >/dev/null 2>&1 && ok=OK || ok=FAIL ;;
  esac
  echo "$ok" > "$RES/$name.check"
  log "$group $name check=$ok"
  rm -rf "$OUT"; mkdir -p "$OUT"
}

ARIA="aria2c --no-conf=true -q --allow-overwrite=true --auto-file-renaming=false --file-allocation=none"

phase_big() {
  local n=$((BIG_MB*1048576)) x
  bench big curl "$RUNS" $n file:$F_BIG "curl -q -sS -o $OUT/$F_BIG $A/$F_BIG"
  bench big wget "$RUNS" $n file:$F_BIG "wget --no-config -q -O $OUT/$F_BIG $A/$F_BIG"
  command -v aria2c >/dev/null && bench big aria2c_x8 "$RUNS" $n file:$F_BIG "$ARIA -x8 -s8 -d $OUT -o $F_BIG $A/$F_BIG"
  command -v axel >/dev/null && bench big axel_n8 "$RUNS" $n file:$F_BIG "axel -q -n 8 -o $OUT/$F_BIG $A/$F_BIG"
  for x in 1 4 8; do
    bench big zvget_n$x "$RUNS" $n file:$F_BIG "$ZENV $ZVGET -n $x -d $OUT $A/$F_BIG" "$ZRESET"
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
    bench throttled zvget_n$x "$RUNS_B" $n file:$F_256 "$ZENV $ZVGET -n $x -d $OUT $T/$F_256" "$ZRESET"
  done
}

phase_small() {
  local n=$((2000*65536))
  bench small wget "$RUNS" $n dir:small "wget --no-config -q -P $OUT/small -i $LST/small_A.txt"
  bench small curl_Z16 "$RUNS" $n dir:small \
    "curl -q -sS -Z --parallel-max 16 --create-dirs --output-dir $OUT/small --remote-name-all -K $LST/small_A.curl"
  command -v aria2c >/dev/null && bench small aria2c_j16 "$RUNS" $n dir:small "$ARIA -j16 -d $OUT/small -i $LST/small_A.txt"
  # 16 active downloads of one connection each: the MaxActiveInQueue setting.
  # With and without forcing the download list to the disk after each change.
  local zset="$ZRESET && $ZENV $(dirname "$ZVGET")/../zvreg/zvreg set 'HKCU\\Software\\Zelvo Software\\ZelvoDM' MaxActiveInQueue number 16 >/dev/null"
  bench small zvget_j16_nosync "$RUNS" $n dir:small \
    "sh -c '$ZENV $ZVGET --no-sync -n 1 -d $OUT/small \$(cat $LST/small_A.txt)'" "$zset"
  bench small zvget_j16 "$RUNS" $n dir:small \
    "sh -c '$ZENV $ZVGET -n 1 -d $OUT/small \$(cat $LST/small_A.txt)'" "$zset"
}

summary() { python3 - "$RES" <<'PY'
import json, os, statistics as st, sys
res = sys.argv[1]
rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(res, 'manifest.tsv'))]
data = {}
out = []
titles = {'big': 'Unthrottled, big file', 'throttled': '256 MiB at 20 MiB/s per connection', 'small': '2000 x 64 KiB, 16 at a time'}
for g in ['big', 'throttled', 'small']:
    out += [f'\n### {titles[g]}\n', '| name | wall s median (min-max) | MB/s | CPU s (u+s) | max RSS MiB | check |', '|---|---|---|---|---|---|']
    for grp, name, runs, nbytes, cmd in rows:
        if grp != g: continue
        short = name[len(grp) + 1:]
        chk = open(os.path.join(res, name + '.check')).read().strip()
        try:
            r = json.load(open(os.path.join(res, name + '.json')))['results'][0]
        except Exception:
            out.append(f'| {short} | FAILED | | | | {chk} |'); continue
        ts = r['times']; med = st.median(ts)
        tl = [l.split() for l in open(os.path.join(res, name + '.time')) if l.strip() and l[0].isdigit()][-len(ts):]
        cpus = st.median(float(u) + float(s) for _, u, s, _ in tl) if tl else float('nan')
        rss = max(int(m) for *_, m in tl) / 1024 if tl else float('nan')
        data[(g, short)] = (med, cpus, rss, int(nbytes))
        out.append(f'| {short} | {med:.3f} ({min(ts):.3f}-{max(ts):.3f}) | {int(nbytes)/med/1e6:.0f} | {cpus:.2f} | {rss:.1f} | {chk} |')
def ratio(a, b):
    return f'{data[a][0]/data[b][0]:.2f}' if a in data and b in data else 'n/a'
out.append('\n### Targets\n')
if ('big', 'curl') in data:
    out.append(f'- zvget -n 1 / curl time: {ratio(("big","zvget_n1"), ("big","curl"))} (target <= 1.10)')
    out.append(f'- zvget -n 8 / curl time: {ratio(("big","zvget_n8"), ("big","curl"))} (target <= 1.00)')
    if ('big', 'zvget_n8') in data:
        gib = data[('big','curl')][3] / 2**30
        out.append(f'- CPU s per GiB: zvget -n 8 {data[("big","zvget_n8")][1]/gib:.2f}, curl {data[("big","curl")][1]/gib:.2f}')
        out.append(f'- zvget -n 8 peak RSS: {data[("big","zvget_n8")][2]:.1f} MiB (target < 12)')
ideal = 256 * 1048576 / (20 * 1048576)
for x in (4, 8):
    k = ('throttled', f'zvget_n{x}')
    if k in data:
        line = f'- zvget -n {x} at 20 MiB/s per connection: {100*ideal/x/data[k][0]:.1f}% of ideal (target >= 97%)'
        s = ('throttled', f'split_curl_x{x}')
        if s in data:
            line += f'; {100*data[s][0]/data[k][0]:.1f}% of {x} curls on pre-split ranges ({data[s][0]:.3f} s, {100*ideal/x/data[s][0]:.1f}% of ideal)'
        out.append(line)
out.append(f'- 2000 small files, zvget --no-sync / wget rate: {ratio(("small","wget"), ("small","zvget_j16_nosync"))} (target >= 1.00)')
out.append(f'- 2000 small files, zvget (list synced) / wget rate: {ratio(("small","wget"), ("small","zvget_j16"))}')
out.append('\n### Commands\n')
out += [f'- `{n}`: `{c}`' for _, n, _, _, c in rows]
open(os.path.join(res, 'summary.md'), 'w').write('\n'.join(out) + '\n')
print('\n'.join(out))
PY
}

run_phases() {
  mkdir -p "$RES"; rm -f "$RES"/*.json "$RES"/*.time "$RES"/*.check "$RES"/manifest.tsv "$RES"/*.log
  trap stop_nginx EXIT INT TERM
  setup; start_nginx
  { date -Is; uname -r; nproc; grep -m1 'model name' /proc/cpuinfo; cat /proc/loadavg; } > "$RES/sysinfo.txt"
  for p in "$@"; do "phase_$p"; done
  stop_nginx; trap - EXIT INT TERM
  summary
}

case ${1:-all} in
  all) run_phases big throttled small ;;
  big|throttled|small) run_phases "$1" ;;
  summary) summary ;;
  cleanup) rm -rf "$DATA" "$OUT" "$ZHOME" ;;
  *) echo "usage: $0 [all|big|throttled|small|summary|cleanup]"; exit 2 ;;
esac
