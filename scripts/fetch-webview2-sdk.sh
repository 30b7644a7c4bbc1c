#!/usr/bin/env bash
# Fetches the WebView2 SDK that the Windows window is built with: the NuGet
# package Microsoft.Web.WebView2 at the version pinned below, through the
# machine's `dotnet` client, checked against the pinned SHA-512 of the package
# file, then unpacked from that checked file (never from what the client
# unpacked itself). Nothing of it is committed.
#
# Usage: scripts/fetch-webview2-sdk.sh DEST
#   DEST/include/WebView2.h          the SDK header
#   DEST/x64/WebView2Loader.dll      the loader, shipped beside the executable
#   DEST/LICENSE.txt, DEST/NOTICE.txt
#   DEST/.done                       "<package> <version> <sha512>" once complete
# A DEST whose .done names this version and hash is left as it is (no network),
# so the script can run at every configure. CMake runs it (src/app/window_webview2.cmake).
set -euo pipefail

PACKAGE=Microsoft.Web.WebView2
VERSION=1.0.4314.35
# SHA-512 of microsoft.web.webview2.1.0.4314.35.nupkg as served by NuGet (the
# file carries Microsoft's author signature and NuGet's repository signature;
# `dotnet nuget verify --all` accepted both when this pin was taken).
SHA512=70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433
# What the build takes from the package.
MEMBERS=(build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt NOTICE.txt)

say() { echo "fetch-webview2-sdk: $*" >&2; }

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 DEST" >&2
  exit 2
fi
mkdir -p "$1"
dest="$(cd "$1" && pwd)"
stamp="$PACKAGE $VERSION $SHA512"

exec 9>"$dest/.lock"
flock 9   # two configures at once share one folder

complete() {
  [ -f "$dest/.done" ] && [ "$(cat "$dest/.done")" = "$stamp" ] &&
    [ -f "$dest/include/WebView2.h" ] && [ -f "$dest/x64/WebView2Loader.dll" ]
}
if complete; then
  exit 0
fi

command -v dotnet >/dev/null 2>&1 || {
  say "the .NET SDK ('dotnet') is needed to fetch $PACKAGE $VERSION from NuGet"
  exit 1
}
rm -rf "$dest/.done" "$dest/include" "$dest/x64" "$dest/restore"
work="$dest/restore"
mkdir -p "$work"

# A project that only downloads the package: no target framework asset of it
# is used, so PackageDownload (exact version) rather than PackageReference.
cat >"$work/webview2-sdk.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>net8.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="$PACKAGE" Version="[$VERSION]" />
  </ItemGroup>
</Project>
EOF

say "restoring $PACKAGE $VERSION with dotnet"
log="$work/restore.log"
# The package and NuGet's HTTP cache stay inside DEST; the machine's NuGet
# sources are used as configured.
if ! NUGET_PACKAGES="$work/packages" NUGET_HTTP_CACHE_PATH="$work/http-cache" \
  DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  timeout 600 dotnet restore "$work/webview2-sdk.csproj" >"$log" 2>&1; then
  say "dotnet restore of $PACKAGE $VERSION failed:"
  cat "$log" >&2
  exit 1
fi

lower="$(echo "$PACKAGE" | tr 'A-Z' 'a-z')"
nupkg="$work/packages/$lower/$VERSION/$lower.$VERSION.nupkg"
if [ ! -f "$nupkg" ]; then
  say "the restore left no package file at $nupkg"
  exit 1
fi
got="$(sha512sum "$nupkg" | cut -d' ' -f1)"
if [ "$got" != "$SHA512" ]; then
  say "SHA-512 of $PACKAGE $VERSION does not match the pinned one; nothing is used"
  say "  expected $SHA512"
  say "  got      $got"
  rm -rf "$work"
  exit 1
fi

# Unpack the checked file ourselves.
unpack="$work/unpacked"
mkdir -p "$unpack"
(cd "$unpack" && cmake -E tar xf "$nupkg" -- "${MEMBERS[@]}")
for member in "${MEMBERS[@]}"; do
  [ -f "$unpack/$member" ] || { say "$member is missing from the package"; exit 1; }
done
mkdir -p "$dest/include" "$dest/x64"
cp "$unpack/build/native/include/WebView2.h" "$dest/include/"
cp "$unpack/build/native/x64/WebView2Loader.dll" "$dest/x64/"
cp "$unpack/LICENSE.txt" "$unpack/NOTICE.txt" "$dest/"
rm -rf "$work"
echo "$stamp" >"$dest/.done"
say "$PACKAGE $VERSION ready in $dest"
