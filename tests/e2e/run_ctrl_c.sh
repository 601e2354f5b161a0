#!/usr/bin/env bash
# `make run` stopped by Ctrl+C ends quietly with status 0: on a terminal (a pty of `script`)
# make runs scripts/run as its recipe, with a stand-in window program that waits; once that has
# started, Ctrl+C is typed, and the output must hold no "make: ***" line, the status must be 0,
# and neither the program nor the Xvfb folder may be left. Both ways: with a display, and on
# the script's own Xvfb.
#   run_ctrl_c.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/build/src/app"
cat >"$work/build/src/app/kestrova" <<'PROGRAM'
#!/bin/sh
echo "started on $DISPLAY $$" >>"$RUN_STARTED"
exec sleep 300
PROGRAM
chmod +x "$work/build/src/app/kestrova"
# The run target's recipe, without the build it does first.
printf 'run:\n\t@bash "%s/scripts/run" "%s/build" "%s/data"\n' "$src" "$work" "$work" >"$work/Makefile"

one() {  # name display
  local name=$1 out="$work/$1.out" in="$work/$1.in"
  rm -f "$work/started"
  mkfifo "$in"
  # As from a terminal's interactive shell: make in its own foreground process group, and
  # SIGINT not ignored (a background command of a script would inherit it ignored).
  RUN_STARTED="$work/started" DISPLAY=$2 TMPDIR="$work" env --default-signal=INT script -q -e -c "bash -c 'set -m; make -f \"$work/Makefile\" run; echo \"status=\$?\"'" \
    /dev/null <"$in" >"$out" 2>&1 &
  local sp=$!
  pids+=("$sp")
  exec 3>"$in"
  for _ in $(seq 600); do [ -s "$work/started" ] && break; sleep 0.1; done
  [ -s "$work/started" ] || { echo "$name: the program did not start"; cat "$out"; exit 1; }
  local program
  program=$(awk '{print $NF}' "$work/started")
  printf '\003' >&3
  for _ in $(seq 600); do grep -q "status=" "$out" && break; sleep 0.1; done
  exec 3>&-
  wait "$sp" || true
  grep -q "status=0" "$out" || { echo "$name: not status 0"; cat -A "$out"; exit 1; }
  if grep -q 'make: \*\*\*' "$out"; then echo "$name: make reported the end"; cat -A "$out"; exit 1; fi
  if kill -0 "$program" 2>/dev/null; then echo "$name: the program still runs"; exit 1; fi
  if compgen -G "$work/kestrova-run.*" >/dev/null; then echo "$name: the Xvfb folder was left"; exit 1; fi
  echo "$name: Ctrl+C ended make run quietly with status 0"
}

one display :99
one xvfb ""
