#!/usr/bin/env bash
# Configures (once) and builds one build tree. Usage: scripts/build.sh <dir> [cmake options...]
set -euo pipefail
dir=${1:-build}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$root/$dir/build.ninja" ]; then
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
fi
cmake --build "$root/$dir" --parallel "${QX_JOBS:-$(nproc)}"
