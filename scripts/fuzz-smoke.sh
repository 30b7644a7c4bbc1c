#!/usr/bin/env bash
# Builds the fuzz preset (clang, libFuzzer, address + undefined sanitizers) and
# runs every fuzz target for a short bounded time, seeded with the shared
# conformance suites and real configurations. A crash or a broken property
# fails the run; the reproducing input is kept under build/fuzz/artifacts.
# Usage: scripts/fuzz-smoke.sh [SECONDS_PER_TARGET]   (default 20)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-20}"
build="${ZEPHRA_FUZZ_BUILD_DIR:-$root/build/fuzz}"
shared="${ZEPHRA_SHARED_DIR:-$root/../shared}"

cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" -j2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/toml" "$work/text" "$build/artifacts"
if [ -f "$shared/toml-test/files-toml-1.0.0" ]; then
  while IFS= read -r f; do
    case "$f" in valid/*.toml) cp "$shared/toml-test/$f" "$work/toml/$(echo "$f" | tr '/' '_')" ;; esac
  done < "$shared/toml-test/files-toml-1.0.0"
fi
# The repository's own samples seed the TOML target on a fresh clone too.
cp "$root"/src/testing/fixtures/real-configs/codex/*.toml "$work/toml/"
cp "$shared"/real-configs/codex/*.toml "$work/toml/" 2>/dev/null || true
printf 'claude-sonnet-5[1m]\ngpt-6-astra[1m]\tGPT-6 Astra (1M)\n' > "$work/text/names"
printf 'data: {"type":"message_start","message":{"model":"m"}}\n\ndata: {"type":"message_stop"}\n' > "$work/text/stream"

status=0
ran=0
for target in "$build"/bin/zephra_*_fuzz; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  seeds="$work/text"
  case "$name" in *toml*) seeds="$work/toml" ;; esac
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  echo "== $name (${seconds}s)"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/${name}-" "$corpus" "$seeds" 2>"$work/$name.log"); then
    tail -n 40 "$work/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work/$name.log" | tail -n 2 || true
  fi
  ran=$((ran + 1))
done
if [ "$ran" -eq 0 ]; then
  echo "fuzz-smoke: no fuzz target was built" >&2
  exit 1
fi
exit "$status"
