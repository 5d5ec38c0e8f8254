#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the libraries and runs a short
# smoke run of what exists so far (the unit tests of the foundation).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
cd "$root/build"
ctest -L unit --parallel "$(nproc)" --timeout 300
