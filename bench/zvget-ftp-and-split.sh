#!/usr/bin/env bash
# FTP over several connections against its peers: vsftpd on 127.0.0.1 sends
# each transfer at a fixed rate (anon_max_rate), as many public mirrors do per
# connection, and the tools fetch one file of random bytes:
#   curl            one connection
#   axel -n 4       four connections (REST)
#   zvget -n 4      four connections (REST)
# Each row runs RUNS times; the table gives the median wall time (min-max), the
# speed, CPU seconds and peak RSS (/usr/bin/time) and whether the file came out
# byte-identical (sha256). The load average is written before and after, since
# the machine may be shared.
#   bench/zvget-ftp-and-split.sh [OUT.md]
#   env: ZVGET, RUNS (3), SIZE_MB (64), RATE_KB (2048 = 2 MiB/s per transfer), B (work folder)
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
RUNS=${RUNS:-3}; SIZE_MB=${SIZE_MB:-64}; RATE_KB=${RATE_KB:-2048}
B=${B:-/tmp/zvbench-ftp}; PORT=${PORT:-18421}
OUTMD=${1:-$here/results-ftp-split-$(date -u +%F).md}

# What the bench needs, from Debian: the FTP server, the peers and the timer.
need=()
for p in vsftpd curl axel time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${need[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
    { $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq &&
      DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${need[@]}" >/dev/null; } ||
    { echo "could not install: ${need[*]}" >&2; exit 2; }
fi
[ -x "$ZVGET" ] || { echo "no zvget at $ZVGET" >&2; exit 2; }

rm -rf "$B/out" "$B/zvhome" "$B/run"; mkdir -p "$B/ftp" "$B/out" "$B/zvhome/run" "$B/run"
chmod 700 "$B/zvhome/run"
[ -s "$B/ftp/file.bin" ] || dd if=/dev/urandom of="$B/ftp/file.bin" bs=1M count="$SIZE_MB" status=none
chmod -R a+rX "$B/ftp"
SIZE=$(stat -c %s "$B/ftp/file.bin")
SUM=$(sha256sum "$B/ftp/file.bin" | cut -d' ' -f1)
cat > "$B/run/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$PORT
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
anon_root=$B/ftp
write_enable=NO
run_as_launching_user=YES
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file=$B/run/vsftpd.log
anon_max_rate=$((RATE_KB * 1024))
CONF
vsftpd "$B/run/vsftpd.conf" & FTPD=$!
trap 'kill $FTPD 2>/dev/null; wait $FTPD 2>/dev/null' EXIT
for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/$PORT) 2>/dev/null && break; sleep 0.1; done
# run_as_launching_user: a session starts in the anonymous root but is not
# confined to it, and "CWD /" goes to the machine's root. axel and zvget
# change to the folder the address names, so they get the full path; curl
# takes the path relative to where the session starts.
URL=ftp://127.0.0.1:$PORT$B/ftp/file.bin
URL_CURL=ftp://127.0.0.1:$PORT/file.bin
ZENV=(env HOME=$B/zvhome XDG_CONFIG_HOME=$B/zvhome/config XDG_DATA_HOME=$B/zvhome/data XDG_RUNTIME_DIR=$B/zvhome/run)

# row NAME COMMAND...: RUNS timed runs; each starts without the output file.
declare -A WALL CPU RSS CHECK
row() {
  local name=$1; shift
  local walls=() cpus=() rss=0 ok=OK
  for i in $(seq "$RUNS"); do
    rm -rf "$B/out"/* "$B/zvhome/data"
    /usr/bin/time -f '%e %U %S %M' -o "$B/run/time" "$@" > "$B/run/$name.log" 2>&1 || ok="FAILED (run $i)"
    read -r w u s m < "$B/run/time"
    walls+=("$w"); cpus+=("$(awk -v u="$u" -v s="$s" 'BEGIN {printf "%.2f", u + s}')")
    [ "$m" -gt "$rss" ] && rss=$m
    got=$(sha256sum "$B/out/file.bin" 2>/dev/null | cut -d' ' -f1)
    [ "$got" = "$SUM" ] || ok="DIFFERENT (run $i)"
    echo "$name run $i: ${w}s, cpu $(awk -v u="$u" -v s="$s" 'BEGIN {print u + s}')s, rss ${m} KiB"
  done
  WALL[$name]=$(printf '%s\n' "${walls[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%s (%s-%s)", a[int((NR+1)/2)], a[1], a[NR]}')
  CPU[$name]=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  RSS[$name]=$(awk -v k="$rss" 'BEGIN {printf "%.1f", k / 1024}')
  CHECK[$name]=$ok
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
row curl curl -s -S -o "$B/out/file.bin" "$URL_CURL"
row axel_n4 axel -q -n 4 -o "$B/out/file.bin" "$URL"
row zvget_n4 "${ZENV[@]}" "$ZVGET" -n 4 -d "$B/out" "$URL"
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

median() { echo "${WALL[$1]}" | cut -d' ' -f1; }
{
  echo "# FTP over several connections against its peers ($(date -u +%F))"
  echo
  echo "\`bench/zvget-ftp-and-split.sh\`: vsftpd $(dpkg-query -W -f='${Version}' vsftpd 2>/dev/null) on 127.0.0.1,"
  echo "$SIZE_MB MiB of random bytes, each transfer limited to $RATE_KB KiB/s by the server"
  echo "(anon_max_rate), $RUNS runs per row; zvget starts from an empty list each run."
  echo "Load average (1, 5, 15 min) before: $LOAD_BEFORE; after: $LOAD_AFTER ($(nproc) cores)."
  echo
  echo "| name | wall s median (min-max) | MB/s | CPU s (u+s) | max RSS MiB | check |"
  echo "|---|---|---|---|---|---|"
  for n in curl axel_n4 zvget_n4; do
    mbs=$(awk -v s="$SIZE" -v w="$(median $n)" 'BEGIN {if (w > 0) printf "%.1f", s / w / 1e6; else print "-"}')
    echo "| $n | ${WALL[$n]} | $mbs | ${CPU[$n]} | ${RSS[$n]} | ${CHECK[$n]} |"
  done
  echo
  echo "Ratios of median wall times: zvget -n 4 / curl = $(awk -v a="$(median zvget_n4)" -v b="$(median curl)" 'BEGIN {printf "%.2f", a / b}'),"
  echo "zvget -n 4 / axel -n 4 = $(awk -v a="$(median zvget_n4)" -v b="$(median axel_n4)" 'BEGIN {printf "%.2f", a / b}')."
} > "$OUTMD"
cat "$OUTMD"
