#!/usr/bin/env bash
# The window program under a private Xvfb: the window "Kestrova" appears with its minimum size,
# a screenshot is written to the build tree, and the program exits with 0 when the window is
# closed.   window_smoke.sh KESTROVA X11_CLOSE ARTIFACT_DIR
set -euo pipefail
program=$1 closer=$2 artifacts=$3
mkdir -p "$artifacts"
app_pid=""
before_cleanup() { [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; }
source "$(dirname "$(readlink -f "$0")")/lib/xvfb.sh"

KESTROVA_DATA_DIR="$work/data" "$program" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!

win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --name '^Kestrova( \(PP1-BLAG1\))?$' 2>/dev/null | head -n1 || true)
  [ -n "$win" ] && break
  kill -0 "$app_pid" 2>/dev/null || { echo "kestrova ended early"; cat "$work/app.err"; exit 1; }
  sleep 0.1
done
[ -n "$win" ] || { echo "no window titled Kestrova"; cat "$work/app.err"; exit 1; }

props=$(xprop -id "$win" WM_NAME WM_NORMAL_HINTS)
echo "$props"
# The title thread names the default premise and device soon after the window appears.
for _ in $(seq 50); do
  grep -q '= "Kestrova (PP1-BLAG1)"$' <<<"$props" && break
  sleep 0.1
  props=$(xprop -id "$win" WM_NAME WM_NORMAL_HINTS)
done
grep -q '= "Kestrova (PP1-BLAG1)"$' <<<"$props" || { echo "title is not Kestrova (PP1-BLAG1)"; exit 1; }
grep -q 'program specified minimum size: 1024 by 640' <<<"$props" || { echo "minimum size is not 1024 x 640"; exit 1; }
[ -f "$work/data/kestrova.sqlite3" ] || { echo "no database in the data folder"; exit 1; }

sleep 2  # let the page paint
import -window root "$artifacts/window.png"
[ -s "$artifacts/window.png" ] || { echo "no screenshot"; exit 1; }
echo "screenshot: $artifacts/window.png"

"$closer" "$win"
code=""
for _ in $(seq 200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && code=0 || code=$?
    break
  fi
  sleep 0.1
done
app_pid_done=$app_pid
app_pid=""
[ -n "$code" ] || { echo "kestrova did not exit after the window was closed"; kill "$app_pid_done"; exit 1; }
[ "$code" -eq 0 ] || { echo "kestrova exited with $code"; cat "$work/app.err"; exit 1; }
echo "closed cleanly"
