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

sim_pid=""
stop_sim() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap 'stop_sim; wine_env_cleanup' EXIT

user_dir="$WINE_SCRATCH/Usuários/João Silva"
program="$user_dir/Programas/Zephra Ondara"
mkdir -p "$program" "$user_dir/AppData/Roaming"
# The installed layout: the program folder as cmake --install makes it.
cmake --install "$win_build" --prefix "$program" >/dev/null
# Wine has no icu.dll (Windows 10 1903+ does): the one built for the tests.
cp "$win_build/bin/icu.dll" "$program/"
export APPDATA="$(wine_path "$user_dir/AppData/Roaming")"

mkdir -p "$WINE_SCRATCH/sim"
"$sim" --ca-out "$WINE_SCRATCH/sim/ca.pem" >"$WINE_SCRATCH/sim/out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ca:' "$WINE_SCRATCH/sim/out" 2>/dev/null && break; sleep 0.1; done
primary="$(sed -n 's/^primary: //p' "$WINE_SCRATCH/sim/out")"
legacy="$(sed -n 's/^legacy: //p' "$WINE_SCRATCH/sim/out")"
[[ $primary == https://127.0.0.1:* ]] || { echo "test-windows-e2e: the simulator did not start" >&2; cat "$WINE_SCRATCH/sim/out" >&2; exit 1; }

started=$SECONDS
status=0
timeout -k 10 1200 python3 "$here/windows_cli_e2e.py" "$program/zephra-ondara.exe" "$user_dir/sandbox ação" \
  "$primary" "$legacy" "$WINE_SCRATCH/sim/ca.pem" || status=$?
echo "test-windows-e2e: took $((SECONDS - started)) s, status $status"
exit "$status"
