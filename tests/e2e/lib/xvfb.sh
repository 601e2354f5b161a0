# Sourced by the window tests: a scratch folder ($work) and a private Xvfb on DISPLAY, both gone
# when the script exits. A script that starts more processes defines before_cleanup to end them.
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if declare -F before_cleanup >/dev/null; then before_cleanup || true; fi
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: by default the server resets when its last client leaves, and a window program started
# right after the one before it cannot open the display while it does.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
# A busy machine may take a while to start it.
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
