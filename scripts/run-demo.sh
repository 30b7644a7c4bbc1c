#!/usr/bin/env bash
# Installs, builds and starts the program in demo mode: the built-in gateway
# simulator on loopback, every tool folder inside a sandbox folder. With a
# display it opens the window; without one it runs the command-line demo.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/setup.sh" dev
exe="$root/build/dev/bin/zephra-ondara"
if [ ! -x "$exe" ]; then
  echo "O programa ainda não foi construído nesta versão." >&2
  exit 1
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" --demo "$@"
fi
exec "$exe" --demo status "$@"
