#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
cd "$root/build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || {
  status=$?
  echo "test.sh: why the failing tests failed:"
  bash "$root/scripts/ctest-digest.sh" "$root/build"
  exit "$status"
}
