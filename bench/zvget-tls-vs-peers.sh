#!/usr/bin/env bash
# zvget over https against curl, wget and aria2c over https, on one loopback
# nginx with a certificate of an authority made for this run (the keys live
# under $BENCH_DIR only), in one run so that a noisy machine still gives fair
# ratios. The plain-http twin is zvget-vs-peers.sh; both share peers-common.sh.
#   bench/zvget-tls-vs-peers.sh [run|summary|cleanup]
# Env: ZVGET (zvget binary), RUNS (default 3), BIG_MB (default 1024),
# BENCH_DIR (default /tmp/zvbench-tls), PORT (loopback port, default 18443),
# BENCH_NO_INSTALL=1 (report missing packages instead of installing them).
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
B=${BENCH_DIR:-/tmp/zvbench-tls}
RUNS=${RUNS:-3}; BIG_MB=${BIG_MB:-1024}
. "$here/peers-common.sh"
PKI=$B/pki
PORT=${PORT:-18443}
S=https://localhost:$PORT
F_BIG=f${BIG_MB}m.bin
EXTRA_ZENV="SSL_CERT_FILE=$PKI/ca.crt"

make_pki() {
  mkdir -p "$PKI"; chmod 700 "$PKI"
  [ -s "$PKI/server.crt" ] && openssl x509 -checkend 3600 -noout -in "$PKI/server.crt" >/dev/null && return 0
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
  common_setup
  big_file "$F_BIG" "$BIG_MB"
  chmod -R a+rX "$DATA"
  make_pki
  cat "$DATA/$F_BIG" > /dev/null
  { nginx_conf_head; cat <<NGINX
  ssl_protocols TLSv1.2 TLSv1.3;
  server {
    listen 127.0.0.1:$PORT ssl; root $DATA;
    ssl_certificate $PKI/server.crt; ssl_certificate_key $PKI/server.key;
  }
}
NGINX
  } > "$B/nginx.conf"
}

phase_tls() {
  local n=$((BIG_MB*1048576)) x
  bench tls curl "$RUNS" $n file:$F_BIG "curl -q -sS --cacert $PKI/ca.crt -o $OUT/$F_BIG $S/$F_BIG"
  bench tls wget "$RUNS" $n file:$F_BIG "wget --no-config -q --ca-certificate=$PKI/ca.crt -O $OUT/$F_BIG $S/$F_BIG"
  command -v aria2c >/dev/null && bench tls aria2c_x8 "$RUNS" $n file:$F_BIG \
    "aria2c --no-conf=true -q --allow-overwrite=true --auto-file-renaming=false --file-allocation=none --ca-certificate=$PKI/ca.crt -x8 -s8 -d $OUT -o $F_BIG $S/$F_BIG"
  for x in 1 8; do
    bench tls zvget_n$x "$RUNS" $n file:$F_BIG "$(zenv) $ZVGET -n $x -d $OUT $S/$F_BIG" "$ZRESET"
  done
}

case ${1:-run} in
  run) run_phases "curl -q -s --cacert '$PKI/ca.crt' -o /dev/null -r 0-0 '$S/$F_BIG'" tls ;;
  summary) summary ;;
  cleanup) rm -rf "$DATA" "$OUT" "$ZHOME" "$PKI" ;;
  *) echo "usage: $0 [run|summary|cleanup]"; exit 2 ;;
esac
