#!/usr/bin/env bash
# Takes the README's screenshots of the ZelvoDM window in a private X server:
# a few downloads from nginx on loopback (some finished, some running slowly),
# in English and German and in two themes. Needs a build (scripts/build), Xvfb,
# nginx and ImageMagick's import.
#   docs/screenshots/take.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
work=$(mktemp -d /tmp/zvshots.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/logs"
head -c 3145728 /dev/urandom > "$work/www/debian-12-netinst.iso"
for f in holiday-video.mp4:5242880 podcast-episode-42.mp3:2097152 family-photos.zip:1048576 \
         annual-report.pdf:393216 setup-tool.tar.gz:4194304 concert-live.mkv:8388608; do
  head -c "${f#*:}" /dev/urandom > "$work/www/${f%%:*}"
done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
daemon off; pid $work/nginx.pid; error_log $work/logs/error.log; events {}
http { access_log off; client_body_temp_path $work; proxy_temp_path $work; fastcgi_temp_path $work;
  uwsgi_temp_path $work; scgi_temp_path $work;
  server { listen 127.0.0.1:$port; root $work/www;
    location /slow/ { limit_rate 24k; rewrite ^/slow/(.*)\$ /\$1 break; } } }
CONF
nginx -c "$work/nginx.conf" &

shot() {  # name language theme
  local home=$work/home-$1
  mkdir -p "$home/run"; chmod 700 "$home/run"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    bash -c "
      zvreg() { '$build/tools/zvreg/zvreg' set 'HKCU\\Software\\Zelvo Software\\ZelvoDM' \"\$@\" >/dev/null; }
      zvreg LanguageID number $2; zvreg ThemeID number $3; zvreg AutoCheckUpdate number 0; zvreg LaunchOnStartup number 0
      # Without a window manager the frame sits at 0,0: the drop window goes to
      # the list's lower right corner (1060,560-1110,610) instead of over the toolbar.
      zvreg FWLocation binary 24040000300200005604000062020000
      xvfb-run -a -s '-screen 0 1120x680x24' bash -c '
        \"$build/bin/ZelvoDM\" & sleep 3
        for f in annual-report.pdf family-photos.zip; do \"$build/bin/ZelvoDM\" /URL:http://127.0.0.1:$port/\$f; done
        for f in debian-12-netinst.iso holiday-video.mp4 podcast-episode-42.mp3 setup-tool.tar.gz concert-live.mkv; do
          \"$build/bin/ZelvoDM\" /URL:http://127.0.0.1:$port/slow/\$f; done
        sleep 6; import -window root \"$out/$1.png\"; kill %1; wait'"
  echo "$out/$1.png"
}
# A status window following one running download, over the window with its
# panes and the drop window (top left).
shot_status() {  # name language
  local home=$work/home-$1
  mkdir -p "$home/run"; chmod 700 "$home/run"
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    bash -c "
      zvreg() { '$build/tools/zvreg/zvreg' set 'HKCU\\Software\\Zelvo Software\\ZelvoDM' \"\$@\" >/dev/null; }
      zvreg LanguageID number $2; zvreg AutoCheckUpdate number 0; zvreg LaunchOnStartup number 0
      zvreg ShowDownloadStatus number 1
      xvfb-run -a -s '-screen 0 1120x680x24' bash -c '
        \"$build/bin/ZelvoDM\" & sleep 3
        \"$build/bin/ZelvoDM\" /URL:http://127.0.0.1:$port/slow/holiday-video.mp4
        sleep 6; import -window root \"$out/$1.png\"; kill %1; wait'"
  echo "$out/$1.png"
}

shot window-en 1033 32783
shot window-de 1031 32783
shot window-en-smooth 1033 32790
shot window-de-modern 1031 32785
shot_status status-window-en 1033
shot_status status-window-de 1031
