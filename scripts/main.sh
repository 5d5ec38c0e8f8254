#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the libraries and the examples,
# and runs the example program examples/sqlite_basics (a connection definition loaded by name, two
# tables created, rows inserted with parameters and fetched into local tables, then printed), then
# examples/comp_orders (the same path through the components: queries, a schema adapter, a
# transaction).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
"$root/build/examples/sqlite_basics"
"$root/build/examples/comp_orders"
