#!/usr/bin/env bash
# The window program shows the real page: under a private Xvfb it starts, the side bar with the
# marked point-of-sale button is drawn, and a screenshot is written, first in the light theme,
# then, with the theme setting "dark", in the dark one.
#   window_themes.sh KESTROVA PIXEL_WAIT ARTIFACT_DIR
set -euo pipefail
program=$1 pixel_wait=$2 artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "$(readlink -f "$0")")/lib/xvfb.sh"
export KESTROVA_DATA_DIR="$work/data"

# pixel (x, y) of the window and its colour: side bar at (4, 300), the marked button at (16, 100),
# the page background at (1350, 400), in the right margin of the point-of-sale shelf; the shot is
# taken once the marked button is drawn, since the page fills in after the side bar's colour
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt: | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }

shot() {  # theme side-colour
  local file="$artifacts/page-$1.png"
  rm -f "$file"
  PIXEL_WAIT_THEN="sleep 0.5; import -window \"\$WINDOW\" '$file'" \
    "$pixel_wait" Kestrova 16 100 29abe2 60000 -- "$program" >"$work/ms" 2>"$work/err" \
    || { echo "the $1 page did not appear"; cat "$work/err"; exit 1; }
  [ -s "$file" ] || { echo "no $1 screenshot"; exit 1; }
  [ "$(pixel "$file" 4 300)" = "#${2^^}" ] || { echo "$1: side bar is $(pixel "$file" 4 300), not #$2"; exit 1; }
  [ "$(pixel "$file" 1350 400)" = "$3" ] || { echo "$1: page background is $(pixel "$file" 1350 400), not $3"; exit 1; }
  echo "$1: side bar drawn after $(cat "$work/ms") ms; screenshot $file"
}

shot light 22262b '#F6F7F9'
sqlite3 "$KESTROVA_DATA_DIR/kestrova.sqlite3" "INSERT OR REPLACE INTO settings(key, value) VALUES ('theme', 'dark')"
shot dark 0f1114 '#15181C'
