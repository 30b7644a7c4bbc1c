#!/usr/bin/env bash
# Builds the third-party libraries of the Windows program with MinGW-w64 from
# Debian's source packages, each once per version: OpenSSL and libcurl (static,
# linked into the exe), ICU (only for the tests under Wine, as the icu.dll that
# Windows itself carries) and the single-file cpp-httplib of the demo's
# simulator. Prints the prefix of each, one a line, for CMake's
# ZEPHRA_WINDOWS_DEPS.
#
# Sources come through apt from a private list of Debian's deb-src entries
# (signed indexes, checked by apt against Debian's archive keyring; dpkg-source
# checks every tarball against the .dsc), so the machine's apt setup is not
# touched. Versions are pinned below; a pin that Debian no longer serves is
# named and the script stops.
#
# Cache: ZEPHRA_WINDOWS_DEPS_CACHE (default ~/.cache/zephra-ondara/windows-deps),
# outside the clone; one folder per library, version and recipe, complete once
# its ".done" marker exists. Usage: scripts/windows-deps.sh [--quiet]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

OPENSSL_VERSION="3.0.20-1~deb12u2"
CURL_VERSION="7.88.1-10+deb12u15"
ICU_VERSION="72.1-3+deb12u1"
HTTPLIB_VERSION="0.11.4+ds-1+deb12u1"
# Bump when a recipe below changes, so caches of the old one are not reused.
RECIPE=1

cache="${ZEPHRA_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zephra-ondara/windows-deps}"
triple=x86_64-w64-mingw32
jobs="${ZEPHRA_JOBS:-2}"
quiet=0
[ "${1:-}" = "--quiet" ] && quiet=1
say() { [ "$quiet" -eq 1 ] || echo "windows-deps: $*" >&2; }

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9   # two builds at once share one cache

for tool in "$triple-gcc-posix" "$triple-g++-posix" "$triple-windres" dpkg-source make perl; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "windows-deps: $tool is missing; run scripts/setup.sh" >&2
    exit 1
  }
done

# --- sources through a private apt state ------------------------------------
apt_dir="$cache/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1" -o "APT::Sandbox::User=$(id -un)")
apt_updated=0
apt_update() {
  [ "$apt_updated" -eq 1 ] && return 0
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -r "$keyring" ] || { echo "windows-deps: $keyring is missing (package debian-archive-keyring)" >&2; exit 1; }
  cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main
EOF
  say "reading Debian's source index"
  apt-get "${apt_opts[@]}" -qq update
  apt_updated=1
}

# fetch NAME VERSION DEST: the unpacked, patched source tree of NAME=VERSION in DEST.
fetch() {
  local name="$1" version="$2" dest="$3"
  apt_update
  local work="$dest.fetch"
  rm -rf "$work" "$dest"
  mkdir -p "$work"
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -qq source --download-only "$name=$version" >/dev/null); then
    echo "windows-deps: Debian no longer serves $name $version; move its pin in $0 to a version that" \
      "'apt-cache showsrc $name' (with deb-src entries) lists" >&2
    exit 1
  fi
  local dsc
  dsc="$(ls "$work"/*.dsc)"
  # Checks every file against the checksums of the .dsc (which apt checked
  # against the signed index) and applies Debian's patches.
  # (The .dsc's own signature needs the developers' keyring, which the machine
  # may lack; its checksums were already checked through the signed index.)
  if ! (cd "$work" && dpkg-source --require-strong-checksums -x "$dsc" src >"$work.log" 2>&1); then
    cat "$work.log" >&2
    exit 1
  fi
  rm -f "$work.log"
  mv "$work/src" "$dest"
  rm -rf "$work"
}

stamp() { printf '%s' "$1" | sed 's/[^A-Za-z0-9.+_-]/_/g'; }

# --- OpenSSL ----------------------------------------------------------------
openssl_prefix="$cache/openssl-$(stamp "$OPENSSL_VERSION")-r$RECIPE"
if [ ! -e "$openssl_prefix/.done" ]; then
  say "building OpenSSL $OPENSSL_VERSION (about 4 minutes)"
  started=$SECONDS
  rm -rf "$openssl_prefix"
  fetch openssl "$OPENSSL_VERSION" "$cache/build/openssl"
  (
    cd "$cache/build/openssl"
    ./Configure mingw64 --cross-compile-prefix="$triple-" --prefix="$openssl_prefix" --libdir=lib \
      no-shared no-tests no-module no-legacy no-engine >configure.log 2>&1
    make -j"$jobs" build_libs >build.log 2>&1
    make install_dev >install.log 2>&1
  ) || { echo "windows-deps: OpenSSL failed; see $cache/build/openssl/*.log" >&2; exit 1; }
  rm -rf "$cache/build/openssl"
  touch "$openssl_prefix/.done"
  say "OpenSSL took $((SECONDS - started)) s"
fi

# --- libcurl (OpenSSL back end, nothing else) -------------------------------
curl_prefix="$cache/curl-$(stamp "$CURL_VERSION")-$(stamp "$OPENSSL_VERSION")-r$RECIPE"
if [ ! -e "$curl_prefix/.done" ]; then
  say "building libcurl $CURL_VERSION (about 2.5 minutes)"
  started=$SECONDS
  rm -rf "$curl_prefix"
  fetch curl "$CURL_VERSION" "$cache/build/curl"
  (
    cd "$cache/build/curl"
    [ -x configure ] || autoreconf -fi >autoreconf.log 2>&1
    ./configure --host="$triple" --prefix="$curl_prefix" --disable-shared --enable-static \
      --with-openssl="$openssl_prefix" --without-schannel --without-zlib --without-brotli --without-zstd \
      --without-libpsl --without-nghttp2 --without-libidn2 --without-libssh2 --without-librtmp \
      --disable-ldap --disable-ldaps --disable-ftp --disable-file --disable-dict --disable-telnet \
      --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-gopher --disable-mqtt \
      --disable-rtsp --disable-smb --disable-manual --disable-docs --without-ca-bundle --without-ca-path \
      CC="$triple-gcc-posix" LIBS="-lcrypt32 -lws2_32 -lbcrypt" >configure.log 2>&1
    make -C lib -j"$jobs" >build.log 2>&1
    make -C lib install >install.log 2>&1
    make -C include install >>install.log 2>&1
    make install-pkgconfigDATA >>install.log 2>&1
  ) || { echo "windows-deps: libcurl failed; see $cache/build/curl/*.log" >&2; exit 1; }
  rm -rf "$cache/build/curl"
  touch "$curl_prefix/.done"
  say "libcurl took $((SECONDS - started)) s"
fi

# --- ICU, as the icu.dll of Windows 10 1903+ --------------------------------
# Windows carries ICU as one icu.dll with unversioned C names; the program binds
# it at run time. Wine has none, so the tests get one built here the same way:
# static libraries without version renaming, linked whole into icu.dll. Never
# shipped (its data alone is 30 MB).
icu_prefix="$cache/icu-$(stamp "$ICU_VERSION")-r$RECIPE"
if [ ! -e "$icu_prefix/.done" ]; then
  say "building ICU $ICU_VERSION for the build machine, then for Windows (about 4.5 minutes)"
  started=$SECONDS
  rm -rf "$icu_prefix"
  fetch icu "$ICU_VERSION" "$cache/build/icu"
  icu_flags=(--disable-tests --disable-samples --disable-extras --disable-icuio --disable-layoutex
    --disable-renaming)
  (
    mkdir -p "$cache/build/icu-host" "$cache/build/icu-win"
    cd "$cache/build/icu-host"
    "$cache/build/icu/source/configure" "${icu_flags[@]}" >configure.log 2>&1
    make -j"$jobs" >build.log 2>&1
    cd "$cache/build/icu-win"
    "$cache/build/icu/source/configure" --host="$triple" --with-cross-build="$cache/build/icu-host" \
      --prefix="$icu_prefix" --enable-static --disable-shared --disable-tools "${icu_flags[@]}" \
      CC="$triple-gcc-posix" CXX="$triple-g++-posix" >configure.log 2>&1
    make -j"$jobs" >build.log 2>&1
    make install >install.log 2>&1
    mkdir -p "$icu_prefix/bin"
    "$triple-g++-posix" -shared -o "$icu_prefix/bin/icu.dll" \
      -Wl,--whole-archive "$icu_prefix/lib/libsicuin.a" "$icu_prefix/lib/libsicuuc.a" \
      "$icu_prefix/lib/libsicudt.a" -Wl,--no-whole-archive -static -s
  ) || { echo "windows-deps: ICU failed; see $cache/build/icu-*/*.log" >&2; exit 1; }
  rm -rf "$cache/build/icu" "$cache/build/icu-host" "$cache/build/icu-win"
  touch "$icu_prefix/.done"
  say "ICU took $((SECONDS - started)) s"
fi

# --- cpp-httplib: the whole single header ------------------------------------
# Debian's -dev package splits it into a library; its source has the header.
httplib_prefix="$cache/cpp-httplib-$(stamp "$HTTPLIB_VERSION")-r$RECIPE"
if [ ! -e "$httplib_prefix/.done" ]; then
  rm -rf "$httplib_prefix"
  fetch cpp-httplib "$HTTPLIB_VERSION" "$cache/build/cpp-httplib"
  mkdir -p "$httplib_prefix/include"
  cp "$cache/build/cpp-httplib/httplib.h" "$httplib_prefix/include/httplib.h"
  rm -rf "$cache/build/cpp-httplib"
  touch "$httplib_prefix/.done"
fi

printf '%s\n' "$openssl_prefix" "$curl_prefix" "$icu_prefix" "$httplib_prefix"
