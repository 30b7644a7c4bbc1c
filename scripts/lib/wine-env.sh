# Sourced by the scripts that run Windows programs under Wine. Gives them one
# throwaway prefix below one temporary folder, and removes both on exit.
#
#   . "$root/scripts/lib/wine-env.sh"
#   wine_env_setup            # exports WINEPREFIX, HOME, ...; sets WINE, WINESERVER, WINE_SCRATCH
#   "$WINE" program.exe ...
#   (the EXIT trap ends this prefix's wineserver and deletes WINE_SCRATCH)
#
# Nothing of the real user is linked into the prefix: HOME and the XDG folders
# point inside the scratch folder. No browser or menu hand-off to the host.

_wine_first_of() {
  local c
  for c in "$@"; do
    if [ -x "$c" ]; then echo "$c"; return 0; fi
    if command -v "$c" >/dev/null 2>&1; then command -v "$c"; return 0; fi
  done
  return 1
}

wine_env_tools() {
  WINE="$(_wine_first_of wine64 /usr/lib/wine/wine64)" || {
    echo "wine-env: no 64-bit Wine loader; run scripts/setup.sh (package wine64)" >&2
    return 1
  }
  WINESERVER="$(_wine_first_of wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver)" || {
    echo "wine-env: no wineserver; run scripts/setup.sh (package wine64)" >&2
    return 1
  }
  export WINE WINESERVER
}

wine_env_cleanup() {
  if [ -n "${WINE_SCRATCH:-}" ] && [ -d "$WINE_SCRATCH" ]; then
    # Only the server of the prefix made here (WINEPREFIX selects it).
    timeout 30 "$WINESERVER" -k >/dev/null 2>&1 || true
    timeout 30 "$WINESERVER" -w >/dev/null 2>&1 || true
    rm -rf "$WINE_SCRATCH"
  fi
}

wine_env_setup() {
  wine_env_tools || return 1
  WINE_SCRATCH="$(mktemp -d "${TMPDIR:-/tmp}/zephra-wine.XXXXXXXX")"
  export WINE_SCRATCH
  export WINEPREFIX="$WINE_SCRATCH/prefix"
  export HOME="$WINE_SCRATCH/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME"
  # Unix file names and the environment are UTF-8 to Wine, whatever the caller's locale.
  export LC_ALL=C.UTF-8
  export WINEARCH=win64 WINEDEBUG=-all
  # No Mono/Gecko installers, no menu entries, and no browser hand-off to the
  # host: a test that opens a link must never reach a real browser.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winebrowser.exe=d"
  # Tests that change machine-wide state (HKLM keys, URL associations) run only
  # in a prefix that is deleted afterwards.
  export ZEPHRA_WINE_THROWAWAY_PREFIX=1
  unset DISPLAY WAYLAND_DISPLAY
  trap wine_env_cleanup EXIT
  local status=0
  timeout -k 10 180 "$WINE" wineboot -i >/dev/null 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine-env: creating the Wine prefix failed (status $status)" >&2
    return 1
  fi
}

# Windows form of a Unix path inside Wine (Z: is the Unix root).
wine_path() {
  printf 'Z:%s' "$(printf '%s' "$1" | tr '/' '\\')"
}
