#!/usr/bin/env bash
# The Windows zephra-ondara.exe end to end under Wine (scripts/windows_cli_e2e.py):
# its program folder copied under a user folder named with spaces and accents,
# the gateway simulator of the Linux build on loopback, a throwaway prefix.
# Usage: scripts/test-windows-e2e.sh [WINDOWS_BUILD_DIR] [LINUX_BUILD_DIR]
#        (defaults build/windows and build/dev; build both first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
win_build="$(cd "${1:-$root/build/windows}" && pwd)"
linux_build="$(cd "${2:-$root/build/dev}" && pwd)"
sim="$linux_build/bin/zephra-gateway-sim"
for f in "$win_build/bin/zephra-ondara.exe" "$sim"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "test-windows-e2e: $f is missing; build it first" >&2; exit 1; }
done

. "$here/lib/wine-env.sh"
wine_env_setup

. "$here/lib/wine-program.sh"
trap 'wine_stop_simulator; wine_env_cleanup' EXIT

user_dir="$WINE_SCRATCH/Usuários/João Silva"
wine_install_program "$win_build" "$user_dir"
wine_start_simulator "$sim" test-windows-e2e

started=$SECONDS
status=0
timeout -k 10 1200 python3 "$here/windows_cli_e2e.py" "$program/zephra-ondara.exe" "$user_dir/sandbox ação" \
  "$primary" "$legacy" "$sim_ca" || status=$?
echo "test-windows-e2e: took $((SECONDS - started)) s, status $status"
exit "$status"
