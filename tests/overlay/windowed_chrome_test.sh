#!/bin/sh
# Under a virtual X display: Tab focuses the logo, then the e-mail link; Enter opens the link
# once; a click on the logo opens the site. A fake "xdg-open" on PATH records what it is given.
#   xvfb-run -a sh windowed_chrome_test.sh TOOL PROBE
set -u
tool="$1"
probe="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out"/* 2>/dev/null; exit 1; }
mkdir "$out/bin"
cat >"$out/bin/xdg-open" <<SCRIPT
#!/bin/sh
echo "\$@" >>"$out/opened"
SCRIPT
chmod +x "$out/bin/xdg-open"
title="Mira Vorlaxo — Motion & Web Designer"
PATH="$out/bin:$PATH" "$tool" >"$out/stdout" 2>"$out/stderr" &
pid=$!
# The probe waits for the window, lets it run 6 s and then closes it as a window manager would.
"$probe" "$title" 6000 >"$out/probe" &
probe_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "Mira Vorlaxo" | head -n 1)
[ -n "$window" ] || fail "xdotool finds no window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 1
xdotool key Tab
sleep 0.5
xdotool key Tab
sleep 0.5
xdotool key Return
sleep 0.7
xdotool mousemove --window "$window" 60 34 click 1
sleep 1
wait "$probe_pid" || fail "no window"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "status $status"
# The logo's link id, then the e-mail link's (SipHash-1-3 link ids of the two addresses).
grep -q '^focus 0xea4e6a35$' "$out/stdout" || fail "the logo never had the focus"
sed -n '/^focus 0xea4e6a35$/{n;p;}' "$out/stdout" | grep -q '^focus 0xb103911e$' || fail "the link did not follow the logo"
[ "$(grep -c '^mailto:studio@vorlaxo.example$' "$out/opened")" -eq 1 ] || fail "the link did not open once"
[ "$(grep -c '^https://vorlaxo.example/$' "$out/opened")" -eq 1 ] || fail "the logo did not open the site"
echo ok
