#!/usr/bin/env bash
# Starts or stops the fiscal stand-in service (fiscal_service.py) for CTest's fiscal_service
# fixture. start CERTS_DIR OUT_DIR: runs it in the background and waits for its ports file.
# stop OUT_DIR: ends it by its own process id.
set -euo pipefail
case $1 in
start)
  certs=$2 out=$3
  if [ -f "$out/pid" ]; then kill "$(cat "$out/pid")" 2>/dev/null || true; fi
  rm -rf "$out" && mkdir -p "$out"
  # Debian's own interpreter sees python3-jwcrypto; no inherited output keeps CTest waiting.
  setsid /usr/bin/python3 "$(dirname "$0")/fiscal_service.py" "$certs" "$out" \
    </dev/null >"$out/service.log" 2>&1 &
  echo $! >"$out/pid"
  for _ in $(seq 100); do
    [ -f "$out/ports.json" ] && { cat "$out/ports.json"; exit 0; }
    kill -0 "$(cat "$out/pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "$out/service.log" >&2
  exit 1
  ;;
stop)
  out=$2
  [ -f "$out/pid" ] && kill "$(cat "$out/pid")" 2>/dev/null || true
  rm -f "$out/pid" "$out/ports.json"
  ;;
esac
