#!/usr/bin/env bash
# kill -9 of zvget at random moments during a multi-connection download, many
# times in a row. After each kill the next run must fetch only what the saved
# progress map says is missing (nginx's access log counts the bytes it sent);
# the last run, uninterrupted, may fetch at most 1 % more than was missing; at
# the end the file must be byte-identical to the source.
#   bench/kill-torture.sh [ROUNDS]     env: ZVGET, SIZE_MB (default 256), CONN (default 8)
# The server sends 1 MiB/s per connection, so a run of 8 connections takes
# SIZE_MB/8 seconds; rounds end early when a run finishes before its kill.
set -u
here=$(cd "$(dirname "$0")" && pwd)
ZVGET=${ZVGET:-$here/../build/tools/zvget/zvget}
ROUNDS=${1:-20}; SIZE_MB=${SIZE_MB:-256}; CONN=${CONN:-8}
B=${TORTURE_DIR:-/tmp/zvtorture}; PORT=${PORT:-18380}
URL=http://127.0.0.1:$PORT/file.bin
rm -rf "$B"; mkdir -p "$B/data" "$B/run" "$B/out" "$B/home/run"; chmod 700 "$B/home/run"
dd if=/dev/urandom of="$B/data/file.bin" bs=1M count="$SIZE_MB" status=none
chmod -R a+rX "$B/data"; chmod a+x "$B"
SIZE=$(stat -c %s "$B/data/file.bin")
cat > "$B/nginx.conf" <<NGINX
worker_processes 1;
pid $B/run/nginx.pid;
error_log $B/run/error.log warn;
events { worker_connections 256; }
http {
  log_format sent '\$body_bytes_sent \$http_range c\$connection';
  access_log $B/run/access.log sent;
  sendfile on; default_type application/octet-stream; types { }
  client_body_temp_path $B/run/cb; proxy_temp_path $B/run/p; fastcgi_temp_path $B/run/f;
  uwsgi_temp_path $B/run/u; scgi_temp_path $B/run/s;
  server { listen 127.0.0.1:$PORT; root $B/data; limit_rate 1m; }
}
NGINX
nginx -p "$B/run/" -c "$B/nginx.conf" -g 'daemon off;' & NGINX=$!
trap 'kill -QUIT $NGINX 2>/dev/null; wait $NGINX 2>/dev/null' EXIT
sleep 0.5
export HOME=$B/home XDG_CONFIG_HOME=$B/home/config XDG_DATA_HOME=$B/home/data XDG_RUNTIME_DIR=$B/home/run
saved() { "$ZVGET" --list | awk -F'\t' -v u="$URL" '$7==u {print $4}' | tail -1; }
served() { sleep 1.5;  # killed connections are logged when nginx next writes to them
  awk '{s+=$1} END {print s+0}' "$B/run/access.log"; }
# What a run may fetch beyond the missing bytes: bytes in flight on each
# connection when the previous run was killed, and what connections had in their
# socket buffers when they left a stream to jump elsewhere (the server counts
# bytes it handed to the kernel, not bytes zvget read).
SLACK=$((CONN * 8 * 1024 * 1024))
bad=0
for i in $(seq "$ROUNDS"); do
  before=$(saved); before=${before:-0}
  : > "$B/run/access.log"
  "$ZVGET" -n "$CONN" -d "$B/out" "$URL" > /dev/null 2>&1 & pid=$!
  sleep "$(awk -v r=$RANDOM 'BEGIN {printf "%.2f", 1 + r % 7000 / 1000}')"
  kill -9 $pid 2>/dev/null; wait $pid 2>/dev/null
  got=$(served); after=$(saved); after=${after:-0}
  missing=$((SIZE - before))
  verdict=ok
  [ "$got" -le $((missing + SLACK)) ] || { verdict=REFETCHED; bad=1; }
  [ "$after" -ge "$before" ] || { verdict="$verdict LOST"; bad=1; }
  printf 'round %2d: saved %10d -> %10d, served %10d, missing before %10d  %s\n' "$i" "$before" "$after" "$got" "$missing" "$verdict"
  [ -e "$B/out/file.bin" ] && break   # finished before the kill
done
: > "$B/run/access.log"
before=$(saved); before=${before:-0}
"$ZVGET" -n "$CONN" -d "$B/out" "$URL" || bad=1
got=$(served)
missing=$((SIZE - before))
# A resume that runs to the end fetches what is missing and at most 1 % more,
# plus what nginx hands the first request at once: that request asks from
# byte 0 to learn the size, as it always has, and a throttled answer's first
# burst (sendfile_max_chunk, 2 MiB) is sent before the request is dropped.
limit=$((missing + missing / 100 + 2 * 1024 * 1024))
verdict=ok
[ "$got" -le "$limit" ] || { verdict="FETCHED TOO MUCH (limit $limit)"; bad=1; }
printf 'final: served %d, missing before %d, %s\n' "$got" "$missing" "$verdict"
if cmp -s "$B/out/file.bin" "$B/data/file.bin"; then echo "file: byte-identical"; else echo "file: DIFFERENT"; bad=1; fi
[ "$bad" -eq 0 ] && echo PASS || echo FAIL
exit "$bad"
