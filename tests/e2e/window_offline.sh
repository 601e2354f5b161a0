#!/usr/bin/env bash
# The window program with the maker's web service unreachable (this machine has no way out, and
# the window program has no stand-in address): the page appears at once, and once the update
# check and the banner request have failed, neither the update dialog nor a banner was opened.
#   window_offline.sh KESTROVA PIXEL_WAIT ARTIFACT_DIR
set -euo pipefail
program=$1 pixel_wait=$2 artifacts=$3
mkdir -p "$artifacts"
source "$(dirname "$(readlink -f "$0")")/lib/xvfb.sh"
export KESTROVA_DATA_DIR="$work/data"
# Whatever the environment says, the window program never uses a stand-in.
export KESTROVA_WEB_BASE="https://127.0.0.1:9"

pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt: | tail -n1 | grep -o '#[0-9A-F]\{6\}'; }

early="$artifacts/offline-early.png" late="$artifacts/offline-late.png"
rm -f "$early" "$late"
# The update check may wait 6 s and the banner 5 s for an unreachable service; 13 s covers both.
PIXEL_WAIT_THEN="import -window \"\$WINDOW\" '$early'; sleep 13; import -window \"\$WINDOW\" '$late'" \
  "$pixel_wait" Kestrova 4 300 22262b 60000 -- "$program" >"$work/ms" 2>"$work/err" \
  || { echo "the page did not appear"; cat "$work/err"; exit 1; }
echo "side bar drawn after $(cat "$work/ms") ms"
for f in "$early" "$late"; do
  [ -s "$f" ] || { echo "no screenshot $f"; exit 1; }
  # The banner and the update dialog open in the dialog layer, whose backdrop darkens the whole
  # window: the side bar and the page background in the shelf's right margin must show as they are.
  for xyc in "4 300 #22262B" "1350 400 #F6F7F9"; do
    set -- $xyc
    c=$(pixel "$f" "$1" "$2")
    [ "$c" = "$3" ] || { echo "$f: pixel ($1, $2) is $c, not $3: a dialog or banner is open"; exit 1; }
  done
done
[ "$(pixel "$late" 16 100)" = "#29ABE2" ] || { echo "$late: the point-of-sale screen is not shown"; exit 1; }
echo "no dialog and no banner; screenshots $early $late"
