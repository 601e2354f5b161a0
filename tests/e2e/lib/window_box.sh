# Sourced by the window tests and benches: whether a question box of the page is open. It is a
# window of its own beside the program's ($win), or a box drawn inside the page, which dims the
# page around it: a light spot below the tables and dialogs, left of the toasts, darker than it
# was before the press ($light, read there with the caller's `grey x y`).
spot=(700 640)
box_window() {
  xdotool search --onlyvisible --name '^Kestrova' 2>/dev/null | grep -vx "$win" | head -n1 || true
}
box_open() { [ -n "$(box_window)" ] || [ "$(grey "${spot[@]}")" -lt $((light - 30)) ]; }
box_shut() { ! box_open; }
