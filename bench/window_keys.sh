#!/usr/bin/env bash
# Where keys land in the real window when they come fast: the window program under a private Xvfb,
# driven with xdotool, each kind of trial repeated and its outcomes counted from the database and
# from pixels of the window. Asserts nothing.
#   1, 2. a 13- and a 7-digit product code typed 2 ms apart, Enter 2 ms after the last digit, into
#         the payment dialog (the tendered amount focused and selected): sales stored (and paid
#         with the code's digits as the amount), and whether the dialog is still open with its
#         refusal line shown and the amount drawn as before;
#   3.    a person's "20" and Enter, 120 ms apart, in the payment dialog: sales stored paying 20.00;
#   4.    the new product dialog: a code typed 2 ms apart into the Code field and, in the same
#         breath, a click on the Price field and "2.5" typed: products stored with the whole code
#         and the price 2.50; again with the click in the code's last key's millisecond; and with
#         the code scanned into Price after "2.5", Code empty;
#   5.    a product's code typed 2 ms apart with its Enter into the till's search field, then paid
#         (F12, Enter): sales holding that one product once;
#   6.    as 1, with a press on PDF 2 ms after the Enter: the press may reach the page ahead of the
#         code's last keys;
#   7.    at the till, a code scanned after the payment dialog was closed by Escape or by its
#         backdrop, and into a line's price being edited: sales holding both products at their
#         prices;
#   8.    the editors: three codes scanned into a write-off (each after the first into the quantity
#         the add focused), and one into the first line's quantity of a goods received note and of
#         an invoice: documents saved with one line of quantity 1 for each product;
#   9.    at the till, a 13-digit code no product has, then five products' codes, each 2 ms a key
#         with its Enter: sales holding the five once each;
#   10.   the sales history, a row's PDF pressed, then a code scanned: PDFs opened once, not again;
#   11.   a goods received note whose line's margin a person typed, its price question open
#         ("Update item price" holding the caret), then a code scanned: the product's stored price
#         unchanged, and the question still open;
#   12.   the page's three confirm boxes ("Recalculate stock", "Delete seller", a database row's
#         delete), each open when a code is scanned: the data as it was, and the box still open;
#         a person's Escape then leaves it.
#   bash bench/window_keys.sh [PROGRAM [TRIALS]]
# PROGRAM is a `kestrova` window binary (default $BUILD_DIR/src/app/kestrova, BUILD_DIR default
# build); the places pressed are read from its build's test host (kestrova-e2e-host beside it) in
# headless Chromium by bench/window/page_rects.js. TRIALS defaults to 10. The program runs on
# cores 0 and 1 (CORES=2,3 picks others); LOAD=1 keeps two busy loops running there beside it.
# SHOTS=folder keeps a screenshot of each kind's first trial, taken once its outcome is counted.
# KINDS="unknown pdf question" runs only those kinds (payment, person, till, after, editors,
# product, unknown, pdf, question, confirm); all by default.
# The program runs without a network of its own where it may (a new network namespace with only
# loopback): its start-up asks the maker's service for updates, and no traffic is to leave here.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
program=${1:-${BUILD_DIR:-build}/src/app/kestrova}
trials=${2:-10}
cores=${CORES:-0,1}
program=$(readlink -f "$program")
host=$(dirname "$program")/kestrova-e2e-host
for f in "$program" "$host"; do
  [ -x "$f" ] || { echo "window_keys: missing $f (build it first)" >&2; exit 1; }
done
for tool in Xvfb xdotool sqlite3 import convert taskset node; do
  command -v $tool >/dev/null || { echo "window_keys: $tool is not installed" >&2; exit 1; }
done

program_pid="" load_pids=()
stop() {  # pid: ends it and waits, so that its WebKit processes end with it
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
before_cleanup() {
  for p in "${load_pids[@]}"; do stop "$p"; done
  stop "$program_pid"
  # WebKit's helper processes end when their window program has gone.
  sleep 0.5
}
# A scratch folder ($work) and a private Xvfb on DISPLAY, both gone at exit.
source "$here/../tests/e2e/lib/xvfb.sh"
trap 'exit 1' INT TERM HUP
export KESTROVA_DATA_DIR="$work/data"
db="$KESTROVA_DATA_DIR/kestrova.sqlite3"

source "$here/../tests/e2e/lib/offline.sh"
# A sale's PDF is handed to the desktop's opener: here it opens nothing, so that no viewer covers
# the window, and notes what it was given.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$1" >>"%s/opened"\nexit 0\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

win=""
start_program() {  # log
  PATH="$work/bin:$PATH" "${offline[@]}" taskset -c "$cores" "$program" >"$1" 2>&1 &
  program_pid=$!
  win=""
  for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name '^Kestrova' 2>/dev/null | head -n1 || true)
    [ -n "$win" ] && return 0
    kill -0 "$program_pid" 2>/dev/null || { echo "window_keys: the program ended" >&2; cat "$1" >&2; exit 1; }
    sleep 0.1
  done
  echo "window_keys: no window titled Kestrova" >&2
  exit 1
}

# The first start creates the database; it is ended once its window shows.
start_program "$work/first.log"
stop "$program_pid"
program_pid=""
sleep 0.5
# Codes scanned into the payment dialog are real products' (one more item handed over); stock
# never refuses a sale.
sqlite3 "$db" <<'SQL'
DELETE FROM products; DELETE FROM categories;
INSERT INTO categories(id, name, color, sort) VALUES (1, 'Drinks', '#9bf6ff', 0), (2, 'Bakery', '#ffd6a5', 1);
INSERT INTO products(id, name, barcode, price, stock, low_stock, category_id) VALUES
  (1, 'Milk 1 l', '3830000000001', 120, 500, 10, 1), (2, 'Bread', '3830000000002', 220, 500, 10, 2),
  (3, 'Juice 1 l', '3830000000003', 180, 500, 10, 1), (4, 'Butter', '3830000000004', 250, 500, 10, 2),
  (5, 'Tea', '3830005', 300, 500, 10, NULL), (6, 'Cheese', '3830000000006', 450, 500, 10, 2);
UPDATE products SET purchase_price = 100 + id * 7;
INSERT OR REPLACE INTO settings(key, value) VALUES ('allow_negative_stock', '1');
-- Rows for the database screen's delete.
CREATE TABLE keys_trial(id INTEGER PRIMARY KEY, note TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
INSERT INTO keys_trial(id, note) SELECT i, 'row ' || i FROM n;
SQL
# Sellers to delete, added only before those trials (the program restarted to read them): at the
# till a seller line would move the cart.
sellers_sql="DELETE FROM sellers; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)
  INSERT INTO sellers(id, first_name, last_name) SELECT i, 'Seller', printf('%03d', i) FROM n;"

# The places, from the same page on a copy of the same shop (its host starts as the program does).
cp -r "$KESTROVA_DATA_DIR" "$work/rects-data"
KESTROVA_E2E_HOST=$host "${offline[@]}" node "$here/window/page_rects.js" "$work/rects-data" >"$work/rects"
# Those of the stock recalculation and the seller dialog, on a copy with the sellers.
cp -r "$KESTROVA_DATA_DIR" "$work/confirm-data"
sqlite3 "$work/confirm-data/kestrova.sqlite3" "$sellers_sql"
KESTROVA_E2E_HOST=$host "${offline[@]}" node "$here/../tests/e2e/window_confirm_places.js" "$work/confirm-data" \
  >>"$work/rects"
declare -A X Y W H
while read -r name x y w h; do X[$name]=$x Y[$name]=$y W[$name]=$w H[$name]=$h; done <"$work/rects"

if [ "${LOAD:-}" = 1 ]; then
  for _ in 1 2; do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    load_pids+=($!)
  done
fi
start_program "$work/program.log"

# --- Reading the window ---
q() { sqlite3 -cmd '.timeout 5000' "$db" "$1"; }
rgb() {  # x y w h: one "r g b" line per pixel of that area of the window
  import -window "$win" -crop "${3}x${4}+$1+$2" +repage -depth 8 rgb:- 2>/dev/null | od -An -v -tu1 -w3
}
grey() { rgb "$1" "$2" 1 1 | awk '{ print int(($1 + $2 + $3) / 3) }'; }
ink() { rgb "$@" | awk '$1 + $2 + $3 < 300 { n++ } END { print n + 0 }'; }  # dark text's pixels
red() { rgb "$@" | awk '$1 > $2 + 60 && $1 > $3 + 60 { n++ } END { print n + 0 }'; }
source "$here/../tests/e2e/lib/until_true.sh"
rest() { xdotool mousemove --window "$win" 1100 600; }  # off every control: no tooltip shows
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; rest; }
at() { echo $((X[$1] + W[$1] / 2)) $((Y[$1] + H[$1] / 2)); }  # a place's middle
sales() { q "SELECT count(*) FROM sales"; }
more_sales() { [ "$(sales)" -gt "$1" ]; }
add() { count[$1]=$((${count[$1]:-0} + ${2:-1})); }

# A light spot of the screen that a dialog's backdrop darkens: on the till below the tiles, on the
# products screen right of its count.
dim=(1100 450)
dialog_open() { [ "$(grey "${dim[@]}")" -lt 200 ]; }
dialog_shut() { [ "$(grey "${dim[@]}")" -ge 200 ]; }
# The cart's lines below its header (43 px each); the name of the first tile; the new product button.
line() { [ "$(ink 80 $((Y[cart_clear] + 43 * $1 - 3)) 160 40)" -gt 20 ]; }
line1() { line 1; }
cart_empty() { ! line 1; }
tiles_shown() { [ "$(ink $((X[tile1] + 5)) $((Y[tile1] + 8)) 100 30)" -gt 10 ]; }
products_shown() { [ "$(grey $((X[product_new] + 8)) $((Y[product_new] + H[product_new] / 2)))" -lt 200 ]; }
tendered_field() { rgb "${X[tendered]}" "${Y[tendered]}" "${W[tendered]}" "${H[tendered]}" | md5sum; }
refusal_shown() { [ "$(red "${X[pay_err]}" "${Y[pay_err]}" "${W[pay_err]}" "${H[pay_err]}")" -ge 20 ]; }

close_dialog() { dialog_shut || { xdotool key Escape; until_true 5 dialog_shut || true; }; }
# Back to an empty till with no dialog, whatever the trial before left.
till_reset() {
  close_dialog
  if line1; then click $(at cart_clear); until_true 5 cart_empty || true; fi
  # A code's last keys typed into the search field once its sale closed the dialog hide the tiles.
  if ! tiles_shown; then
    click $(at search)
    xdotool key ctrl+a BackSpace
    until_true 5 tiles_shown || true
  fi
}
two_items_to_pay() {  # the first two tiles, then the payment dialog
  click $(at tile1)
  click $(at tile2)
  until_true 10 line 2 || return 1
  xdotool key F12
  until_true 10 dialog_open || return 1
  sleep 0.3
}
shot() {  # name: the first trial's picture, when asked for
  [ -n "${SHOTS:-}" ] || return 0
  mkdir -p "$SHOTS"
  import -window "$win" "$SHOTS/$1.png"
}

# Where a dialog is drawn here: the window's engine may draw controls taller than Chromium, and a
# dialog is centred. Its surface is white down a column of its left padding (past the corner).
fit_dialog() {  # dialog upper-fields... -- lower-fields...: moves the fields with the dialog's edges
  local d=$1 top bottom lower=0 f
  shift
  read -r top bottom < <(rgb $((X[$d] + 18)) 0 1 820 \
    | awk '$1 == 255 && $2 == 255 && $3 == 255 { if (!t) t = NR; b = NR } END { print t - 1, b - 1 }')
  local dt=$((top - Y[$d])) db=$((bottom + 1 - Y[$d] - H[$d]))
  echo "  $d: drawn at y $top..$bottom, in Chromium $((Y[$d]))..$((Y[$d] + H[$d] - 1));" \
    "fields moved $dt px, foot $db px"
  for f in "$@"; do
    if [ "$f" = -- ]; then lower=1; continue; fi
    Y[$f]=$((Y[$f] + (lower ? db : dt)))
  done
}

# The program fills the till in after start-up.
until_true 60 tiles_shown || { echo "window_keys: the tiles did not show" >&2; exit 1; }
sleep 1
dialog_shut || { echo "window_keys: spot (${dim[*]}) of the till is not light" >&2; exit 1; }
! line1 || { echo "window_keys: the cart is not empty at start" >&2; exit 1; }

echo "window_keys: $program, $trials trials of each kind," \
  "$([ "${LOAD:-}" = 1 ] && echo "two busy loops on its cores $cores" || echo "idle cores $cores")"
two_items_to_pay || { echo "window_keys: the payment dialog did not open" >&2; exit 1; }
fit_dialog pay_dialog tendered pay_pdf -- pay_err
till_reset

declare -A count
scan_into_payment() {  # kind code [pdf]: with pdf, PDF is pressed right after the code's Enter
  local i before end field
  for ((i = 1; i <= trials; i++)); do
    till_reset
    two_items_to_pay || { add "$1.lost"; continue; }
    before=$(sales)
    field=$(tendered_field)
    if [ -n "${3:-}" ]; then
      # One xdotool run, the press 2 ms after the Enter (see new_product).
      printf 'type --delay 2 %s\nkey Return\nmousemove --window %s %s %s\nclick 1\n' "$2" "$win" $(at pay_pdf) | xdotool -
      rest
    else
      xdotool type --delay 2 "$2"$'\r'  # a carriage return types Return (a newline, Linefeed)
    fi
    # Until a sale is stored or the refusal is drawn; a stored sale's dialog then closes.
    end=$((SECONDS + 10))
    while [ $SECONDS -lt $end ] && ! more_sales "$before" && ! refusal_shown; do sleep 0.1; done
    ! more_sales "$before" || until_true 5 dialog_shut || true
    sleep 0.5
    [ "$i" -gt 1 ] || shot "$1"
    add "$1.sales" $(($(sales) - before))
    # The code, or the part of it the sale was completed with, taken as the amount tendered.
    if more_sales "$before" && [ "$(q "SELECT paid FROM sales ORDER BY id DESC LIMIT 1")" != \
      "$(q "SELECT total FROM sales ORDER BY id DESC LIMIT 1")" ]; then
      add "$1.cash"
    fi
    if dialog_open; then
      add "$1.open"
      ! refusal_shown || add "$1.refusal"
      [ "$(tendered_field)" != "$field" ] || add "$1.field"
    fi
  done
}

person_pays_20() {
  local i before
  for ((i = 1; i <= trials; i++)); do
    till_reset
    two_items_to_pay || { add person.lost; continue; }
    before=$(sales)
    xdotool type --delay 120 20
    sleep 0.12
    xdotool key Return
    until_true 10 more_sales "$before" || true
    sleep 0.5
    [ "$i" -gt 1 ] || shot person-20
    add person.sales $(($(sales) - before))
    if more_sales "$before" && [ "$(q "SELECT paid FROM sales ORDER BY id DESC LIMIT 1")" = 2000 ]; then
      add person.paid
    fi
  done
}

scan_at_till() {
  local i before id code
  for ((i = 1; i <= trials; i++)); do
    till_reset
    id=$((i % 4 + 1))
    code=$(q "SELECT barcode FROM products WHERE id = $id")
    click $(at search)
    xdotool key ctrl+a BackSpace
    sleep 0.2
    xdotool type --delay 2 "$code"$'\r'
    until_true 10 line1 || { add till.lost; continue; }
    sleep 0.5  # what else the scan may add
    [ "$i" -gt 1 ] || shot till-scan
    before=$(sales)
    xdotool key F12
    until_true 10 dialog_open || { add till.lost; continue; }
    sleep 0.3
    xdotool key Return
    until_true 10 more_sales "$before" || { add till.lost; continue; }
    if [ "$(q "SELECT group_concat(product_id || 'x' || qty) FROM sale_items
      WHERE sale_id = (SELECT max(id) FROM sales)")" = "${id}x1" ]; then add till.once; fi
  done
}

# The cart's sale once paid (F12, Enter): its items as "productxqty@price", in order.
paid_items() {
  local before
  before=$(sales)
  xdotool key F12
  until_true 10 dialog_open || return 0
  sleep 0.3
  xdotool key Return
  until_true 10 more_sales "$before" || return 0
  q "SELECT group_concat(product_id || 'x' || qty || '@' || price) FROM sale_items
    WHERE sale_id = (SELECT max(id) FROM sales)"
}

# Juice's code scanned at the till with Bread (the first tile) in the cart: after the payment
# dialog was closed by Escape or by a press on its backdrop, or into Bread's price being edited.
# Counted: sales of Bread at 2.20 and Juice at 1.80 once each.
juice=3830000000003
scan_at_till_after() {  # kind: escape, backdrop or price
  local i
  for ((i = 1; i <= trials; i++)); do
    till_reset
    click $(at tile1)
    until_true 10 line1 || { add "$1.lost"; continue; }
    if [ "$1" = price ]; then
      click $(at line1_price)
    else
      xdotool key F12
      until_true 10 dialog_open || { add "$1.lost"; continue; }
      sleep 0.3
      if [ "$1" = escape ]; then xdotool key Escape; else click 1250 780; fi
      until_true 5 dialog_shut || { add "$1.lost"; continue; }
    fi
    sleep 0.3
    xdotool type --delay 2 "$juice"$'\r'
    until_true 5 line 2 || true
    sleep 0.5
    [ "$i" -gt 1 ] || shot "till-$1"
    [ "$(paid_items)" != "2x1@220,3x1@180" ] || add "$1.both"
  done
}

# A new document of an editor (writeoff, goods or invoices): Milk's code scanned into its add-item
# field; then, in a write-off, Bread's and Butter's into the quantity each add put the caret in,
# and in a goods received note and an invoice Juice's into the first line's quantity. Counted:
# documents saved with one line of quantity 1 for each product.
editor_scans() {  # view
  local i docs want table key doc
  case $1 in
    writeoff) want=1x1,2x1,4x1 table=writeoff_items key=writeoff_id doc=writeoff ;;
    goods) want=1x1,3x1 table=grn_items key=grn_id doc=grn ;;
    invoices) want=1x1,3x1 table=invoice_items key=invoice_id doc=invoices ;;
  esac
  till_reset
  click $(at "nav_$1")
  sleep 1.5
  for ((i = 1; i <= trials; i++)); do
    docs=$(q "SELECT count(*) FROM $doc")
    click $(at "$1_new")
    sleep 1.5
    click $(at "$1_add")
    xdotool type --delay 2 3830000000001$'\r'
    sleep 1.5
    if [ "$1" = writeoff ]; then
      xdotool type --delay 2 3830000000002$'\r'
      sleep 1.5
      xdotool type --delay 2 3830000000004$'\r'
    else
      click $(at "$1_qty")
      sleep 0.3
      xdotool type --delay 2 "$juice"$'\r'
    fi
    sleep 1.5
    [ "$i" -gt 1 ] || shot "$1"
    click $(at "$1_save")
    sleep 1.5
    if [ "$(q "SELECT count(*) FROM $doc")" -gt "$docs" ] && [ "$(q "SELECT group_concat(product_id || 'x' || qty)
      FROM $table WHERE $key = (SELECT max(id) FROM $doc)")" = "$want" ]; then
      add "$1.lines"
    fi
    # Back to the list.
    click $(at "nav_$1")
    sleep 1.5
  done
  click $(at nav_pos)
  sleep 1
}

# The new product dialog, its name typed and its Price emptied: a code typed 2 ms apart into Code
# and then Price pressed 2 ms after its last digit (press), or in that digit's millisecond, between
# its key's press and release, the pointer already on Price (same-ms), and "2.5" typed; or "2.5"
# typed into Price and a code scanned into it, Code still empty (price). Counted: products stored
# with the whole code and the price 2.50.
new_product() {  # kind: press, same-ms or price
  local i name code row last n
  case $1 in press) n=1 ;; same-ms) n=2 ;; *) n=3 ;; esac  # a series of codes for each kind
  till_reset
  click $(at nav_products)
  until_true 10 products_shown || { echo "window_keys: the products screen did not show" >&2; add "$1.lost" "$trials"; return 0; }
  dim=(700 130)
  sleep 0.5
  for ((i = 1; i <= trials; i++)); do
    close_dialog
    name="Keys trial $1 $i"
    code=$(printf '2%d%011d' "$n" "$i")
    last=${code: -1}
    click $(at product_new)
    until_true 10 dialog_open || { add "$1.lost"; continue; }
    sleep 0.3
    [ "${fitted:-}" ] || { fit_dialog pd_dialog pd_name pd_barcode pd_price -- pd_save; fitted=1; }
    # A person's steps, each once the one before has been taken in.
    xdotool type --delay 60 "$name"
    sleep 1
    click $(at pd_price)
    xdotool key ctrl+a BackSpace
    sleep 0.5
    if [ "$1" = price ]; then
      xdotool type --delay 120 2.5
      sleep 0.3
      xdotool type --delay 2 "$code"$'\r'
    else
      click $(at pd_barcode)
      sleep 0.5
      # One xdotool run, so that the press follows the last digit as closely as the digits follow
      # each other (its `type` takes every argument after it as text: the steps go in as a script).
      if [ "$1" = press ]; then
        printf 'type --delay 2 %s\nmousemove --window %s %s %s\nclick 1\n' "$code" "$win" $(at pd_price) | xdotool -
      else
        printf 'mousemove --window %s %s %s\ntype --delay 2 %s\nkeydown --delay 0 %s\nclick 1\nkeyup %s\n' \
          "$win" $(at pd_price) "${code%?}" "$last" "$last" | xdotool -
      fi
      sleep 0.15
      xdotool type --delay 120 2.5
    fi
    sleep 1
    [ "$i" -gt 1 ] || shot "new-product-$1-typed"
    click $(at pd_save)
    until_true 10 dialog_shut || true
    sleep 0.5
    [ "$i" -gt 1 ] || shot "new-product-$1-saved"
    row=$(q "SELECT barcode || ' ' || price FROM products WHERE name = '$name'")
    [ -z "$row" ] && continue
    add "$1.stored"
    if [ "${row% *}" = "$code" ]; then add "$1.code"; fi
    if [ "${row#* }" = 250 ]; then add "$1.price"; fi
  done
  close_dialog
  click $(at nav_pos)
  dim=(1100 450)
}

# Juice's code scanned at the till after one no product has: the five products' codes then come
# each on its own. Counted: sales holding the five once each.
scan_after_unknown() {
  local i id
  for ((i = 1; i <= trials; i++)); do
    till_reset
    click $(at search)
    xdotool key ctrl+a BackSpace
    sleep 0.2
    xdotool type --delay 2 "$(printf '55555555555%02d' "$i")"$'\r'
    sleep 0.5
    for id in 1 2 3 4 6; do
      xdotool type --delay 2 "$(q "SELECT barcode FROM products WHERE id = $id")"$'\r'
      sleep 0.3
    done
    until_true 5 line 5 || true
    sleep 0.5
    [ "$i" -gt 1 ] || shot unknown-then-five
    [ "$(paid_items)" != "1x1@120,2x1@220,3x1@180,4x1@250,6x1@450" ] || add unknown.five
  done
}

opened() { if [ -f "$work/opened" ]; then wc -l <"$work/opened"; else echo 0; fi; }
more_opened() { [ "$(opened)" -gt "$1" ]; }

# The sales history's first row, its PDF pressed (opened once), then Juice's code scanned.
# Counted: PDFs not opened again.
scan_after_pdf() {
  local i before
  till_reset
  click $(at tile1)
  until_true 10 line1 && paid_items >/dev/null
  click $(at nav_sales)
  sleep 1.5
  for ((i = 1; i <= trials; i++)); do
    before=$(opened)
    click $(at sales_pdf)
    until_true 10 more_opened "$before" || { add pdf.lost; continue; }
    sleep 0.3
    xdotool type --delay 2 "$juice"$'\r'
    sleep 1.5
    [ "$i" -gt 1 ] || shot pdf-then-scan
    [ "$(opened)" != $((before + 1)) ] || add pdf.once
  done
  click $(at nav_pos)
  sleep 1
}

# A new goods received note with Milk, its margin typed by a person and left with Tab: the price
# question opens with "Update item price" holding the caret; then Juice's code scanned.
# Counted: Milk's stored price unchanged, and the question still open. Escape then leaves it.
scan_into_question() {
  local i price
  till_reset
  click $(at nav_goods)
  sleep 1.5
  dim=(1100 700)
  dialog_shut || { echo "window_keys: spot (${dim[*]}) of the goods screen is not light" >&2; add question.lost "$trials"; return 0; }
  for ((i = 1; i <= trials; i++)); do
    click $(at goods_new)
    sleep 1.5
    click $(at goods_add)
    xdotool type --delay 2 3830000000001$'\r'
    sleep 1.5
    price=$(q "SELECT price FROM products WHERE id = 1")
    # From the add-item field, which keeps the caret, to the line's margin % (unit, quantity,
    # purchase price, margin %): the window lays the editor out taller than Chromium.
    xdotool key --delay 120 Tab Tab Tab Tab ctrl+a
    xdotool type --delay 120 "$((20 + i))"
    sleep 0.2
    xdotool key Tab
    until_true 5 dialog_open || { add question.lost; click $(at nav_goods); sleep 1.5; continue; }
    sleep 0.3
    xdotool type --delay 2 "$juice"$'\r'
    sleep 1.5
    [ "$i" -gt 1 ] || shot question-then-scan
    [ "$(q "SELECT price FROM products WHERE id = 1")" != "$price" ] || add question.price
    ! dialog_open || add question.open
    close_dialog
    click $(at nav_goods)
    sleep 1.5
  done
  click $(at nav_pos)
  sleep 1
  dim=(1100 450)
}

# The page's confirm boxes, judged against how light the page was before the press (a page dialog
# may dim it).
source "$here/../tests/e2e/lib/window_box.sh"
confirm_state() {  # kind
  case $1 in
    recalc) q "SELECT group_concat(stock) FROM products" ;;
    seller) q "SELECT count(*) FROM sellers WHERE active = 1" ;;
    row) q "SELECT count(*) FROM keys_trial" ;;
  esac
}
# Each box opened by a person's press, then Juice's code scanned. Counted: the data as it was,
# and the box still open.
scan_into_confirm() {  # kind: recalc, seller or row
  local i before place light
  till_reset
  case $1 in
    recalc)
      place=stock_recalc
      click $(at nav_products)
      until_true 10 products_shown || { add "$1.lost" "$trials"; return 0; }
      ;;
    seller)
      place=seller_del
      # The program reads its sellers as it starts.
      stop "$program_pid"
      q "$sellers_sql"
      start_program "$work/program-sellers.log"
      # Without a window manager the keyboard stays where the program before had it.
      xdotool windowfocus --sync "$win"
      until_true 60 tiles_shown || { add "$1.lost" "$trials"; return 0; }
      sleep 1
      click $(at sellers)
      sleep 1.5
      [ "${seller_fitted:-}" ] || { fit_dialog seller_dialog seller_del; seller_fitted=1; }
      ;;
    row)
      place=db_del
      click $(at nav_settings)
      sleep 1.5
      click $(at set_system)
      sleep 1.5
      click $(at db_button)
      sleep 1.5
      click $(at db_table)
      sleep 1.5
      ;;
  esac
  for ((i = 1; i <= trials; i++)); do
    # Stock a recalculation would change.
    [ "$1" != recalc ] || q "UPDATE products SET stock = 500 + $i"
    before=$(confirm_state "$1")
    light=$(grey "${spot[@]}")
    # A seller's delete near its left edge: the list's scroll bar is drawn over its right part.
    if [ "$1" = seller ]; then click $((X[$place] + 8)) $((Y[$place] + H[$place] / 2)); else click $(at "$place"); fi
    until_true 10 box_open || { shot "confirm-$1-lost"; add "$1.lost"; continue; }
    sleep 0.3
    xdotool type --delay 2 "$juice"$'\r'
    sleep 1.5
    # The whole screen: the window's own box is a window of its own.
    [ "$i" -gt 1 ] || [ -z "${SHOTS:-}" ] || { mkdir -p "$SHOTS"; import -window root "$SHOTS/confirm-$1.png"; }
    [ "$(confirm_state "$1")" != "$before" ] || add "$1.kept"
    if box_open; then
      add "$1.open"
      xdotool key Escape
      until_true 5 box_shut || true
    fi
    sleep 0.5
  done
  close_dialog
  click $(at nav_pos)
  sleep 1
}

want() { [ -z "${KINDS:-}" ] || [[ " $KINDS " == *" $1 "* ]]; }
if want payment; then
  scan_into_payment scan13 3830000000003
  scan_into_payment scan7 3830005
  scan_into_payment scanpdf 3830000000003 pdf
fi
! want person || person_pays_20
! want till || scan_at_till
if want after; then for kind in escape backdrop price; do scan_at_till_after $kind; done; fi
if want editors; then for view in writeoff goods invoices; do editor_scans $view; done; fi
if want product; then for kind in press same-ms price; do new_product $kind; done; fi
! want unknown || scan_after_unknown
! want pdf || scan_after_pdf
! want question || scan_into_question
# The seller's last: the program is started again to read the sellers.
if want confirm; then for kind in recalc row seller; do scan_into_confirm $kind; done; fi

c() { echo "${count[$1]:-0}/$trials"; }
lost() { [ "${count[$1.lost]:-0}" = 0 ] || echo ", not set up $(c "$1.lost")"; }
row() { printf '%-42s%s\n' "$1:" "$2"; }
for k in 13 7 pdf; do
  want payment || break
  what="scan $k digits into payment"
  [ $k != pdf ] || what="scan 13 digits into payment, PDF"
  row "$what" "sales stored $(c scan$k.sales) (paid with its digits $(c scan$k.cash)),\
 dialog open $(c scan$k.open), refusal shown $(c scan$k.refusal), amount as before $(c scan$k.field)$(lost scan$k)"
done
! want person || row "a person's 20 and Enter" "sales stored $(c person.sales), paying 20.00 $(c person.paid)$(lost person)"
! want till || row "scan at the till, then paid" "sales of that one product $(c till.once)$(lost till)"
if want after; then
  row "till, Escape, then a scan" "sales of both $(c escape.both)$(lost escape)"
  row "till, backdrop, then a scan" "sales of both $(c backdrop.both)$(lost backdrop)"
  row "till, a scan into a line's price" "sales of both at their prices $(c price.both)$(lost price)"
fi
if want editors; then
  row "write-off, three scans" "saved with a line of 1 each $(c writeoff.lines)"
  row "goods received, a scan into a quantity" "saved with a line of 1 each $(c goods.lines)"
  row "invoice, a scan into a quantity" "saved with a line of 1 each $(c invoices.lines)"
fi
for k in press same-ms price; do
  want product || break
  case $k in
    press) what="new product, code then Price" ;;
    same-ms) what="new product, Price in its last ms" ;;
    price) what="new product, a scan into Price" ;;
  esac
  row "$what" "stored $(c $k.stored), whole code $(c $k.code), price 2.50 $(c $k.price)$(lost $k)"
done
! want unknown || row "till, an unknown code, then five" "sales of the five $(c unknown.five)"
! want pdf || row "sales history, PDF pressed, then a scan" "PDF not opened again $(c pdf.once)$(lost pdf)"
! want question || row "price question open, then a scan" "price unchanged $(c question.price), question open $(c question.open)$(lost question)"
if want confirm; then
  row "Recalculate stock open, then a scan" "stock as it was $(c recalc.kept), box open $(c recalc.open)$(lost recalc)"
  row "a row's delete open, then a scan" "row kept $(c row.kept), box open $(c row.open)$(lost row)"
  row "Delete seller open, then a scan" "seller kept $(c seller.kept), box open $(c seller.open)$(lost seller)"
fi
