#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian 12 machine (only what is
# missing; 'apt-get update' at most once), then configures and builds.
# Usage: scripts/setup.sh [PRESET]   (default: dev)
#        scripts/setup.sh --packages-only   (install, configure nothing)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
preset="${1:-dev}"

mapfile -t wanted < <(grep -v '^\s*#' "$here/debian-packages.txt" | sed '/^\s*$/d')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Instalando pacotes: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm run the real Codex and Claude Code in scripts/test-real-clients.sh.
# A node the machine already has (of any origin) is kept, never replaced; only
# where there is none do Debian's nodejs and npm come in.
if ! command -v node >/dev/null 2>&1; then
  echo "Instalando pacotes: nodejs npm"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  ((${#missing[@]})) || "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
elif ! command -v npm >/dev/null 2>&1; then
  echo "Aviso: node existe mas npm não; os testes com os clientes reais precisam do npm dessa instalação." >&2
fi

[ "$preset" = "--packages-only" ] && exit 0

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
