#!/usr/bin/env bash
# Start-up bench: from launch until the real page has drawn its side bar (the marked
# point-of-sale button at (16, 100) in the brand colour), against a bare WebKitGTK 4.1 window
# loading a one-line page of that colour; the two alternate in one run under a private Xvfb,
# 9 runs each (after one unmeasured warm-up each), and the medians and their ratio are printed.
# The window's resident memory is taken in the same runs, RSS_SETTLE seconds (default 2) after
# the colour showed, so that the page has finished its start-up: the sum of VmRSS over the
# window program and every process below it (WebKit's web and network processes).
# bench/startup/memory_breakdown.sh tells where the difference in resident memory goes.
#   bench/startup/run.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
runs=${RUNS:-9}
program=$build/src/app/kestrova
bare=$build/bench/kestrova_bare_window
wait=$build/tests/e2e/kestrova_pixel_wait
for f in "$program" "$bare" "$wait"; do [ -x "$f" ] || { echo "missing $f (build it first)"; exit 1; }; done

# A scratch folder ($work) and a private Xvfb that does not reset between the programs.
source "$(dirname "$0")/../../tests/e2e/lib/xvfb.sh"
export KESTROVA_DATA_DIR="$work/data"  # one data folder: the database exists after the warm-up

# Run by kestrova_pixel_wait once the colour is there (WINDOW is the window's id): appends the
# resident memory, in KiB, of the window's process and all its descendants to the file $1.
cat >"$work/rss.sh" <<'SH'
sleep "${RSS_SETTLE:-2}"
pid=$(xprop -id "$WINDOW" _NET_WM_PID | awk '{print $NF}')
all=$pid level=$pid
while [ -n "$level" ]; do
  next=$(for p in $level; do cat /proc/"$p"/task/*/children 2>/dev/null; done | tr ' ' '\n' | grep . || true)
  all="$all $next"
  level=$next
done
for p in $all; do awk '/^VmRSS/ {print $2}' /proc/"$p"/status 2>/dev/null; done |
  awk '{s += $1} END {print s}' >>"$1"
SH

page() { PIXEL_WAIT_THEN="sh $work/rss.sh $work/page.rss" "$wait" Kestrova 16 100 29abe2 60000 -- "$program"; }
baseline() { PIXEL_WAIT_THEN="sh $work/rss.sh $work/bare.rss" "$wait" Kestrova 16 100 29abe2 60000 -- "$bare" Kestrova 29abe2; }

page >/dev/null; baseline >/dev/null
: >"$work/page"; : >"$work/bare"; : >"$work/page.rss"; : >"$work/bare.rss"
for _ in $(seq "$runs"); do
  page >>"$work/page"
  baseline >>"$work/bare"
done
median() { sort -g "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
p=$(median "$work/page"); b=$(median "$work/bare")
pr=$(median "$work/page.rss"); br=$(median "$work/bare.rss")
echo "page:     $(tr '\n' ' ' <"$work/page")-> median $p ms"
echo "baseline: $(tr '\n' ' ' <"$work/bare")-> median $b ms"
echo "page RSS:     $(tr '\n' ' ' <"$work/page.rss")-> median $pr KiB"
echo "baseline RSS: $(tr '\n' ' ' <"$work/bare.rss")-> median $br KiB"
awk -v p="$p" -v b="$b" 'BEGIN { printf "ratio page / bare window (medians of %d alternated runs): %.2f× (target at most 1.15)\n", '"$runs"', p / b }'
awk -v p="$pr" -v b="$br" 'BEGIN { printf "RSS ratio page / bare window: %.2f× (target at most 1.2)\n", p / b }'
