# What the zvget-against-its-peers benchmarks share: the tools they need, the
# loopback nginx, one timed row, the machine's state and the summary. Sourced
# by zvget-vs-peers.sh (plain http) and zvget-tls-vs-peers.sh (https); each
# sets B, RUNS and ZVGET first and writes its own nginx.conf and phases.
# Results: $B/results/*.json (hyperfine), *.time (/usr/bin/time: wall user
# sys maxrss_kB), *.check, manifest.tsv, sysinfo.txt, summary.md.

DATA=$B/data; OUT=$B/out; RES=$B/results; RUN=$B/run; ZHOME=$B/zvhome
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY
export no_proxy='*' NO_PROXY='*'
NGINX_PID=
# The peers, their timing and the server: Debian packages a bench run installs
# when they are missing (aria2 and axel are optional rows, installed too).
BENCH_PACKAGES="nginx hyperfine curl wget aria2 axel time python3 openssl"

log() { echo "[$(date +%T)] $*" | tee -a "$RES/run.log"; }

# Installs what is missing of BENCH_PACKAGES with apt-get (as root or through
# sudo); BENCH_NO_INSTALL=1 only reports it.
install_needs() {
  local p missing=() sudo=
  for p in $BENCH_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "${BENCH_NO_INSTALL:-0}" = 1 ]; then
    echo "missing: ${missing[*]} (apt-get install them, or unset BENCH_NO_INSTALL)" >&2; exit 2
  fi
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
    { $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; } ||
    { echo "could not install: ${missing[*]}" >&2; exit 2; }
  # The package starts nginx as a system service: the bench runs its own.
  if command -v systemctl >/dev/null 2>&1; then $sudo systemctl disable --now nginx >/dev/null 2>&1 || true; fi
  $sudo service nginx stop >/dev/null 2>&1 || true
}

common_setup() {
  install_needs
  [ -x "$ZVGET" ] || { echo "no zvget at $ZVGET" >&2; exit 2; }
  mkdir -p "$DATA" "$OUT" "$RES" "$RUN" "$ZHOME"
  chmod a+x "$B"
}

# big_file NAME MIB: random bytes, made once and kept between runs.
big_file() {
  [ -s "$DATA/$1" ] || dd if=/dev/urandom of="$DATA/$1" bs=1M count="$2" status=none
}

# The http block's common head; the caller adds its servers and the closing brace.
nginx_conf_head() {
  cat <<NGINX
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
NGINX
}

# zvget with its own folders; a fresh list before each run (see --prepare), so
# that nothing is "already downloaded". EXTRA_ZENV adds variables (trust store).
zenv() { echo "env HOME=$ZHOME XDG_CONFIG_HOME=$ZHOME/config XDG_DATA_HOME=$ZHOME/data XDG_RUNTIME_DIR=$ZHOME/run ${EXTRA_ZENV:-}"; }
ZRESET="rm -rf $ZHOME/data && mkdir -p $ZHOME/run && chmod 700 $ZHOME/run"

# start_nginx PROBE-COMMAND: starts nginx and waits until the probe succeeds.
start_nginx() {
  nginx -p "$RUN/" -e "$RUN/error.log" -c "$B/nginx.conf" -g 'daemon off;' &
  NGINX_PID=$!
  for _ in $(seq 50); do eval "$1" && break; sleep 0.1; done
}
stop_nginx() {
  [ -n "$NGINX_PID" ] || return 0
  kill -QUIT "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null; NGINX_PID=
}

# bench GROUP NAME RUNS BYTES CHECK COMMAND [PREPARE]
# CHECK: file:NAME (compare $OUT/NAME with $DATA/NAME), dir:NAME, or none.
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

summary() { python3 "$(dirname "${BASH_SOURCE[0]}")/peers-summary.py" "$RES"; }

# run_phases PROBE-COMMAND PHASE...: setup (the caller's), nginx, the phases
# in order, the summary. The load average before and after goes into the
# results: the machine may be shared.
run_phases() {
  local probe=$1 p; shift
  mkdir -p "$RES"; rm -f "$RES"/*.json "$RES"/*.time "$RES"/*.check "$RES"/manifest.tsv "$RES"/*.log
  trap stop_nginx EXIT INT TERM
  setup; start_nginx "$probe"
  { date -Is; uname -r; nproc; grep -m1 'model name' /proc/cpuinfo; echo "load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"; } > "$RES/sysinfo.txt"
  for p in "$@"; do "phase_$p"; done
  echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$RES/sysinfo.txt"
  stop_nginx; trap - EXIT INT TERM
  summary
}
