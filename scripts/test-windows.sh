#!/usr/bin/env bash
# Cross-compiles the Windows seams (wintest/) with MinGW-w64 and runs their
# tests under Wine in a throwaway prefix, which is removed afterwards.
# Installs nothing: scripts/setup.sh installs the packages.
# Usage: scripts/test-windows.sh [extra arguments for the test executable]
# Environment: ZEPHRA_WINDOWS_BUILD_DIR (default build/windows-cross),
#              ZEPHRA_WINE_TIMEOUT (seconds for the test run, default 600).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${ZEPHRA_WINDOWS_BUILD_DIR:-$root/build/windows-cross}"
run_limit="${ZEPHRA_WINE_TIMEOUT:-600}"

first_of() {
  local c
  for c in "$@"; do
    if [ -x "$c" ]; then echo "$c"; return 0; fi
    if command -v "$c" >/dev/null 2>&1; then command -v "$c"; return 0; fi
  done
  return 1
}

cxx="$(first_of x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)" || {
  echo "test-windows: no MinGW-w64 C++ compiler; run scripts/setup.sh (package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
}
. "$here/lib/wine-env.sh"
wine_env_tools || exit 1

started=$SECONDS
echo "test-windows: cross-building with $cxx into $build"
mkdir -p "$build"
if ! cmake -S "$root/wintest" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
# Seams whose sources have not landed yet are named, so a gap is visible.
grep -hE "Not in the tree yet|Not cross-built" "$build/configure.log" | sed 's/^-- /test-windows: /' || true
cmake --build "$build" -j 2
built=$SECONDS
echo "test-windows: build took $((built - started)) s"

# One throwaway prefix, deleted on exit (scripts/lib/wine-env.sh).
wine_env_setup || exit 1
scratch="$WINE_SCRATCH"
prefixed=$SECONDS
echo "test-windows: Wine prefix took $((prefixed - built)) s"

# Run from a folder whose names are not ASCII, as a Windows user named João
# would: program paths, child processes and self-location all cross it.
run_dir="$scratch/Usuários/João/bin"
mkdir -p "$run_dir"
cp "$build/bin/"*.exe "$run_dir/"
status=0
cd "$run_dir"
timeout -k 10 "$run_limit" "$WINE" "$run_dir/zephra_windows_tests.exe" --gtest_color=no "$@" || status=$?
if [ "$status" -eq 124 ]; then
  echo "test-windows: the test run passed its limit of $run_limit s and was ended" >&2
fi
echo "test-windows: test run took $((SECONDS - prefixed)) s (total $((SECONDS - started)) s), status $status"
exit "$status"
