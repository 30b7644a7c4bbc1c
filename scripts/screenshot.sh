#!/usr/bin/env bash
# Regenerates the screenshots: the real window, in demo mode under its own
# Xvfb display, driven the way a user would.
#   docs/screenshot.png        dark look, 1060×840 (the default size), Codex
#                              connected and tested, the result where the user acted
#   docs/screenshot-light.png  the same in the light look
#   docs/screenshot-SCENE-THEME.png, 1060×840, for the screens a user meets on the
#   way: refused (an expired key: its kind, text and next step), desktop (Claude
#   Desktop's read-only panel off Windows), restore (a backup's diff and the
#   question before restoring), start (the first screen)
# With OUT_DIR, the same plus the smallest window (780×600) go to OUT_DIR
# instead of docs/ (e.g. for before/after comparisons).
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
shot() {  # OUT THEME SIZE [SCENE]
  "$build/bin/zephra-screenshot" "$1" --theme "$2" --size "$3" --scene "${4:-connected}" --sandbox "$sandbox/run"
}
scenes="start refused desktop restore"
if [ -z "$out" ]; then
  mkdir -p "$root/docs"
  shot "$root/docs/screenshot.png" dark 1060x840
  shot "$root/docs/screenshot-light.png" light 1060x840
  for theme in dark light; do
    for scene in $scenes; do
      shot "$root/docs/screenshot-$scene-$theme.png" "$theme" 1060x840 "$scene"
    done
  done
else
  mkdir -p "$out"
  for theme in dark light; do
    for size in 1060x840 780x600; do
      shot "$out/$theme-$size.png" "$theme" "$size"
      for scene in $scenes; do
        shot "$out/$theme-$size-$scene.png" "$theme" "$size" "$scene"
      done
    done
  done
fi
