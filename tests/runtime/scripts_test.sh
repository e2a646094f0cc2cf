#!/bin/sh
# The README's two commands: scripts/run builds only the program, scripts/test everything.
# Runs copies of the scripts with a fake set-up and fakes for cmake and ctest that log
# their arguments: `sh scripts_test.sh SOURCE_DIR`.
set -u
src="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; cat "$dir"/log 2>/dev/null; exit 1; }
mkdir -p "$dir/tree/scripts" "$dir/bin"
cp "$src/scripts/run" "$src/scripts/build" "$src/scripts/test" "$dir/tree/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$dir/tree/scripts/setup"
cat >"$dir/bin/cmake" <<'STUB'
#!/bin/sh
echo "cmake $*" >>"$LOG"
if [ "$1" = "--build" ]; then
  mkdir -p "$2"
  printf '#!/bin/sh\necho "portfolio $*" >>"$LOG"\n' >"$2/portfolio"
  chmod +x "$2/portfolio"
fi
STUB
printf '#!/bin/sh\necho "ctest $*" >>"$LOG"\n' >"$dir/bin/ctest"
chmod +x "$dir/bin/cmake" "$dir/bin/ctest" "$dir/tree/scripts/"*
export LOG="$dir/log" PATH="$dir/bin:$PATH"

cd "$dir"
env -u DISPLAY -u WAYLAND_DISPLAY -u TESSARIN_BUILD_TYPE "$dir/tree/scripts/run" >out 2>err || fail "run status"
grep -qx "cmake --build $dir/tree/build/release --target portfolio" log || fail "run builds more than the program"
grep -q '^portfolio --capture capture.png ' log || fail "no offscreen capture without a display"
[ ! -s err ] || fail "run wrote to standard error"
: >log
env -u TESSARIN_BUILD_TYPE "$dir/tree/scripts/test" >out 2>err || fail "test status"
grep -qx "cmake --build $dir/tree/build/release" log || fail "test does not build everything"
grep -q '^ctest ' log || fail "test runs no ctest"
echo ok
