#!/bin/sh
# Offscreen captures of the interaction: `sh interaction_capture_test.sh PORTFOLIO CASE`.
#   drag:  a press followed by a horizontal move turns the tower against the same move without it;
#   focus: "--focus 4" turns the tower to project 4 (a project without a clip), and two runs agree.
set -u
program="$1"
case_name="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; cat "$dir"/*.txt 2>/dev/null; exit 1; }
small="--size 320x200 --scale 1"
# The share of pixels differing by more than 8 levels in a "[compare] ..." line.
share() { sed -n 's/^\[compare\] .* \([0-9.]*\)% of pixels differ.*/\1/p' "$1"; }
maximum() { sed -n 's/^\[compare\] mean [0-9.]* \/ 255, max \([0-9]*\),.*/\1/p' "$1"; }

case "$case_name" in
  drag)
    "$program" --capture "$dir/still.png" $small --at 1 --move 100,100,260,100 >"$dir/a.txt" 2>&1 || fail "status"
    "$program" --capture "$dir/drag.png" $small --at 1 --move 100,100,260,100 --press \
      --compare "$dir/still.png" --tolerance 8 >"$dir/b.txt" 2>&1 || fail "status"
    s=$(share "$dir/b.txt")
    [ -n "$s" ] || fail "no comparison"
    python3 -c "import sys; sys.exit(0 if float('$s') > 10.0 else 1)" || fail "only $s% of pixels moved"
    ;;
  focus)
    "$program" --capture "$dir/one.png" $small --focus 4 --at 1.5 >"$dir/a.txt" 2>&1 || fail "status"
    "$program" --capture "$dir/two.png" $small --focus 4 --at 1.5 --compare "$dir/one.png" >"$dir/b.txt" 2>&1 || fail "status"
    [ "$(maximum "$dir/b.txt")" = "0" ] || fail "two runs differ"
    # Without the focus the tower is elsewhere.
    "$program" --capture "$dir/free.png" $small --at 1.5 --compare "$dir/one.png" --tolerance 8 >"$dir/c.txt" 2>&1 || fail "status"
    s=$(share "$dir/c.txt")
    python3 -c "import sys; sys.exit(0 if float('$s') > 10.0 else 1)" || fail "the focus changed only $s%"
    ;;
esac
echo ok
