#!/usr/bin/env bash
# Builds the fuzz preset's TOML target and runs it for a bounded time, seeded
# with the toml-test valid cases and the real Codex configurations.
# Usage: scripts/fuzz-toml.sh SECONDS   (ZEPHRA_FUZZ_BUILD_DIR overrides the build folder)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:?usage: scripts/fuzz-toml.sh SECONDS}"
build="${ZEPHRA_FUZZ_BUILD_DIR:-$root/build/fuzz}"
shared="${ZEPHRA_SHARED_DIR:-$root/../shared}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target zephra_toml_fuzz -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The corpus grows from run to run in the build folder.
corpus="${ZEPHRA_FUZZ_CORPUS:-$build/toml-fuzz-corpus}"
mkdir -p "$corpus" "$work/seeds"
while IFS= read -r f; do
  case "$f" in valid/*.toml) cp "$shared/toml-test/$f" "$work/seeds/$(echo "$f" | tr '/' '_')" ;; esac
done < "$shared/toml-test/files-toml-1.0.0"
cp "$shared"/real-configs/codex/*.toml "$work/seeds/" 2>/dev/null || true

# Inputs that break a property are kept for reproduction:
#   $build/bin/zephra_toml_fuzz ARTIFACT
artifacts="${ZEPHRA_FUZZ_ARTIFACTS:-$build/toml-fuzz-artifacts}"
mkdir -p "$artifacts"
cd "$work"
"$build/bin/zephra_toml_fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" seeds
