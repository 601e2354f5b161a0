#!/usr/bin/env bash
# The till in the real window: a tile click and a scan typed as keys (each digit once the field
# shows the one before, and again 2 ms apart as a scanner types), each timed from the input event
# to the first changed pixel of the cart, in the program's window and in a bare WebKitGTK
# window with the same WebKit settings that answers its button and its field with one script
# message round trip (bench/window/bare_till.cpp). Both windows run side by side on one private
# Xvfb, the program on a shop of 2,000 products (named as bench/pos_timing.js names its 20,000);
# bench/window/till_timing.cpp drives them with XTest in alternated rounds and prints the medians,
# the p95s and the ratios. Asserts nothing.
#   BUILD_DIR=build-release bash bench/window_till.sh
# ROUNDS (default 30, about three minutes) sets the rounds; SCREENSHOT=file.png keeps a picture of
# both windows after the first, untimed round (a click and two scans in each).
# The program runs without a network of its own where it may (a new network namespace with only
# loopback): its start-up asks the maker's service for updates, and no traffic is to leave here.
set -euo pipefail
build=${BUILD_DIR:-build}
rounds=${ROUNDS:-30}
program=$build/src/app/kestrova
bare=$build/bench/kestrova_bare_till
timing=$build/bench/kestrova_till_timing
for f in "$program" "$bare" "$timing"; do
  [ -x "$f" ] || { echo "window_till: missing $f (build it first)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "window_till: Xvfb is not installed (scripts/install-deps)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "window_till: sqlite3 is not installed (scripts/install-deps)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" program_pid="" bare_pid="" timing_pid=""
stop() {  # pid: ends it and waits, so that its WebKit processes end with it
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$timing_pid"
  stop "$program_pid"
  stop "$bare_pid"
  # WebKit's helper processes end when their window program has gone.
  sleep 0.5
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Wide enough for both windows side by side.
Xvfb -displayfd 3 -screen 0 2760x840x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "window_till: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY
export KESTROVA_DATA_DIR="$work/data"

source "$(dirname "$(readlink -f "$0")")/../tests/e2e/lib/offline.sh"

# The program's first start creates the database; it is ended once its window shows, which it
# opens after the database is made.
"${offline[@]}" "$program" >"$work/first.log" 2>&1 &
program_pid=$!
for _ in $(seq 600); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Kestrova' && break
  kill -0 "$program_pid" 2>/dev/null || { echo "window_till: the program ended" >&2; cat "$work/first.log" >&2; exit 1; }
  sleep 0.1
done
stop "$program_pid"
program_pid=""
sleep 0.5

words=(Milk Bread Cheese Apple Juice Water Coffee Tea Sugar Flour Rice Pasta Oil Butter Yogurt Honey
  Salt Pepper Soap Paper Beer Wine Cola Chips Cookie Cake Ham Salami Egg Fish Beans Corn Tomato Onion
  Garlic Potato Lemon Orange Banana Plum)
colors=('#ffd6a5' '#caffbf' '#9bf6ff' '#a0c4ff' '#bdb2ff' '#ffc6ff' '#1d4ed8' '#b91c1c' '#15803d')
values=()
for i in "${!words[@]}"; do values+=("($i, '${words[$i]}')"); done
cats=()
for i in "${!colors[@]}"; do cats+=("($((i + 1)), 'Group $((i + 1))', '${colors[$i]}', $i)"); done
sqlite3 "$KESTROVA_DATA_DIR/kestrova.sqlite3" <<SQL
BEGIN;
DELETE FROM products; DELETE FROM categories;
CREATE TEMP TABLE w(i INTEGER PRIMARY KEY, word TEXT);
INSERT INTO w VALUES $(IFS=,; echo "${values[*]}");
INSERT INTO categories(id, name, color, sort) VALUES $(IFS=,; echo "${cats[*]}");
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO products(id, name, barcode, price, stock, low_stock, active, vat_class_id, unit, purchase_price, category_id)
  SELECT i, (SELECT word FROM w WHERE w.i = (n.i * 7) % 40) || ' ' || (SELECT word FROM w WHERE w.i = (n.i * 13 + 5) % 40)
      || ' ' || (100 + i % 900) || 'g',
    CAST(3830000000000 + i AS TEXT), 100 + i % 5000, i % 300, 10, CASE WHEN i % 50 = 0 THEN 0 ELSE 1 END, 1, 'kos',
    60 + i % 3000, CASE WHEN i % 10 = 0 THEN NULL ELSE i % 9 + 1 END
  FROM n;
COMMIT;
SQL
# Products on sale with stock, spread over the catalogue, each scanned once.
sqlite3 "$KESTROVA_DATA_DIR/kestrova.sqlite3" \
  "SELECT barcode FROM products WHERE active = 1 AND stock > 0 ORDER BY (id * 37) % 2003" \
  >"$work/codes"

"${offline[@]}" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
"$bare" >"$work/bare.log" 2>&1 &
bare_pid=$!
shot=()
[ -z "${SCREENSHOT:-}" ] || shot=("$work/shot.ppm")
# In the background, so that an interrupt ends the run at once (bash waits for a foreground child).
"$timing" "$rounds" "$work/codes" "${shot[@]}" &
timing_pid=$!
wait "$timing_pid"
timing_pid=""
if [ -n "${SCREENSHOT:-}" ] && [ -s "$work/shot.ppm" ]; then
  convert "$work/shot.ppm" "$SCREENSHOT" && echo "screenshot after the first round: $SCREENSHOT"
fi
