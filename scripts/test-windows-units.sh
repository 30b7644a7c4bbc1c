#!/usr/bin/env bash
# Every layer's unit tests of the Windows build (build/windows/cross-tests.txt)
# under Wine, in one throwaway prefix, from a folder whose names are not ASCII.
# Usage: scripts/test-windows-units.sh [WINDOWS_BUILD_DIR] [-- gtest arguments]
# Environment: ZEPHRA_WINE_TIMEOUT (seconds per test program, default 600);
# ZEPHRA_WINE_LOG_DIR (a folder that receives each program's full log).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
win_build="$root/build/windows"
if [ $# -gt 0 ] && [ "$1" != "--" ]; then win_build="$1"; shift; fi
[ "${1:-}" = "--" ] && shift
win_build="$(cd "$win_build" && pwd)"
limit="${ZEPHRA_WINE_TIMEOUT:-600}"
[ -s "$win_build/cross-tests.txt" ] || { echo "test-windows-units: build $win_build first (scripts/build-windows.sh)" >&2; exit 1; }

# The test programs are built here, not by the program's build: a test that
# does not compile fails this run, not the program's. Each is built on its
# own, so one that does not compile is named and the others still run (never
# an older executable of it left in bin/).
mapfile -t programs < <(grep -v '^$' "$win_build/cross-tests.txt")
declare -A not_compiled=()
for name in "${programs[@]}"; do
  cmake --build "$win_build" -j "${ZEPHRA_JOBS:-2}" --target "$name" || not_compiled[$name]=1
done

. "$here/lib/wine-env.sh"
wine_env_setup

run_dir="$WINE_SCRATCH/Usuários/João/bin"
mkdir -p "$run_dir"
cp -r "$win_build/bin/." "$run_dir/"
# Fixtures are read from the source tree, through Wine's Z: drive.
export ZEPHRA_SOURCE_DIR="$(wine_path "$root")"
export ZEPHRA_SHARED_DIR="$(wine_path "$(cd "$root/.." && pwd)/shared")"
cd "$run_dir"

overall=0
summary=()
run_started=$SECONDS
while IFS= read -r name; do
  [ -n "$name" ] || continue
  if [ -n "${not_compiled[$name]:-}" ]; then
    overall=1
    summary+=("$name: does not compile (see the build output above)")
    continue
  fi
  if [ ! -f "$run_dir/$name.exe" ]; then
    overall=1
    summary+=("$name: not built")
    continue
  fi
  started=$SECONDS
  status=0
  timeout -k 10 "$limit" "$WINE" "$run_dir/$name.exe" --gtest_color=no "$@" \
    >"$WINE_SCRATCH/$name.log" 2>&1 || status=$?
  line="$(grep -aE '^\[  (PASSED|SKIPPED|FAILED)  ?\] [0-9]+ test' "$WINE_SCRATCH/$name.log" | tr -d '\r' |
    tr '\n' ' ' || true)"
  # A crash can end in Wine's debugger with status 0: no summary is a failure.
  if [ -z "$line" ] && [ "$status" -eq 0 ]; then status=1; fi
  summary+=("$name: status $status, $((SECONDS - started)) s, ${line:-no summary}")
  if [ -n "${ZEPHRA_WINE_LOG_DIR:-}" ]; then
    mkdir -p "$ZEPHRA_WINE_LOG_DIR" && cp "$WINE_SCRATCH/$name.log" "$ZEPHRA_WINE_LOG_DIR/"
  fi
  if [ "$status" -ne 0 ]; then
    overall=1
    echo "---- $name (status $status)"
    grep -avE '^\[       OK \]|^\[ RUN      \]' "$WINE_SCRATCH/$name.log" | tail -n 300
  fi
done <"$win_build/cross-tests.txt"
printf '%s\n' "${summary[@]}"
echo "test-windows-units: $((SECONDS - run_started)) s under Wine in all"
exit "$overall"
