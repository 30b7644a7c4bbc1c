#!/usr/bin/env bash
# Installs, builds and starts the program in demo mode: the built-in gateway
# simulator on loopback, every tool folder inside a sandbox folder. With a
# display it opens the window; without one it runs the command-line demo.
# Usage: scripts/run-demo.sh [program options and command, e.g. --sandbox DIR status]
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

# No display: the same product through its commands. With arguments, they are
# the command (e.g. "status codex"); without, a short guided run.
if [ "$#" -gt 0 ]; then
  exec "$exe" --demo "$@"
fi
sandbox="$(mktemp -d "${TMPDIR:-/tmp}/zephra-demo-XXXXXX")"
demo=("$exe" --demo --sandbox "$sandbox")
echo "== Estado das ferramentas"
"${demo[@]}" status
echo
echo "== Chave de demonstração validada para o Codex"
ZEPHRA_KEY=zp_test_demo_ondara "${demo[@]}" validate codex 2>/dev/null
echo
echo "Continue nesta pasta de teste, por exemplo:"
echo "  ZEPHRA_KEY=zp_test_demo_ondara $exe --demo --sandbox $sandbox connect codex --model 'gpt-6-astra[1m]'"
echo "  $exe --demo --sandbox $sandbox switch codex account"
