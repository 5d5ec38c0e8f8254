#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds the libraries and the examples,
# and runs the example program examples/sqlite_basics (a connection definition loaded by name, two
# tables created, rows inserted with parameters and fetched into local tables, then printed), then
# examples/comp_orders (the same path through the components: queries, a schema adapter, a
# transaction), and last the console executor on examples/executor/orders.sql in a fresh temporary
# folder (tables made, rows put in by an array insert and by COPY from a text file, a join spooled
# to a file), then prints that spool file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
"$root/build/examples/sqlite_basics"
"$root/build/examples/comp_orders"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
example="$root/examples/executor"
(cd "$work" && QX_EXAMPLE_DIR="$work" "$root/build/tools/executor/QXExecutor" -n "$example/connections.ini" \
  -d Orders -p "$example" -t "$example" orders.sql -a Springfield)
echo "--- $work/totals.txt"
cat "$work/totals.txt"
