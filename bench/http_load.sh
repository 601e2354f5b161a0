#!/usr/bin/env bash
# Load on the LAN server with wrk, each route beside nginx serving the very same bytes from a
# file on loopback, as a ratio of requests per second in one run:
#   - the display state (a 30-line cart),
#   - the work screen's product list (2,000 products, the program's indexes; a kept answer),
# a fresh product answer (nothing kept) against a bare program's query and string append over the
# same rows, and the product list while another connection holds the database for 1 s of every
# 2 s. The bare answer must be the program's very bytes: the runner compares the two byte for byte
# and the script stops, first of all, when they differ.
# Release build for real figures:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build build-release --target http_server_bench
#   BUILD_DIR=build-release bash bench/http_load.sh
# The routes and their nginx twins alternate for ROUNDS rounds (default 5), and every figure and
# ratio is the median of the rounds, so one slow second of a busy machine does not decide it.
# DURATION (default 5s), CONNECTIONS (default 32) and THREADS (default 2) set wrk's load.
set -euo pipefail
build=${BUILD_DIR:-build}
runner="$build/bench/http_server_bench"
rounds=${ROUNDS:-5}
duration=${DURATION:-5s}
connections=${CONNECTIONS:-32}
threads=${THREADS:-2}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$runner" ] || { echo "http_load: $runner not built" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http_load: wrk is not installed (scripts/install-deps)" >&2; exit 1; }
[ -x "$nginx" ] || { echo "http_load: nginx is not installed (scripts/install-deps)" >&2; exit 1; }
command -v curl >/dev/null || { echo "http_load: curl is not installed (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d)
runner_pid="" nginx_pid=""
cleanup() {
  exec 9>&- 2>/dev/null || true
  [ -n "$runner_pid" ] && wait "$runner_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the runner with the given flags; sets port and token. It stops when descriptor 9 closes.
start_runner() {
  local fifo="$work/runner.in"
  rm -f "$fifo" "$work/runner.out"
  mkfifo "$fifo"
  "$runner" "$@" <"$fifo" >"$work/runner.out" &
  runner_pid=$!
  exec 9>"$fifo"
  local line=""
  for _ in $(seq 1 200); do
    line=$(head -n1 "$work/runner.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || { echo "http_load: the runner did not start" >&2; exit 1; }
  port=${line%% *}
  token=${line##* }
}

stop_runner() {
  exec 9>&-
  wait "$runner_pid"
  runner_pid=""
}

# nginx on loopback with a private prefix and configuration, two workers like the server's two
# threads, files sent with sendfile.
start_nginx() {
  local prefix="$work/nginx"
  mkdir -p "$prefix/tmp" "$prefix/www"
  chmod 755 "$work" "$prefix" "$prefix/www"
  nginx_port=$(free_port)
  local user=""
  [ "$(id -u)" -eq 0 ] && user="user $(id -un);"
  cat >"$prefix/nginx.conf" <<EOF
$user
worker_processes 2;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 1024; }
http {
  types { application/json json; }
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $prefix/www;
  }
}
EOF
  # Not holding the runner's input open: the runner stops when the script closes it.
  "$nginx" -p "$prefix" -e "$prefix/error.log" -c "$prefix/nginx.conf" -g 'daemon off;' 9>&- &
  nginx_pid=$!
  for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://127.0.0.1:$nginx_port/display.json" && return 0
    sleep 0.05
  done
  echo "http_load: nginx did not start:" >&2
  cat "$prefix/error.log" >&2
  exit 1
}

# wrk on a URL; prints its summary and sets rps.
load() {  # label url
  echo "   $1"
  local out
  out=$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$2")
  echo "$out" | awk '
    /Requests\/sec/ { rps = $2 }
    /^ +50%/ { p50 = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx/ { bad = $0 }
    /Socket errors/ { err = $0 }
    END { printf "      p50 %s  p99 %s  %s requests/s%s%s\n", p50, p99, rps, bad ? "  [" bad "]" : "", err ? "  [" err "]" : "" }'
  rps=$(echo "$out" | awk '/Requests\/sec/ { print $2 }')
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

# First, so that a bare answer that is not the program's stops the run before the load.
echo "== fresh product answer against a bare query and append ($rounds rounds)"
fresh_ratios=() fresh_ours=() fresh_bare=()
for r in $(seq "$rounds"); do
  fresh=$("$runner" --fresh) || {
    echo "http_load: the fresh answer and the bare one are not the same bytes (or the runner failed)" >&2
    exit 1
  }
  echo "   $fresh"
  # "fresh answer A us (N bytes), bare query and append B us (M bytes, the same), ratio R"
  read -r a b n m <<<"$(echo "$fresh" | awk '{ gsub(/[(),]/, " "); $0 = $0
    for (i = 2; i <= NF; i++) { if ($i == "us") t[++k] = $(i - 1); if ($i == "bytes") z[++j] = $(i - 1) }
    print t[1], t[2], z[1], z[2] }')"
  fresh_ours+=("$a") fresh_bare+=("$b") fresh_ratios+=("${fresh##* }")
  fresh_sizes="$n and $m"
done

start_runner
base="http://127.0.0.1:$port"
products_path="/api/work/products?t=$token&q="
mkdir -p "$work/nginx/www"
curl -sf -o "$work/nginx/www/display.json" "$base/api/display"
curl -sf -o "$work/nginx/www/products.json" "$base$products_path"
chmod 644 "$work/nginx/www/"*.json
start_nginx
echo "wrk: $threads threads, $connections connections, $duration each, $rounds rounds; nginx: 2 workers, sendfile"
echo "display state $(stat -c %s "$work/nginx/www/display.json") bytes, product list $(stat -c %s "$work/nginx/www/products.json") bytes"

ours_display=() nginx_display=() ours_products=() nginx_products=()
for r in $(seq "$rounds"); do
  echo "== round $r of $rounds"
  load "Kestrova /api/display" "$base/api/display"
  ours_display+=("$rps")
  load "nginx, the same bytes from a file" "http://127.0.0.1:$nginx_port/display.json"
  nginx_display+=("$rps")
  load "Kestrova /api/work/products (2,000 products, kept answer)" "$base$products_path"
  ours_products+=("$rps")
  load "nginx, the same bytes from a file" "http://127.0.0.1:$nginx_port/products.json"
  nginx_products+=("$rps")
done
stop_runner

echo "== Kestrova /api/work/products while the database is held 1 s of every 2 s"
start_runner --writer
load "one run" "http://127.0.0.1:$port/api/work/products?t=$token&q="
stop_runner

md=$(median "${ours_display[@]}") nd=$(median "${nginx_display[@]}")
mp=$(median "${ours_products[@]}") np=$(median "${nginx_products[@]}")
echo
echo "Medians of $rounds alternated rounds (requests per second, same bytes, same load):"
echo "   /api/display         Kestrova $md, nginx $nd: $(ratio "$md" "$nd")  (target at least 0.8)"
echo "   /api/work/products   Kestrova $mp, nginx $np: $(ratio "$mp" "$np")  (target at least 0.3)"
echo "Fresh product answer $(median "${fresh_ours[@]}") us, bare query and append $(median "${fresh_bare[@]}") us: $(median "${fresh_ratios[@]}")  (target at most 1.5)"
echo "   both answers $fresh_sizes bytes, compared byte for byte: the same"
