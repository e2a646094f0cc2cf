#!/bin/sh
# End-to-end checks of the offscreen run: `sh offscreen_test.sh PORTFOLIO CASE`.
set -u
program="$1"
case_name="$2"
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/fixtures"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; for f in "$dir"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }
small="--size 320x200 --scale 1"

case "$case_name" in
  capture)
    cd "$dir"
    # No window system is touched: without XDG_RUNTIME_DIR or a display nothing complains.
    env -u XDG_RUNTIME_DIR -u DISPLAY -u WAYLAND_DISPLAY \
      "$program" --capture out.png $small --at 0 >stdout.txt 2>stderr.txt || fail "status"
    [ "$(cat stdout.txt)" = "[capture] out.png" ] || fail "stdout"
    grep -q '^\[tessarin-native\] capture 320x200 at 1x (320x200), 1 frames at 60 fps on ' stderr.txt || fail "start line"
    [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "more than the start line on standard error"
    [ "$(od -An -tx1 -j16 -N8 out.png | tr -d ' \n')" = "00000140000000c8" ] || fail "PNG size"
    ;;
  compare)
    cd "$dir"
    "$program" --capture ref.png $small --at 0 >/dev/null 2>&1 || fail "reference"
    "$program" --capture out.png $small --at 0 --compare ref.png >stdout.txt 2>stderr.txt || fail "status"
    grep -qx '\[compare\] mean 0.000 / 255, max 0, 0.000% of pixels differ by more than 2 | diff: out.diff.png' stdout.txt || fail "compare line"
    python3 "$here/png_all_black.py" out.diff.png || fail "difference picture not all black"
    "$program" --capture out.png $small --at 0 --compare missing.png >stdout.txt 2>stderr.txt
    [ $? -eq 1 ] || fail "missing reference status"
    grep -qx '\[compare\] missing.png doesn.t open' stderr.txt || fail "missing line"
    "$program" --capture big.png --size 640x400 --scale 1 --at 0 >/dev/null 2>&1 || fail "big reference"
    "$program" --capture out.png $small --at 0 --compare big.png >stdout.txt 2>stderr.txt || fail "resize status"
    grep -qx '\[compare\] the reference is (640, 400), the capture 320x200: resizing the reference' stderr.txt || fail "resize line"
    ;;
  compare-limits)
    cd "$dir"
    "$program" --capture ref.png $small --at 0 >/dev/null 2>&1 || fail "reference"
    # A 1 KB reference of 1,000,000 x 1 pixels resizes within the two pictures' memory.
    "$program" --capture out.png --size 160x100 --scale 1 --at 0 --compare "$fixtures/png-wide-1000000x1.png" >stdout.txt 2>stderr.txt || fail "wide reference status"
    grep -qx '\[compare\] the reference is (1000000, 1), the capture 160x100: resizing the reference' stderr.txt || fail "wide resize line"
    # A header claiming 1,000,000 x 500 pixels is beyond the budget: it doesn't open.
    "$program" --capture out.png $small --at 0 --compare "$fixtures/png-header-1000000x500.png" >stdout.txt 2>stderr.txt
    [ $? -eq 1 ] || fail "huge reference status"
    grep -q 'png-header-1000000x500.png doesn.t open$' stderr.txt || fail "huge reference line"
    # A difference picture that does not save is reported and ends the run with status 1.
    mkdir again.diff.png
    "$program" --capture again.png $small --at 0 --compare ref.png >stdout.txt 2>stderr.txt
    [ $? -eq 1 ] || fail "unsaved difference status"
    grep -qx '\[tessarin-native\] the difference picture didn.t save: Is a directory' stderr.txt || fail "unsaved difference line"
    ;;
  full)
    # A capture that cannot be written whole leaves the earlier file of the same name untouched.
    cd "$dir"
    "$program" --capture out.png $small --at 0 >/dev/null 2>&1 || fail "first capture"
    cp out.png before.png
    (trap '' XFSZ; ulimit -f 8; exec "$program" --capture out.png $small --at 0 >stdout.txt 2>stderr.txt)
    [ $? -eq 1 ] || fail "status"
    grep -qx '\[tessarin-native\] the capture didn.t save: File too large' stderr.txt || fail "save line"
    cmp -s out.png before.png || fail "earlier capture lost"
    [ ! -e out.png.tmp ] || fail "temporary file left"
    ;;
  bench)
    cd "$dir"
    "$program" --bench 30 --warmup 5 --json r.json $small >stdout.txt 2>stderr.txt || fail "status"
    head -1 stdout.txt | grep -qx '\[bench\] 30 frames measured after 5 warm-up frames' || fail "first line"
    sed -n 2p stdout.txt | grep -q '^\[bench\] cpu (update + encode + submit): avg ' || fail "cpu line"
    tail -1 stdout.txt | grep -q '^\[bench\] throughput: .* frames a second, 2 frames in flight)$' || fail "throughput"
    grep -q '^\[bench\] allocations: ' stdout.txt || fail "allocations"
    # Once warmed up, the main thread's frames allocate nothing.
    grep -q 'on the main thread in update 0.0 (at most 0), in render 0.0 (at most 0)$' stdout.txt || fail "steady allocations"
    python3 -c 'import json,sys; d=json.load(open("r.json")); sys.exit(0 if d["frames"]==30 and d["width"]==320 else 1)' || fail "json"
    # No frames measured: the report says so and gives no figures.
    "$program" --bench 0 --warmup 3 --json zero.json $small >stdout.txt 2>stderr.txt || fail "zero status"
    [ "$(cat stdout.txt)" = "[bench] 0 frames measured after 3 warm-up frames
[bench] no frames measured: no figures" ] || fail "zero report"
    python3 -c 'import json,sys; d=json.load(open("zero.json")); sys.exit(0 if d["frames"]==0 and d["throughput"] is None and d["gpu"]["average"] is None and d["cpu"]["p99"] is None else 1)' || fail "null"
    "$program" --bench 2 --warmup 1 --json /nonexistent-dir/r.json $small >stdout.txt 2>stderr.txt
    [ $? -eq 1 ] || fail "unwritable status"
    grep -qx '\[tessarin-native\] the bench report didn.t save: No such file or directory' stderr.txt || fail "save line"
    ;;
  bench-steady)
    # After the default warm-up the main thread allocates nothing, with a playing clip and its
    # tracker, and with the pointer passing over the tower (new tracker patterns).
    cd "$dir"
    for extra in "--focus 3" "--move 300,200,20,20"; do
      "$program" --bench 30 $small $extra >stdout.txt 2>stderr.txt || fail "status $extra"
      grep -q 'on the main thread in update 0.0 (at most 0), in render 0.0 (at most 0)$' stdout.txt ||
        fail "steady allocations $extra"
    done
    ;;
  nodisplay)
    # Windowed without any display: the missing display is named, status 1, nothing else.
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR \
      "$program" >"$dir/stdout.txt" 2>"$dir/stderr.txt"
    [ $? -eq 1 ] || fail "status"
    [ "$(cat "$dir/stderr.txt")" = "[tessarin-native] no window: no display: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set" ] || fail "no-window line"
    [ ! -s "$dir/stdout.txt" ] || fail "stdout"
    ;;
  oversize)
    "$program" --capture "$dir/x.png" --size 100000x10 --scale 1 --at 0 >"$dir/stdout.txt" 2>"$dir/stderr.txt"
    [ $? -eq 1 ] || fail "status"
    [ "$(grep -c "^\[tessarin-native\]" "$dir/stderr.txt")" -eq 1 ] || fail "one line"
    ;;
esac
echo ok
