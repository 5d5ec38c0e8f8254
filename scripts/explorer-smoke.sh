#!/usr/bin/env bash
# The explorer or the administrator on a temporary SQLite definitions file, for a smoke run under
# scripts/xvfb-smoke.sh. Usage:
#   scripts/explorer-smoke.sh <QXExplorer|QXAdministrator>
# The settings live in a fresh folder that names the definitions file as the workstation's
# default; ended by a signal, it ends the program by its process id.
set -euo pipefail
program=$1
work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkdir -p "$work/config/Velmor/Quonix"
cat > "$work/config/Velmor/Quonix/registry.ini" <<INI
[Software\\Velmor\\Quonix]
ConnectionDefFile=$work/defs.ini
DriverFile=$work/drivers.ini
INI
cat > "$work/defs.ini" <<INI
[Demo]
DriverID=SQLite
Database=$work/demo.db
INI
chmod 600 "$work/defs.ini"
: > "$work/drivers.ini"
XDG_CONFIG_HOME=$work/config "$program" &
program_pid=$!
wait "$program_pid"
