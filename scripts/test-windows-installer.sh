#!/usr/bin/env bash
# The Windows installer under Wine, in a throwaway prefix: a silent install for
# the current user, the installed program run (--version, --demo status), a
# silent uninstall, then every file, shortcut and registry entry it made must
# be gone while the connection records and a tool's backups stay.
# Usage: scripts/test-windows-installer.sh [WINDOWS_BUILD_DIR]   (default build/windows)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
win_build="$(cd "${1:-$root/build/windows}" && pwd)"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt")"
setup="$win_build/zephra-ondara-$version-setup.exe"
[ -f "$setup" ] || "$here/windows-installer.sh" "$win_build"

. "$here/lib/wine-env.sh"
wine_env_setup

failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "  ok   $what"; else echo "  FAIL $what"; failures=$((failures + 1)); fi
}
unix_of() { "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
win_env() { "$WINE" cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

local_app_data="$(unix_of "$(win_env LOCALAPPDATA)")"
app_data="$(unix_of "$(win_env APPDATA)")"
install_dir="$local_app_data/Programs/Zephra Ondara"
shortcut="$app_data/Microsoft/Windows/Start Menu/Programs/Zephra Ondara.lnk"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZephraOndara'

# What a user already has: a connection record and a tool's backup.
mkdir -p "$local_app_data/Zephra/connections" "$WINE_SCRATCH/home/.codex"
printf '{"envelope": 1}\n' >"$local_app_data/Zephra/connections/codex.json"
printf 'model = "o3"\n' >"$WINE_SCRATCH/home/.codex/config.toml.bak-zephra-1"

cp "$setup" "$WINE_SCRATCH/setup.exe"
echo "install"
started=$SECONDS
check "the installer ends with status 0" timeout -k 10 120 "$WINE" "$WINE_SCRATCH/setup.exe" /S
timeout 60 "$WINESERVER" -w || true
echo "  installed in $((SECONDS - started)) s"
check "the program is in %LOCALAPPDATA%\\Programs\\Zephra Ondara" test -f "$install_dir/zephra-ondara.exe"
check "its page and root certificates are beside it" \
  test -f "$install_dir/ui/index.html" -a -f "$install_dir/certs/mozilla-roots.pem" -a -f "$install_dir/zephra.ico"
check "the uninstaller is beside it" test -f "$install_dir/Desinstalar.exe"
check "the Start-menu shortcut exists" test -f "$shortcut"
reg_has() { "$WINE" reg query "$uninstall_key" /v DisplayName >/dev/null 2>&1; }
check "the installed-apps entry exists" reg_has
echo "  installed footprint: $(du -sk "$install_dir" | cut -f1) KiB; installer: $(stat -c %s "$setup") bytes"

echo "run the installed program"
version_out="$("$WINE" "$install_dir/zephra-ondara.exe" --version 2>&1 | tr -d '\r')" || true
check "--version names $version" grep -q "$version" <<<"$version_out"
status_out="$(timeout 120 "$WINE" "$install_dir/zephra-ondara.exe" --demo status --json 2>/dev/null | tr -d '\r')" || true
check "--demo status answers for the three tools" python3 -c '
import json, sys
v = json.loads(sys.stdin.read())
assert len(v) == 3 and all(e["ok"] for e in v)' <<<"$status_out"

echo "uninstall"
check "the uninstaller ends with status 0" timeout -k 10 120 "$WINE" "$install_dir/Desinstalar.exe" /S
# It copies itself to %TEMP% and returns at once: wait for the copy.
timeout 60 "$WINESERVER" -w || true
check "the program folder is gone" test ! -e "$install_dir"
check "the shortcut is gone" test ! -e "$shortcut"
no_reg() { ! reg_has; }
check "the installed-apps entry is gone" no_reg
check "the connection records stay" test -f "$local_app_data/Zephra/connections/codex.json"
check "the tool's backup stays" test -f "$WINE_SCRATCH/home/.codex/config.toml.bak-zephra-1"

[ "$failures" -eq 0 ] && echo "test-windows-installer: all checks passed" || echo "test-windows-installer: $failures failed"
[ "$failures" -eq 0 ]
