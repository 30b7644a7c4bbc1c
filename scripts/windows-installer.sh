#!/usr/bin/env bash
# Makes the Windows installer from a Windows build folder (scripts/build-windows.sh):
# `cmake --install` stages the program's folder, the lists of its files are
# generated for the install and uninstall sections, and NSIS (amd64-unicode:
# the default 32-bit stub installs nothing on 64-bit-only systems such as Wine)
# writes BUILD/zephra-ondara-<version>-setup.exe.
# Usage: scripts/windows-installer.sh [BUILD_DIR]   (default build/windows)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$(cd "${1:-$root/build/windows}" && pwd)"
command -v makensis >/dev/null 2>&1 || { echo "windows-installer: makensis is missing (package nsis)" >&2; exit 1; }

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "windows-installer: $build is not a configured build folder" >&2; exit 1; }
stage="$build/installer/stage"
rm -rf "$build/installer"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" --strip >"$build/installer/install.log"

# One File / Delete line per staged file, folders made and removed in order.
files="$build/installer/files.nsh"
unfiles="$build/installer/unfiles.nsh"
: >"$files"
: >"$unfiles"
win() { printf '%s' "$1" | tr '/' '\\'; }
(cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort) >"$build/installer/dirs.txt"
(cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$build/installer/files.txt"
current=""
while IFS= read -r f; do
  d="$(dirname "$f")"
  [ "$d" = "." ] && d=""
  if [ "$d" != "$current" ]; then
    echo "SetOutPath \"\$INSTDIR${d:+\\$(win "$d")}\"" >>"$files"
    current="$d"
  fi
  echo "File \"$stage/$f\"" >>"$files"
  echo "Delete \"\$INSTDIR\\$(win "$f")\"" >>"$unfiles"
done <"$build/installer/files.txt"
echo 'SetOutPath "$INSTDIR"' >>"$files"
# Deepest folders first; RMDir without /r leaves a folder the user filled.
LC_ALL=C sort -r "$build/installer/dirs.txt" | while IFS= read -r d; do
  echo "RMDir \"\$INSTDIR\\$(win "$d")\"" >>"$unfiles"
done

out="$build/zephra-ondara-$version-setup.exe"
makensis -V2 -NOCD -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DFILES_NSH=$files" "-DUNFILES_NSH=$unfiles" "-DOUTFILE=$out" \
  "$root/packaging/windows/zephra-ondara.nsi"
echo "windows-installer: $out ($(stat -c %s "$out") bytes; installed: $(du -sk "$stage" | cut -f1) KiB)"
