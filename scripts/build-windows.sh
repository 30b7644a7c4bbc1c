#!/usr/bin/env bash
# Builds the Windows program on this Debian machine: the third-party libraries
# for MinGW-w64 (scripts/windows-deps.sh, cached outside the clone), then
# zephra-ondara.exe, its data folder and the Windows test programs into
# build/windows (bin/). Installs the Debian packages it needs first.
# Usage: scripts/build-windows.sh [--installer] [--program-only]
#   --installer     also makes build/windows/zephra-ondara-<version>-setup.exe
#   --program-only  the program, its data folder and the stand-ins, without the
#                   unit-test programs (scripts/test-windows-units.sh builds those)
# Environment: ZEPHRA_WINDOWS_BUILD_DIR (default build/windows),
#              ZEPHRA_WINDOWS_DEPS_CACHE (see windows-deps.sh), ZEPHRA_JOBS (2).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${ZEPHRA_WINDOWS_BUILD_DIR:-$root/build/windows}"
jobs="${ZEPHRA_JOBS:-2}"
installer=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --installer) installer=1 ;;
    --program-only)
      targets=(--target zephra-ondara zephra_app_demo zephra-gateway-sim zephra_test_icu
        zephra-standin-claude zephra-standin-powershell) ;;
    *) echo "build-windows: unknown option $arg" >&2; exit 2 ;;
  esac
done

"$here/setup.sh" --packages-only

started=$SECONDS
deps="$("$here/windows-deps.sh" | paste -sd ';')"
echo "build-windows: third-party libraries ready after $((SECONDS - started)) s"

configure=(-S "$root" -B "$build" -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake"
  -DCMAKE_BUILD_TYPE=Release
  -DZEPHRA_WINDOWS_DEPS="$deps"
  -DZEPHRA_BUILD_BENCH=OFF)
if command -v ccache >/dev/null 2>&1; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
if ! cmake "${configure[@]}" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log" >&2
  exit 1
fi
compiling=$SECONDS
cmake --build "$build" -j "$jobs" "${targets[@]}"
echo "build-windows: built in $((SECONDS - compiling)) s"
if [ "$installer" -eq 1 ]; then
  "$here/windows-installer.sh" "$build"
fi
echo "build-windows: done in $((SECONDS - started)) s; the program: $build/bin/zephra-ondara.exe"
