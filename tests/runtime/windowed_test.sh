#!/bin/sh
# Windowed checks under a virtual X display: run as `xvfb-run -a sh windowed_test.sh BIN_DIR CASE`.
set -u
bin="$1"
case_name="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out"/* 2>/dev/null; exit 1; }

case "$case_name" in
  window)
    # The configured title and size, the statistics start line, status 0 after the window is closed.
    title=$("$bin/tests/runtime/runtime_config_title")
    TESSARIN_STATS=1 "$bin/portfolio" >"$out/stdout" 2>"$out/stderr" &
    pid=$!
    "$bin/tests/runtime/window_probe" "$title" 3000 >"$out/probe" || fail "no window named $title"
    wait "$pid"; status=$?
    [ "$status" -eq 0 ] || fail "status $status"
    grep -q '^window 1440x900$' "$out/probe" || fail "size"
    grep -q '^\[stats\] .* latency 2 | 1440x900 at 1x | srgb-tagged true | ' "$out/stderr" || fail "start line"
    ;;
  stats)
    # Frames arrive; their summary is printed at most once a second (2.5 s of frames).
    "$bin/tests/runtime/window_harness" stats >"$out/stdout" 2>"$out/stderr" || fail "status"
    lines=$(grep -c '^\[stats\] [0-9]* frames' "$out/stderr")
    [ "$lines" -ge 1 ] && [ "$lines" -le 3 ] || fail "$lines stats lines in 2.5 s"
    ;;
  mailbox)
    "$bin/tests/runtime/window_harness" mailbox >"$out/stdout" 2>"$out/stderr" || fail "status"
    [ "$(grep -c '^\[tessarin-native\] Mailbox isn.t available here: presenting with Fifo$' "$out/stderr")" -eq 1 ] || fail "fallback line"
    ;;
  loss)
    "$bin/tests/runtime/window_harness" loss >"$out/stdout" 2>"$out/stderr" || fail "status"
    [ "$(grep -c '^\[tessarin-native\] rebuilding the GPU device, the surface and the app$' "$out/stderr")" -eq 1 ] || fail "rebuild line"
    grep -q '^\[tessarin-native\] the GPU was lost: ' "$out/stderr" || fail "lost line"
    grep -q '^apps made: 2$' "$out/stdout" || fail "apps"
    ;;
  app-loss|app-losses|app-retry)
    # The real app loses its device: once; three times in a row; once with the driver
    # unavailable for the next two attempts, which are retried until one succeeds.
    case "$case_name" in
      app-loss) mode=once attempts=1 apps=2 refusals=0 ;;
      app-losses) mode=three attempts=3 apps=4 refusals=0 ;;
      app-retry) mode=retry attempts=3 apps=2 refusals=2 ;;
    esac
    "$bin/tests/runtime/app_loss_harness" "$mode" --quality low >"$out/stdout" 2>"$out/stderr" || fail "status"
    [ "$(grep -c '^\[tessarin-native\] rebuilding the GPU device, the surface and the app$' "$out/stderr")" -eq "$attempts" ] || fail "rebuild lines"
    [ "$(grep -c '^\[tessarin-native\] the GPU was lost: ' "$out/stderr")" -ge 1 ] || fail "lost line"
    grep -qx "apps made: $apps" "$out/stdout" || fail "apps"
    grep -qx "adapter refusals: $refusals" "$out/stdout" || fail "refusals"
    grep -qx 'frames rendered by the last app: 2[0-9]' "$out/stdout" || fail "the rebuilt app renders"
    grep -qx 'validation messages: 0' "$out/stdout" || fail "validation"
    ! grep -q '^\[tessarin-native\] GPU error: ' "$out/stderr" || fail "GPU error"
    ;;
esac
echo ok
