#!/usr/bin/env bash
# The trace monitor fed by its example, for a smoke run under scripts/xvfb-smoke.sh. Usage:
#   scripts/monitor-smoke.sh <QXMonitor> <moni_orders>
# Starts the monitor on a free loopback port with settings in a fresh folder, runs the example
# into it once the port listens, then makes the file QX_SMOKE_READY names and waits for the
# monitor; ended by a signal, it ends the monitor by its process id.
set -euo pipefail
monitor=$1
example=$2
work=$(mktemp -d)
monitor_pid=
cleanup() {
  [ -n "$monitor_pid" ] && kill "$monitor_pid" 2>/dev/null && wait "$monitor_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
XDG_CONFIG_HOME=$work "$monitor" "-QXMP:$port" &
monitor_pid=$!
for _ in $(seq 1 100); do
  ss -ltnH "sport = :$port" | grep -q . && break
  sleep 0.1
done
"$example" "$port"
# A few refreshes of the list.
sleep 1
[ -n "${QX_SMOKE_READY:-}" ] && touch "$QX_SMOKE_READY"
wait "$monitor_pid"
