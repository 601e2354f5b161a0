#!/usr/bin/env bash
# Load on the LAN server with wrk: the display state (a 30-line cart) and the work screen's
# product list (2,000 products), 32 connections for 10 s on loopback, then the product list
# again while another connection holds the database for 1 s of every 2 s.
# Build with KESTROVA_BUILD_BENCH=ON (Release for real figures): BUILD_DIR=build-release bash bench/http_load.sh
set -euo pipefail
build=${BUILD_DIR:-build}
runner="$build/bench/http_server_bench"
duration=${DURATION:-10s}
[ -x "$runner" ] || { echo "http_load: $runner not built" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http_load: wrk is not installed (scripts/install-deps)" >&2; exit 1; }

run() {  # label, runner flags, path
  local label=$1 flags=$2 path=$3
  local fifo; fifo=$(mktemp -u); mkfifo "$fifo"
  "$runner" $flags <"$fifo" >"$fifo.out" &
  local pid=$!
  exec 9>"$fifo"   # the runner stops when this closes
  local line=""
  for _ in $(seq 1 200); do
    line=$(head -n1 "$fifo.out" 2>/dev/null || true)
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || { echo "http_load: the runner did not start" >&2; exec 9>&-; wait $pid; exit 1; }
  local port=${line%% *} token=${line##* }
  local url="http://127.0.0.1:$port${path//\{t\}/$token}"
  echo "== $label: ${url//$token/<token>}"
  wrk -t2 -c32 -d"$duration" --latency "$url" | awk '
    /Requests\/sec/ { rps = $2 }
    /^ +50%/ { p50 = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx/ { bad = $0 }
    /Socket errors/ { err = $0 }
    { print "   " $0 }
    END { printf "   => p50 %s  p99 %s  %s requests/s%s%s\n", p50, p99, rps, bad ? "  [" bad "]" : "", err ? "  [" err "]" : "" }'
  exec 9>&-
  wait $pid
  rm -f "$fifo" "$fifo.out"
}

run "display state, 30-line cart" "" "/api/display"
run "work products, 2,000 products" "" "/api/work/products?t={t}&q="
run "work products while the database is held 1 s of every 2 s" "--writer" "/api/work/products?t={t}&q="
