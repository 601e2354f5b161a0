#!/usr/bin/env bash
# In the window program a barcode scanner's keys answer nothing in the page's confirm boxes, and a
# person's keys answer them as before. Under a private Xvfb, driven with xdotool (XTest), pressing
# places read from the same page in headless Chromium (window_confirm_places.js):
#  1. "Recalculate stock", a person's Escape: the box closes, the stock stays, and the keyboard is
#     the window's again (no window manager gives it back here, as in a till's kiosk session);
#  2. "Recalculate stock", a person's Enter: the stock is recalculated (then set back);
#  3. "Recalculate stock", a code typed 2 ms apart with its Enter 2 ms after the last digit: the
#     box stays open and the stock as it was; a person's Enter then recalculates it;
#  4. "Delete seller", the same: the seller stays; a person's Enter deletes it;
#  5. the window closed while a box is open: the program ends with 0.
# Steps 1 and 2 hold with the engine's own boxes too.
#   window_confirm.sh KESTROVA X11_CLOSE ARTIFACT_DIR
# The places come from KESTROVA_E2E_HOST, by default the test host beside KESTROVA.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
program=$(readlink -f "$1") closer=$2 artifacts=$3
host=${KESTROVA_E2E_HOST:-$(dirname "$program")/kestrova-e2e-host}
mkdir -p "$artifacts"

app_pid=""
stop_app() {
  [ -n "$app_pid" ] || return 0
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
before_cleanup() { stop_app; }
# A scratch folder ($work) and a private Xvfb on DISPLAY, both gone at exit.
source "$here/lib/xvfb.sh"
# The program runs without a network where it may: its start-up asks the maker's service for
# updates, and an update dialog would cover the page.
source "$here/lib/offline.sh"
export KESTROVA_DATA_DIR="$work/data"
db="$KESTROVA_DATA_DIR/kestrova.sqlite3"

fail() {
  echo "window_confirm: $*"
  [ -z "${win:-}" ] || import -window root "$artifacts/confirm-failed.png" 2>/dev/null || true
  exit 1
}
source "$here/lib/until_true.sh"

win=""
start_program() {
  "${offline[@]}" "$program" >"$work/app.log" 2>&1 &
  app_pid=$!
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name '^Kestrova' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; fail "the program ended"; }
    sleep 0.1
  done
  fail "no window titled Kestrova"
}

# The first start creates the database. Three products with stock and no goods received notes, so
# that recalculating sets each to 0; one seller, none chosen at the till.
start_program
stop_app
sqlite3 "$db" <<'SQL'
DELETE FROM products;
INSERT INTO products(id, name, barcode, price, stock) VALUES
  (1, 'Milk', '3830000000001', 120, 12), (2, 'Bread', '3830000000002', 220, 5),
  (3, 'Juice', '3830000000003', 180, 9);
INSERT INTO sellers(id, first_name, last_name) VALUES (1, 'Ana', 'Novak');
DELETE FROM customers;
SQL

cp -r "$KESTROVA_DATA_DIR" "$work/places-data"
KESTROVA_E2E_HOST=$host "${offline[@]}" node "$here/window_confirm_places.js" "$work/places-data" \
  >"$work/places" || fail "the places could not be read"
declare -A X Y W H
while read -r name x y w h; do X[$name]=$x Y[$name]=$y W[$name]=$w H[$name]=$h; done <"$work/places"

q() { sqlite3 -cmd '.timeout 5000' "$db" "$1"; }
stock() { q "SELECT group_concat(s, ' ') FROM (SELECT id || ':' || stock AS s FROM products ORDER BY id)"; }
seller_active() { q "SELECT active FROM sellers WHERE id = 1"; }
stock_is() { [ "$(stock)" = "$1" ]; }
seller_is() { [ "$(seller_active)" = "$1" ]; }
grey() {  # x y: the grey level (0..255) of that pixel of the window
  import -window "$win" -crop "1x1+$1+$2" +repage -depth 8 rgb:- 2>/dev/null \
    | od -An -tu1 | awk '{ print int(($1 + $2 + $3) / 3) }'
}
click() {  # place: its middle, then the pointer rests off every control
  xdotool mousemove --window "$win" $((X[$1] + W[$1] / 2)) $((Y[$1] + H[$1] / 2)) click 1 \
    mousemove --window "$win" 1100 700
}
colour() {  # x y: that pixel of the window as #RRGGBB
  import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n1 \
    | grep -o '#[0-9A-F]\{6\}' || true
}
marked() { [ "$(colour 16 "$1")" = '#29ABE2' ]; }  # the side bar's button at that height is lit
nav_marked() { marked $((Y[$1] + H[$1] / 2)); }
has_ink() {  # place: the control is drawn (dark text inside it)
  import -window "$win" -crop "${W[$1]}x${H[$1]}+${X[$1]}+${Y[$1]}" +repage -depth 8 rgb:- \
    | od -An -v -tu1 -w3 | awk '$1 + $2 + $3 < 300 { n++ } END { exit !(n > 10) }'
}

source "$here/lib/window_box.sh"
ask() {  # place: presses it and waits for its box
  light=$(grey "${spot[@]}")
  click "$1"
  until_true 20 box_open || fail "$1: no box opened"
}
# A scanner: a code typed 2 ms apart and its Enter ~2 ms after the last digit, in one xdotool run
# (a carriage return types Return).
scan() { xdotool type --delay 2 3830000000003$'\r'; }
# What a wrong answer does shows within moments; until then (and no longer) the data is watched
# for changing and the box for closing, or for opening again.
holds() {  # what command-that-prints-it value open|shut
  local now end wrong=""
  end=$((SECONDS + 3))
  while [ $SECONDS -lt $end ]; do
    now=$($2)
    "box_$4" || wrong="the box is no longer $4"
    [ "$now" = "$3" ] || fail "$1 is $now, not $3${wrong:+, and $wrong}"
    sleep 0.2
  done
  [ -z "$wrong" ] || fail "$1: $wrong"
}
window_has_keys() {
  local f
  f=$(xdotool getwindowfocus 2>&1) || true
  [ "$f" = "$win" ] && return 0
  # PointerRoot (the server's own start, where no window took the keyboard): the keys go to the
  # window under the pointer.
  [[ $f == *"focused window of 1."* ]] || return 1
  local px py X Y WIDTH HEIGHT
  read -r px py < <(xdotool getmouselocation --shell | sed -n 's/^[XY]=//p' | tr '\n' ' ')
  eval "$(xdotool getwindowgeometry --shell "$win")"
  ((px >= X && px < X + WIDTH && py >= Y && py < Y + HEIGHT))
}
person() {  # key: a person's, after a pause
  sleep 0.3
  xdotool key "$1"
}

start_program
until_true 60 marked 100 || fail "the page did not show"  # the till's button, lit
click nav_products
until_true 30 nav_marked nav_products || fail "the products screen did not show"
until_true 30 has_ink stock_recalc || fail "no Recalculate stock button"
before=$(stock)
[ "$before" = "1:12 2:5 3:9" ] || fail "seeded stock is $before"

# 1. A person's Escape cancels.
ask stock_recalc
person Escape
until_true 10 box_shut || fail "Escape: the box stayed open"
holds "after Escape the stock" stock "$before" shut
until_true 5 window_has_keys || fail "after Escape the keyboard is with window $(xdotool getwindowfocus 2>&1), not $win"
echo "1. Escape closed the box; stock $(stock)"

# 2. A person's Enter confirms; the stock is then set back for the scan.
ask stock_recalc
person Return
until_true 10 box_shut || fail "Return: the box stayed open"
until_true 10 stock_is "1:0 2:0 3:0" || fail "Return: stock is $(stock), not recalculated"
echo "2. a person's Enter recalculated; stock $(stock)"
q "UPDATE products SET stock = CASE id WHEN 1 THEN 12 WHEN 2 THEN 5 ELSE 9 END"
until_true 10 stock_is "$before" || fail "the stock was not set back"

# 3. A scanner's Enter confirms nothing; a person's Enter does.
ask stock_recalc
import -window root "$artifacts/confirm-box.png"
scan
holds "after the scan the stock" stock "$before" open
echo "3. after the scan the box is open; stock $(stock)"
person Return
until_true 10 box_shut || fail "Return: the box stayed open"
until_true 10 stock_is "1:0 2:0 3:0" || fail "Return: stock is $(stock), not recalculated"
echo "   a person's Enter closed it; stock $(stock)"

# 4. The same for deleting a seller, in the seller dialog opened from the customers screen.
click nav_customers
until_true 30 nav_marked nav_customers || fail "the customers screen did not show"
click sellers
# Its row, once the sellers are read: the dialog opens first with its heading alone.
seller_row() { has_ink seller_pick && has_ink seller_del; }
until_true 30 seller_row || fail "the seller dialog did not show its seller"
[ "$(seller_active)" = 1 ] || fail "the seller is not active at start"
ask seller_del
scan
holds "after the scan the seller's active flag" seller_active 1 open
echo "4. after the scan the box is open; seller active $(seller_active)"
person Return
until_true 10 box_shut || fail "Return: the seller's box stayed open"
until_true 10 seller_is 0 || fail "Return: the seller was not deleted"
echo "   a person's Enter closed it; seller active $(seller_active)"

# 5. The window closed with a box open: the box answers Cancel and the program ends with 0.
person Escape
click nav_products
until_true 30 nav_marked nav_products || fail "the products screen did not show again"
ask stock_recalc
"$closer" "$win"
code=""
for _ in $(seq 300); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    wait "$app_pid" && code=0 || code=$?
    break
  fi
  sleep 0.1
done
[ -n "$code" ] || fail "the program did not end when its window was closed with a box open"
app_pid=""
[ "$code" -eq 0 ] || { cat "$work/app.log"; fail "the program ended with $code"; }
! grep -E '(CRITICAL|WARNING) \*\*' "$work/app.log" || fail "GTK complained"
echo "5. closed with a box open: exit 0; screenshot $artifacts/confirm-box.png"
