#!/usr/bin/env bash
# Installs, builds and runs every test. Usage: scripts/test.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
"$here/setup.sh" dev
cd "$root"
ctest --preset dev
