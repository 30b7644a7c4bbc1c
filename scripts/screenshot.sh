#!/usr/bin/env bash
# Regenerates the screenshots: the real window, in demo mode under its own
# Xvfb display, after connecting Codex with a demo key the way a user would,
# with the result visible where the user acted.
#   docs/screenshot.png        dark look, 1060×840 (the default size)
#   docs/screenshot-light.png  light look, 1060×840
# With OUT_DIR, also the smallest window (780×600) in both looks, and all four
# go to OUT_DIR instead of docs/ (e.g. for before/after comparisons).
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUT_DIR]   (default: build/dev)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/dev}"
out="${2:-}"
if [ ! -f "$build/build.ninja" ]; then
  "$here/setup.sh" dev
fi
cmake --build "$build" --target zephra-screenshot zephra-ondara
sandbox="$(mktemp -d "${TMPDIR:-/tmp}/zephra-shot.XXXXXX")"
trap 'rm -rf "$sandbox"' EXIT
shot() {  # OUT THEME SIZE
  "$build/bin/zephra-screenshot" "$1" --theme "$2" --size "$3" --sandbox "$sandbox/run"
}
if [ -z "$out" ]; then
  mkdir -p "$root/docs"
  shot "$root/docs/screenshot.png" dark 1060x840
  shot "$root/docs/screenshot-light.png" light 1060x840
else
  mkdir -p "$out"
  for theme in dark light; do
    for size in 1060x840 780x600; do
      shot "$out/$theme-$size.png" "$theme" "$size"
    done
  done
fi
