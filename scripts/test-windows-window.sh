#!/usr/bin/env bash
# The Windows window where no WebView2 runtime is installed (Wine has none),
# run under Wine in a throwaway prefix from a folder named as a Brazilian
# user's would be. Each case starts the window (no command) and checks that:
#   - it ends on its own within the time limit, with a status other than 0;
#   - standard error carries the Portuguese text for that case (the runtime's
#     name and where to get it; or the missing loader and what to do);
#   - nothing is written under the user's AppData (Local and Roaming) nor
#     beside the executable;
# and that the commands still work there (--version).
# Usage: scripts/test-windows-window.sh BUILD_DIR   (BUILD_DIR/bin/zephra-ondara.exe)
# Environment: ZEPHRA_WINDOW_TIMEOUT (seconds one start may take, default 60).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
bin="$(cd "$1" && pwd)/bin"
limit="${ZEPHRA_WINDOW_TIMEOUT:-60}"
for file in zephra-ondara.exe WebView2Loader.dll ui/index.html; do
  [ -f "$bin/$file" ] || { echo "test-windows-window: $bin/$file is missing; build the Windows program first" >&2; exit 1; }
done

. "$root/scripts/lib/wine-env.sh"
wine_env_setup

program="$WINE_SCRATCH/Usuários/João/Programas/Zephra Ondara"
mkdir -p "$program"
cp -r "$bin/ui" "$program/"
cp "$bin/"*.exe "$bin/"*.dll "$program/"
[ -f "$bin/zephra.ico" ] && cp "$bin/zephra.ico" "$program/"
[ -d "$bin/certs" ] && cp -r "$bin/certs" "$program/"

# The user's AppData in the prefix (Wine sets LOCALAPPDATA and APPDATA there,
# whatever the Unix environment says).
appdata=()
for dir in "$WINEPREFIX"/drive_c/users/*/AppData; do
  case "$dir" in */users/Public/*) continue ;; esac
  appdata+=("$dir/Local" "$dir/Roaming")
done
[ ${#appdata[@]} -gt 0 ] || { echo "test-windows-window: the prefix has no user AppData folder" >&2; exit 1; }
snapshot() {
  find "${appdata[@]}" "$program" -printf '%p|%y|%s|%T@\n' 2>/dev/null | sort
}

passed=0
failed=0
check() {  # check NAME CONDITION-STATUS DETAIL
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1${3:+: $3}" >&2
  fi
}

# Runs the window once; sets status, seconds, err_text; checks what the run left.
run_window() {
  local name="$1"
  local before after started
  before="$(snapshot)"
  started=$(date +%s%N)
  status=0
  (cd "$WINE_SCRATCH" && timeout -k 5 "$limit" "$WINE" "$program/zephra-ondara.exe" \
    >"$WINE_SCRATCH/out.txt" 2>"$WINE_SCRATCH/err.txt" </dev/null) || status=$?
  seconds=$(( ($(date +%s%N) - started) / 1000000 ))
  err_text="$(cat "$WINE_SCRATCH/err.txt")"
  # Wine's own messages about missing graphics go to standard error too;
  # the program's text is what must be there.
  echo "test-windows-window: $name: status $status after ${seconds} ms"
  printf '%s\n' "$err_text" | sed 's/^/  stderr: /'
  check "$name: ends on its own within ${limit} s" "$([ "$status" -ne 124 ] && [ "$status" -ne 137 ]; echo $?)" \
    "status $status"
  check "$name: status is not 0" "$([ "$status" -ne 0 ]; echo $?)"
  after="$(wineserver_wait; snapshot)"
  check "$name: nothing written under AppData nor beside the program" "$([ "$before" = "$after" ]; echo $?)" \
    "$(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") | grep '^[<>]' | head -5 | tr '\n' ' ')"
  check "$name: nothing on standard output" "$([ ! -s "$WINE_SCRATCH/out.txt" ]; echo $?)"
}

wineserver_wait() {
  # Whatever the program started must be over before the folders are compared.
  timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
}

expect_text() {  # expect_text CASE TEXT
  check "$1: standard error says \"$2\"" "$(printf '%s' "$err_text" | grep -qF -- "$2"; echo $?)"
}

# Case 1: the loader is there, the runtime is not.
run_window "no WebView2 runtime"
expect_text "no WebView2 runtime" "o Microsoft Edge WebView2 Runtime não está instalado neste computador"
expect_text "no WebView2 runtime" "https://developer.microsoft.com/pt-br/microsoft-edge/webview2/"
expect_text "no WebView2 runtime" "Nenhuma configuração foi alterada"

# Case 2: the loader is missing beside the executable (a damaged install).
rm "$program/WebView2Loader.dll"
run_window "no WebView2Loader.dll"
expect_text "no WebView2Loader.dll" "o arquivo WebView2Loader.dll está ausente ou danificado"
expect_text "no WebView2Loader.dll" "Reinstale o Zephra Ondara"

# The commands never load the loader: they work without it.
version_status=0
version="$(cd "$WINE_SCRATCH" && timeout -k 5 "$limit" "$WINE" "$program/zephra-ondara.exe" --version 2>/dev/null)" ||
  version_status=$?
check "--version without the loader: status 0" "$([ "$version_status" -eq 0 ]; echo $?)" "status $version_status"
check "--version without the loader: prints the version" \
  "$(printf '%s' "$version" | grep -qE '[0-9]+\.[0-9]+\.[0-9]+'; echo $?)" "$version"

echo "test-windows-window: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
