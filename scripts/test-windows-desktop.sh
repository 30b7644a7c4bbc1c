#!/usr/bin/env bash
# Claude Desktop on Windows end to end under Wine (scripts/windows_desktop_e2e.py):
# the installed zephra-ondara.exe connects the stand-in app (built as Claude.exe,
# installed per user under LOCALAPPDATA\AnthropicClaude\app-1.2.3) to the
# gateway simulator of the Linux build and returns it to the account.
# Wine's powershell.exe runs no script: in the throwaway prefix it is replaced
# by the stand-in that answers the program's two queries from the real process
# table; Wine's own taskkill.exe ends the processes.
# Usage: scripts/test-windows-desktop.sh [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]
#        (defaults build/windows and build/dev; build both first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
win_build="$(cd "${1:-$root/build/windows}" && pwd)"
linux_build="$(cd "${2:-$root/build/dev}" && pwd)"
sim="$linux_build/bin/zephra-gateway-sim"
for f in "$win_build/bin/zephra-ondara.exe" "$win_build/bin/icu.dll" "$win_build/bin/zephra-standin-claude.exe" \
         "$win_build/bin/zephra-standin-powershell.exe" "$sim"; do
  [ -f "$f" ] || { echo "test-windows-desktop: $f is missing; build it first" >&2; exit 1; }
done

. "$here/lib/wine-env.sh"
wine_env_setup
# One server for the whole run, holding none of the caller's pipes: a server
# started by a later program would keep that program's output open, and the
# session's volatile environment (below) lives only as long as the server.
timeout 30 "$WINESERVER" -w
"$WINESERVER" -p </dev/null >/dev/null 2>&1

. "$here/lib/wine-program.sh"
trap 'wine_stop_simulator; wine_env_cleanup' EXIT

user_dir="$WINE_SCRATCH/Usuários/João Silva"
sandbox="$user_dir/sandbox ação"
wine_install_program "$win_build" "$user_dir"
claude="$sandbox/local/AnthropicClaude/app-1.2.3/Claude.exe"
mkdir -p "$(dirname "$claude")"
cp "$win_build/bin/zephra-standin-claude.exe" "$claude"
# Every start of the stand-in app (by the test or by the program) ends by itself.
export ZEPHRA_STANDIN_LIFETIME_S=600

# The program looks for powershell.exe in the system folders first: the
# stand-in takes the place of Wine's stub there (this prefix is deleted after).
powershell="$WINEPREFIX/drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe"
[ -f "$powershell" ] || { echo "test-windows-desktop: this Wine has no $powershell to replace" >&2; exit 1; }
cp "$win_build/bin/zephra-standin-powershell.exe" "$powershell"
# Wine sets LOCALAPPDATA in every process from the session's environment, not
# from the Unix one: the user's local application data is the sandbox's, as
# the demo makes it for the program. Windows without a display: the null
# graphics driver, so the app's hidden windows exist for taskkill to close.
"$WINE" reg add 'HKCU\Volatile Environment' /v LOCALAPPDATA /d "$(wine_path "$sandbox/local")" /f >/dev/null
"$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null

wine_start_simulator "$sim" test-windows-desktop

started=$SECONDS
status=0
timeout -k 10 900 python3 "$here/windows_desktop_e2e.py" "$program/zephra-ondara.exe" "$sandbox" \
  "$primary" "$legacy" "$sim_ca" "$claude" || status=$?
echo "test-windows-desktop: took $((SECONDS - started)) s, status $status"
exit "$status"
