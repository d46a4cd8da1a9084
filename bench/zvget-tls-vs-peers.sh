#!/usr/bin/env bash
# zvget over https against curl, wget and aria2c over https, on one loopback
# nginx with a certificate of an authority made for this run (the keys live
# under $BENCH_DIR only), in one run so that a noisy machine still gives fair
# ratios.
#   bench/zvget-tls-vs-peers.sh [run|summary|cleanup]
# Env: ZVGET (zvget binary), RUNS (default 3), BIG_MB (default 1024),
# BENCH_DIR (default /tmp/zvbench-tls), PORT (loopback port, default 18443).
# Results: $B/results/*.json (hyperfine), *.time (/usr/bin/time: wall user sys maxrss_kB), summary.md.
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
B=${BENCH_DIR:-/tmp/zvbench-tls}
DATA=$B/data; OUT=$B/out; RES=$B/results; RUN=$B/run; PKI=$B/pki; ZHOME=$B/zvhome
PORT=${PORT:-18443}
S=https://localhost:$PORT
RUNS=${RUNS:-3}; BIG_MB=${BIG_MB:-1024}
F_BIG=f${BIG_MB}m.bin
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy='*' NO_PROXY='*'
NGINX_PID=

log() { echo "[$(date +%T)] $*" | tee -a "$RES/run.log"; }
need() { command -v "$1" >/dev/null || { echo "missing: $1 (apt-get install $2)" >&2; exit 2; }; }

make_pki() {
  mkdir -p "$PKI"; chmod 700 "$PKI"
  [ -s "$PKI/server.crt" ] && return 0
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=zvbench authority" -keyout "$PKI/ca.key" -out "$PKI/ca.crt" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$PKI/server.key" -out "$PKI/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$PKI/ext.cnf"
  openssl x509 -req -in "$PKI/server.csr" -CA "$PKI/ca.crt" -CAkey "$PKI/ca.key" -CAcreateserial -days 2 \
    -extfile "$PKI/ext.cnf" -out "$PKI/server.crt" 2>/dev/null
  chmod a+r "$PKI/server.crt" "$PKI/server.key"; chmod a+x "$PKI"
}

setup() {
  need nginx nginx; need hyperfine hyperfine; need curl curl; need wget wget; need openssl openssl
  [ -x "$ZVGET" ] || { echo "no zvget at $ZVGET" >&2; exit 2; }
  mkdir -p "$DATA" "$OUT" "$RES" "$RUN" "$ZHOME"
  [ -s "$DATA/$F_BIG" ] || dd if=/dev/urandom of="$DATA/$F_BIG" bs=1M count="$BIG_MB" status=none
  chmod -R a+rX "$DATA"; chmod a+x "$B"
  make_pki
  cat "$DATA/$F_BIG" > /dev/null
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
  ssl_protocols TLSv1.2 TLSv1.3;
  server {
    listen 127.0.0.1:$PORT ssl; root $DATA;
    ssl_certificate $PKI/server.crt; ssl_certificate_key $PKI/server.key;
  }
}
NGINX
}

ZENV="env HOME=$ZHOME XDG_CONFIG_HOME=$ZHOME/config XDG_DATA_HOME=$ZHOME/data XDG_RUNTIME_DIR=$ZHOME/run SSL_CERT_FILE=$PKI/ca.crt"
ZRESET="rm -rf $ZHOME/data && mkdir -p $ZHOME/run && chmod 700 $ZHOME/run"

start_nginx() {
  nginx -p "$RUN/" -e "$RUN/error.log" -c "$B/nginx.conf" -g 'daemon off;' &
  NGINX_PID=$!
  for _ in $(seq 50); do curl -q -s --cacert "$PKI/ca.crt" -o /dev/null "$S/$F_BIG" -r 0-0 && break; sleep 0.1; done
}
stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  kill -QUIT "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null; NGINX_PID=
}

# bench NAME BYTES COMMAND [PREPARE]
bench() {
  local name=$1 bytes=$2 cmd=$3 prep=${4:-true} ok
  : > "$RES/$name.time"; rm -f "$RES/$name.json"
  printf '%s\t%s\t%s\t%s\n' "$name" "$RUNS" "$bytes" "$cmd" >> "$RES/manifest.tsv"
  timeout 1800 hyperfine --style basic --warmup 1 --runs "$RUNS" \
      --prepare "rm -rf $OUT && mkdir -p $OUT && $prep && sync" \
      --export-json "$RES/$name.json" --command-name "$name" \
      "timeout 600 /usr/bin/time -f '%e %U %S %M' -a -o $RES/$name.time $cmd" >> "$RES/hyperfine.log" 2>&1
  cmp -s "$OUT/$F_BIG" "$DATA/$F_BIG" && ok=OK || ok=FAIL
  echo "$ok" > "$RES/$name.check"
  log "$name check=$ok"
  rm -rf "$OUT"; mkdir -p "$OUT"
}

phase_tls() {
  local n=$((BIG_MB*1048576)) x
  bench curl $n "curl -q -sS --cacert $PKI/ca.crt -o $OUT/$F_BIG $S/$F_BIG"
  bench wget $n "wget --no-config -q --ca-certificate=$PKI/ca.crt -O $OUT/$F_BIG $S/$F_BIG"
  command -v aria2c >/dev/null && bench aria2c_x8 $n \
    "aria2c --no-conf=true -q --allow-overwrite=true --auto-file-renaming=false --file-allocation=none --ca-certificate=$PKI/ca.crt -x8 -s8 -d $OUT -o $F_BIG $S/$F_BIG"
  for x in 1 8; do
    bench zvget_n$x $n "$ZENV $ZVGET -n $x -d $OUT $S/$F_BIG" "$ZRESET"
  done
}

summary() { python3 - "$RES" <<'PY'
import json, os, statistics as st, sys
res = sys.argv[1]
rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(res, 'manifest.tsv'))]
data = {}
out = ['\n### 1 GiB over TLS from nginx on loopback\n', '| name | wall s median (min-max) | MB/s | CPU s (u+s) | CPU s per GiB | max RSS MiB | check |', '|---|---|---|---|---|---|---|']
for name, runs, nbytes, cmd in rows:
    chk = open(os.path.join(res, name + '.check')).read().strip()
    try:
        r = json.load(open(os.path.join(res, name + '.json')))['results'][0]
    except Exception:
        out.append(f'| {name} | FAILED | | | | | {chk} |'); continue
    ts = r['times']; med = st.median(ts)
    tl = [l.split() for l in open(os.path.join(res, name + '.time')) if l.strip() and l[0].isdigit()][-len(ts):]
    cpus = st.median(float(u) + float(s) for _, u, s, _ in tl) if tl else float('nan')
    rss = max(int(m) for *_, m in tl) / 1024 if tl else float('nan')
    gib = int(nbytes) / 2**30
    data[name] = (med, cpus / gib, rss)
    out.append(f'| {name} | {med:.3f} ({min(ts):.3f}-{max(ts):.3f}) | {int(nbytes)/med/1e6:.0f} | {cpus:.2f} | {cpus/gib:.2f} | {rss:.1f} | {chk} |')
out.append('\n### Targets\n')
if 'curl' in data:
    c = data['curl']
    for x, target in ((1, 1.10), (8, 1.00)):
        k = f'zvget_n{x}'
        if k in data:
            z = data[k]
            out.append(f'- zvget -n {x} / curl time: {z[0]/c[0]:.2f} (target <= {target:.2f}); CPU s per GiB {z[1]:.2f} vs curl {c[1]:.2f} (target <= curl); peak RSS {z[2]:.1f} MiB (target < 16)')
out.append('\n### Commands\n')
out += [f'- `{n}`: `{c}`' for n, _, _, c in rows]
out.append('\nLoad average at the start: ' + open(os.path.join(res, 'sysinfo.txt')).read().splitlines()[-1])
open(os.path.join(res, 'summary.md'), 'w').write('\n'.join(out) + '\n')
print('\n'.join(out))
PY
}

case ${1:-run} in
  run)
    mkdir -p "$RES"; rm -f "$RES"/*.json "$RES"/*.time "$RES"/*.check "$RES"/manifest.tsv "$RES"/*.log
    trap stop_nginx EXIT INT TERM
    setup; start_nginx
    { date -Is; uname -r; nproc; grep -m1 'model name' /proc/cpuinfo; cat /proc/loadavg; } > "$RES/sysinfo.txt"
    phase_tls
    stop_nginx; trap - EXIT INT TERM
    summary ;;
  summary) summary ;;
  cleanup) rm -rf "$DATA" "$OUT" "$ZHOME" "$PKI" ;;
  *) echo "usage: $0 [run|summary|cleanup]"; exit 2 ;;
esac
