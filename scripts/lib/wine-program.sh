# Sourced after wine-env.sh by the scripts that drive zephra-ondara.exe under
# Wine against the gateway simulator of the Linux build.
#
#   wine_install_program WIN_BUILD USER_DIR   # sets program (its folder), exports APPDATA
#   wine_start_simulator SIM NAME             # sets sim_pid, primary, legacy, sim_ca; NAME for messages
#   trap 'wine_stop_simulator; wine_env_cleanup' EXIT

# The installed layout under USER_DIR/Programas/Zephra Ondara: the program
# folder as cmake --install makes it.
wine_install_program() {
  local win_build="$1" user_dir="$2"
  program="$user_dir/Programas/Zephra Ondara"
  mkdir -p "$program" "$user_dir/AppData/Roaming"
  cmake --install "$win_build" --prefix "$program" >/dev/null
  # Wine has no icu.dll (Windows 10 1903+ does): the one built for the tests.
  cp "$win_build/bin/icu.dll" "$program/"
  APPDATA="$(wine_path "$user_dir/AppData/Roaming")"
  export APPDATA
}

sim_pid=""
wine_start_simulator() {
  local sim="$1" name="$2"
  mkdir -p "$WINE_SCRATCH/sim"
  sim_ca="$WINE_SCRATCH/sim/ca.pem"
  "$sim" --ca-out "$sim_ca" >"$WINE_SCRATCH/sim/out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^ca:' "$WINE_SCRATCH/sim/out" 2>/dev/null && break; sleep 0.1; done
  primary="$(sed -n 's/^primary: //p' "$WINE_SCRATCH/sim/out")"
  legacy="$(sed -n 's/^legacy: //p' "$WINE_SCRATCH/sim/out")"
  [[ $primary == https://127.0.0.1:* ]] || {
    echo "$name: the simulator did not start" >&2
    cat "$WINE_SCRATCH/sim/out" >&2
    exit 1
  }
}

wine_stop_simulator() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
