#!/usr/bin/env bash
# Builds the Debian package from the release preset:
#   build/release/package/zephra-ondara_<version>_amd64.deb
# Installs what is missing first (scripts/setup.sh), then builds only what the
# package holds (the program and its window module), not the tests.
# Usage: scripts/package.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/setup.sh" --packages-only
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target zephra-ondara zephra_app_window zephra_ui_files zephra_gateway_roots
out="$root/build/release/package"
cpack --config build/release/CPackConfig.cmake -B "$out"
rm -rf "$out/_CPack_Packages"
deb="$(ls -t "$out"/zephra-ondara_*_amd64.deb | head -n1)"
echo
echo "Pacote: $deb ($(du -h "$deb" | cut -f1))"
dpkg-deb -f "$deb" Depends | sed 's/^/Depende de: /'
echo "Instale com: sudo apt install $deb"
