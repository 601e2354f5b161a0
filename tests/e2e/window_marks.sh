#!/usr/bin/env bash
# What only the window program's engine draws wrong (headless Chromium draws both right), read from
# screenshots of the real window under a private Xvfb:
#  - the tile of "Čokolada" shows its caron whole: a tile's name box clips at its top edge, and a
#    caron cut there reads as a dot ("Ċokolada"); "Cokolada" beside it gives the capital's top;
#  - in the dark theme an unchecked check box (the reports screen's "Show products") is drawn dark
#    with a light outline, not as a white square that reads as checked.
# The layout is fixed for the window's default size (1360 x 820) and the data seeded here.
#   window_marks.sh KESTROVA PIXEL_WAIT ARTIFACT_DIR
set -euo pipefail

# The grey levels (0..255) of a W x H area of an image, one line of W numbers per row.
grey_rows() {  # file x y w h
  convert "$1" -crop "${4}x${5}+$2+$3" +repage -colorspace gray -depth 8 gray:- | od -An -v -tu1 -w"$4"
}

# Waits until pixel (x, y) of the window $WINDOW shows the colour #RRGGBB: up to 60 s, or the
# seconds given.
window_pixel_wait() {  # x y colour [seconds]
  local tries=0 c limit=$(( ${4:-60} * 5 ))
  while :; do
    c=$(import -window "$WINDOW" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n1 \
      | grep -o '#[0-9A-F]\{6\}' || true)
    [ "$c" = "$3" ] && return 0
    tries=$((tries + 1))
    [ $tries -lt $limit ] || { echo "timed out: pixel ($1, $2) is ${c:-unreadable}, not $3" >&2; return 1; }
    sleep 0.2
  done
}

# The steps taken while the window program runs (kestrova_pixel_wait's PIXEL_WAIT_THEN), once the
# marked point-of-sale button is drawn.
if [ "${1:-}" = "--in-window" ]; then
  case $2 in
    start) ;;
    tiles)
      # The two tiles, in name order: the inside of each, below its name, in the tile's colour.
      window_pixel_wait 700 125 '#EDEEF1'
      window_pixel_wait 875 125 '#EDEEF1'
      sleep 0.5
      import -window "$WINDOW" "$3"
      ;;
    reports)
      # The reports button of the side bar; the pointer then leaves, so no tooltip covers the page.
      # A click is repeated (opening the screen again changes nothing) should one be lost.
      for try in 1 2 3; do
        xdotool mousemove --window "$WINDOW" 36 275 click 1 mousemove --window "$WINDOW" 900 600
        window_pixel_wait 16 260 '#29ABE2' 30 && break  # the reports button marked
        [ $try -lt 3 ] || exit 1
      done
      window_pixel_wait 240 30 '#29ABE2'  # "Daily sales report" chosen: the screen is drawn
      sleep 0.5
      import -window "$WINDOW" "$3"
      ;;
  esac
  exit 0
fi

program=$1 pixel_wait=$2 artifacts=$3
self=$(readlink -f "$0")
mkdir -p "$artifacts"
source "$(dirname "$(readlink -f "$0")")/lib/xvfb.sh"
export KESTROVA_DATA_DIR="$work/data"
db="$KESTROVA_DATA_DIR/kestrova.sqlite3"

run() {  # step screenshot
  [ -z "$2" ] || rm -f "$2"
  PIXEL_WAIT_THEN="bash '$self' --in-window $1 '$2'" \
    "$pixel_wait" Kestrova 16 100 29abe2 60000 -- "$program" >"$work/ms" 2>"$work/err" \
    || { echo "$1: the page did not appear or a step failed"; cat "$work/err"; exit 1; }
  [ -z "$2" ] || [ -s "$2" ] || { echo "$1: no screenshot"; exit 1; }
}

# The first start creates the database with its sample products; then only the two names are on sale.
run start ""
sqlite3 "$db" "UPDATE products SET active = 0;
  INSERT INTO products(name, barcode, price, stock) VALUES
    ('Cokolada', '3830000000011', 199, 50), ('Čokolada', '3830000000028', 199, 50);"

# --- Caron ---
tiles="$artifacts/marks-tiles-light.png"
run tiles "$tiles"
# The tiles' left edges on the row below the names, then each tile's top edge.
read -r left_plain left_caron < <(convert "$tiles" -crop 400x1+640+125 +repage -depth 8 rgb:- \
  | od -An -v -tu1 -w3 | awk '{ t = ($1 == 237 && $2 == 238 && $3 == 241) }
      t && !was { printf "%d ", 640 + NR - 1 } { was = t } END { print "" }')
[ -n "${left_caron:-}" ] || { echo "$tiles: two tiles not found"; exit 1; }
tile_top() {  # left edge -> first row of the tile colour in its middle column
  convert "$tiles" -crop "1x200+$(($1 + 60))+20" +repage -depth 8 rgb:- | od -An -v -tu1 -w3 \
    | awk '$1 == 237 && $2 == 238 && $3 == 241 { print 20 + NR - 1; exit }'
}
top=$(tile_top "$left_plain")
[ "$(tile_top "$left_caron")" = "$top" ] || { echo "$tiles: the tiles' tops differ"; exit 1; }
# The name box starts inside the tile's 10 px padding and clips there. Per row from that edge down,
# the darkest grey in the columns of the first letter (ink is darker than 200, blank lighter than 225).
clip=$((top + 10))
first_letter() { grey_rows "$tiles" $(($1 + 6)) "$clip" 18 24 | awk '{ m = 255; for (i = 1; i <= NF; i++) if ($i < m) m = $i; print m }'; }
mapfile -t plain < <(first_letter "$left_plain")
mapfile -t caron < <(first_letter "$left_caron")
cap=""
for i in "${!plain[@]}"; do [ "${plain[$i]}" -lt 200 ] && { cap=$i; break; }; done
[ -n "$cap" ] && [ "$cap" -gt 0 ] || { echo "$tiles: no capital C drawn below the name box's edge (row ${cap:-none})"; exit 1; }
marks=0
for ((i = 0; i < cap; i++)); do [ "${caron[$i]}" -lt 200 ] && marks=$((marks + 1)); done
echo "name box edge at y=$clip; capital's top $cap rows below; caron ink on $marks rows above it;" \
  "first row under the edge: grey ${caron[0]}"
[ "$marks" -gt 0 ] || { echo "$tiles: no caron above the C of Čokolada"; exit 1; }
[ "${caron[0]}" -ge 225 ] || { echo "$tiles: the caron of Čokolada is cut at the name box's edge"; exit 1; }

# --- Dark unchecked check box ---
sqlite3 "$db" "INSERT OR REPLACE INTO settings(key, value) VALUES ('theme', 'dark')"
shot="$artifacts/marks-checkbox-dark.png"
run reports "$shot"
# The area of the box before its label "Show products" (the label starts at x=349): a white square
# was 8 x 8 px inside it; the box drawn by the page is 16 x 16 with a 2 px outline.
read -r white outline < <(grey_rows "$shot" 326 79 22 24 \
  | awk '{ for (i = 1; i <= NF; i++) { if ($i > 200) w++; else if ($i > 120) o++ } } END { print w + 0, o + 0 }')
echo "check box area: $white white pixels, $outline outline pixels"
[ "$white" -le 4 ] || { echo "$shot: the unchecked box is drawn white ($white pixels)"; exit 1; }
[ "$outline" -ge 30 ] || { echo "$shot: no check box outline found ($outline pixels)"; exit 1; }
echo "screenshots $tiles $shot"
