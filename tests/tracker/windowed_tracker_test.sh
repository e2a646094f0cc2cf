#!/bin/sh
# The program under a virtual X display as a person would use it: hover a cassette (its tracker
# shows the project's picture in colour over the grey scene), drag the tower, press "m" for sound,
# close the window. Run as `xvfb-run -a -s "-screen 0 1440x900x24" sh windowed_tracker_test.sh BIN_DIR SRC_DIR`.
set -u
bin="$1"
src="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; tail -20 "$out/stderr" 2>/dev/null; exit 1; }
shot() { "$bin/tests/tracker/window_shot" shot "$title" "$out/$1.ppm" || fail "no window to capture"; }
coloured() { python3 "$src/ppm_colour.py" "$out/$1.ppm"; }

title=$("$bin/tests/runtime/runtime_config_title")
"$bin/portfolio" >"$out/stdout" 2>"$out/stderr" &
pid=$!
shot start
sleep 8  # the software driver compiles the pipelines on the first frames
xdotool mousemove 720 450
# The pointer over the tower: the cassette under it is presented and its still arrives.
found=0
for attempt in 1 2 3 4 5 6 7 8 9 10 11 12; do
  sleep 2
  shot hover
  share=$(coloured hover)
  if python3 -c "import sys; sys.exit(0 if float('$share') > 0.2 else 1)"; then found=1; break; fi
  xdotool mousemove $((600 + attempt * 20)) $((420 + attempt * 5))
done
[ "$found" -eq 1 ] || fail "no picture in colour over a hovered cassette ($share% coloured)"
share=$(coloured start)
python3 -c "import sys; sys.exit(0 if float('$share') < 0.05 else 1)" || fail "colour before any hover ($share%)"

# Drag the tower sideways, then switch the sound on with "m".
xdotool mousedown 1 mousemove 900 450 mousemove 1100 460 mouseup 1
sleep 2
xdotool key m
sleep 3
shot after
"$bin/tests/tracker/window_shot" close "$title" || fail "close"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "status $status"
if grep -q 'GPU error' "$out/stderr"; then fail "GPU error"; fi
echo ok
