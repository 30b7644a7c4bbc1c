#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the real window, in demo mode under its own
# Xvfb display, after connecting Codex with a demo key the way a user would.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build/dev)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build/dev}"
if [ ! -f "$build/build.ninja" ]; then
  "$here/setup.sh" dev
fi
cmake --build "$build" --target zephra-screenshot zephra-ondara
mkdir -p "$root/docs"
"$build/bin/zephra-screenshot" "$root/docs/screenshot.png"
