#!/bin/sh
# Windowed interaction under a virtual X display, driven by xdotool:
#   xvfb-run -a -s "-screen 0 1400x900x24" sh interaction_window_test.sh HARNESS WINDOW_PROBE TITLE
# A drag turns the tower and the release flings it; the wheel lifts it; Tab reaches the list rows
# and ArrowDown walks them; Enter opens the row's address through the desktop opener (a fake on
# PATH); "m" toggles the sound bars; Escape drops the focus and Shift+Tab, pressed and released
# within one frame, goes back to the last row; closing the window ends the program with status 0.
set -u
harness="$1"
probe="$2"
title="$3"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out/log" "$out/stderr" 2>/dev/null; exit 1; }
# Waits up to 20 s for a log line matching the pattern.
wait_for() {
  i=0
  while ! grep -q "$1" "$out/log"; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && fail "no line '$1'"
    sleep 0.1
  done
}
# Waits up to 20 s for at least N log lines matching the pattern.
wait_count() {
  i=0
  while [ "$(grep -c "$1" "$out/log")" -lt "$2" ]; do
    i=$((i + 1))
    [ "$i" -gt 200 ] && fail "fewer than $2 lines '$1'"
    sleep 0.1
  done
}

mkdir -p "$out/bin"
cat >"$out/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$@" >>"$out/opened"
OPENER
chmod +x "$out/bin/xdg-open"

PATH="$out/bin:$PATH" "$harness" >"$out/log" 2>"$out/stderr" &
pid=$!
wid=$(xdotool search --sync --onlyvisible --name "Vorlaxo" | head -1)
[ -n "$wid" ] || fail "no window"
wait_for '^ready$'
sleep 1.5  # the intro

# Drag across the scene (right half, clear of the list) and release at speed.
xdotool mousemove --window "$wid" 720 400 mousedown 1
wait_for '^drag start'
xdotool mousemove --window "$wid" 840 410 sleep 0.03 mousemove --window "$wid" 960 420 sleep 0.03 \
  mousemove --window "$wid" 1080 430 sleep 0.03 mousemove --window "$wid" 1200 440 mouseup 1
wait_for '^drag end'
line=$(grep '^drag end' "$out/log" | head -1)
python3 - "$line" <<'PY' || fail "drag: $line"
import re, sys
turned, speed = map(float, re.findall(r"-?[0-9.]+", sys.argv[1])[:2])
sys.exit(0 if turned > 0.5 and speed > 2 * 0.85 else 1)
PY
wait_for '^sound 1$'  # the first release switched the sound on
wait_for '^bars 1$'

# The wheel lifts the tower: each notch up adds 0.124 to the height target.
before=$(grep -c '^height target' "$out/log")
xdotool mousemove --window "$wid" 960 400 click 4
i=0
while [ "$(grep -c '^height target' "$out/log")" -le "$before" ]; do
  i=$((i + 1)); [ "$i" -gt 200 ] && fail "wheel"; sleep 0.1
done

# Tab through the chrome's links until the focus reaches the first row.
n=0
while ! grep -q '^selection 0$' "$out/log"; do
  n=$((n + 1))
  [ "$n" -gt 20 ] && fail "Tab never reached the rows"
  xdotool key --window "$wid" Tab
  # Slow frames (a sanitizer build) may take a while to see the key.
  i=0
  while [ "$i" -lt 30 ] && ! grep -q '^selection 0$' "$out/log"; do i=$((i + 1)); sleep 0.1; done
done
xdotool key --window "$wid" Down
wait_for '^selection 1$'
xdotool key --window "$wid" Return
i=0
while [ ! -s "$out/opened" ]; do
  i=$((i + 1)); [ "$i" -gt 200 ] && fail "Enter opened nothing"; sleep 0.1
done
grep -q '^https\?://' "$out/opened" || fail "opened $(cat "$out/opened")"

# "m" switches the sound off and on again; the bars follow.
xdotool key --window "$wid" m
wait_for '^bars 0$'
wait_for '^sound 0$'
xdotool key --window "$wid" m
wait_count '^sound 1$' 2
wait_count '^bars 1$' 2

# Shift+Tab with no focus goes to the last region, the last row. Shift goes down and up within
# one frame (one xdotool command, the pointer in a corner away from every region): the Tab press
# keeps the Shift it was pressed with.
rows=$(sed -n 's/^rows \([0-9]*\)$/\1/p' "$out/log" | head -1)
[ -n "$rows" ] && [ "$rows" -gt 1 ] || fail "rows '$rows'"
last="^selection $((rows - 1))\$"
before=$(grep -c "$last" "$out/log")
xdotool mousemove --window "$wid" 2 2 key --window "$wid" Escape
wait_count '^selection none$' 1
xdotool keydown --window "$wid" shift key --window "$wid" Tab keyup --window "$wid" shift
wait_count "$last" $((before + 1))

# Closed the way a window manager closes it.
"$probe" "$title" 100 >/dev/null || fail "no window to close"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "status $status"
echo ok
