#!/usr/bin/env bash
# Where the program's resident memory goes, against the start-up bench's bare window: each is
# started once (after a warm-up) under a private Xvfb and, RSS_SETTLE seconds (default 2) after
# its colour showed, the smaps of its window, web and network processes are read. Printed per
# process and kind of mapping, in KiB of Rss: difference, program, bare window; then the
# libraries whose Rss differs most.
#   bench/startup/memory_breakdown.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
program=$build/src/app/kestrova
bare=$build/bench/kestrova_bare_window
wait=$build/tests/e2e/kestrova_pixel_wait
for f in "$program" "$bare" "$wait"; do [ -x "$f" ] || { echo "missing $f (build it first)"; exit 1; }; done

# A scratch folder ($work) and a private Xvfb that does not reset between the programs.
source "$(dirname "$0")/../../tests/e2e/lib/xvfb.sh"
export KESTROVA_DATA_DIR="$work/data"

cat >"$work/snap.sh" <<'SH'
sleep "${RSS_SETTLE:-2}"
mkdir -p "$1"
pid=$(xprop -id "$WINDOW" _NET_WM_PID | awk '{print $NF}')
cat /proc/"$pid"/smaps >"$1/window"
for p in $(cat /proc/"$pid"/task/*/children); do
  case $(cat /proc/"$p"/comm) in
    WebKitWebProces*) cat /proc/"$p"/smaps >>"$1/web" ;;
    WebKitNetworkPr*) cat /proc/"$p"/smaps >>"$1/network" ;;
    *) cat /proc/"$p"/smaps >>"$1/other" ;;
  esac
done
SH
snap() { PIXEL_WAIT_THEN="sh $work/snap.sh $work/$1" "$wait" Kestrova 16 100 29abe2 60000 -- "${@:2}" >/dev/null; }
snap warm "$program"; snap warm "$bare" Kestrova 29abe2
snap page "$program"; snap bare "$bare" Kestrova 29abe2

# One line per mapping: kind, library, Rss. glibc's thread arenas start on a 64 MiB boundary.
kinds() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {
      split($1, r, "-"); path = $6; lib = ""
      if (path ~ /\/(kestrova|kestrova_bare_window)$/) kind = "executable"
      else if (path ~ /libwebkit2gtk|libjavascriptcoregtk/) kind = "WebKit, JavaScriptCore libraries"
      else if (path ~ /\.so[.0-9]*$/) kind = "other libraries"
      else if (path ~ /fonts|fontconfig/) kind = "fonts"
      else if (path ~ /^\/memfd:|^\/dev\/shm|SYSV/) kind = "shared memory (frames)"
      else if (path ~ /^\//) kind = "other files"
      else if (path == "[heap]") kind = "main malloc heap"
      else if (path ~ /^\[/) kind = "main stack, vdso"
      else if ($2 ~ /^rw/ && r[1] ~ /[048c]000000$/) kind = "thread malloc arenas"
      else kind = "other anonymous (JS heap, WebKit malloc, stacks)"
      if (path ~ /\.so/) { lib = path; sub(/.*\//, "", lib) }
      next
    }
    /^Rss:/ { print kind "\t" lib "\t" $2 }' "$@"
}
# Rss by column $2 of kinds (1 kind, 2 library) in process $1: difference, program, bare, name.
compare() {
  { kinds "$work/page/$1" | awk -F'\t' -v c="$2" '$c != "" {print "p\t" $c "\t" $3}'
    kinds "$work/bare/$1" | awk -F'\t' -v c="$2" '$c != "" {print "b\t" $c "\t" $3}'; } |
    awk -F'\t' '{ if ($1 == "p") p[$2] += $3; else b[$2] += $3; k[$2] = 1 }
      END { for (x in k) if (p[x] || b[x]) printf "%+8d %8d %8d  %s\n", p[x] - b[x], p[x], b[x], x }' |
    sort -gr
}
for proc in window web network other; do
  [ -f "$work/page/$proc" ] || [ -f "$work/bare/$proc" ] || continue
  touch "$work/page/$proc" "$work/bare/$proc"
  echo "== $proc process, Rss in KiB: difference, program, bare window"
  compare "$proc" 1 | tee "$work/sum"
  awk '{d += $1; p += $2; b += $3} END {printf "%+8d %8d %8d  total\n", d, p, b}' "$work/sum"
  echo "-- libraries differing most"
  compare "$proc" 2 | awk '{a = $1 < 0 ? -$1 : $1; if (a) print a "\t" $0}' | sort -gr | head -n 8 | cut -f2-
  echo
done
